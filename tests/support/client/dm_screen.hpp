// Places of the direct-message side of the 1280 x 720 window that window tests click, and the
// clicks that start a conversation from the DMs tab.
#pragma once

#include "tests/support/client/client_window.hpp"

namespace zenth::test::dm_screen {

// The sidebar's DMs tab, the "+" of the conversation list, the first friend's tick and "Create"
// in its popup (for one ticked friend), and the first conversation of the list.
constexpr int DMS_TAB_X = 93, TABS_Y = 70;
constexpr int PLUS_X = 114, PLUS_Y = 151;
constexpr int TICK_X = 133, FIRST_TICK_Y = 191, CREATE_X = 150, CREATE_ONE_Y = 219;
constexpr int CONVERSATION_X = 40, FIRST_CONVERSATION_Y = 169;

// Opens the DMs tab and creates a conversation with the first friend of the "+" popup.
inline void start_conversation_with_first_friend(ClientWindow& client) {
    client.click(DMS_TAB_X, TABS_Y);
    client.click(PLUS_X, PLUS_Y);
    client.click(TICK_X, FIRST_TICK_Y);
    client.click(CREATE_X, CREATE_ONE_Y);
}

}  // namespace zenth::test::dm_screen
