// Channel selection and the channel navigation shortcuts (next / previous channel, next / previous
// channel with unread messages).
//
// Everything here runs on the user-interface thread, keeps no state of its own and never waits for
// the server: it changes AppState and queues requests on the NetworkClient.
#pragma once

#include <cstdint>
#include <vector>

#include "client/app/network_client.hpp"

namespace zenth::client {

class AppState;
class ClientConfig;

// Opens a channel in the message view: close request for the old channel, scroll state reset, the
// unread divider taken from the read position (and the jump to the first unread message when the
// setting asks for it), the channel marked read, open request. Nothing when it is already current.
void select_channel(AppState& state, NetworkClient& net, uint32_t channel_id, const ClientConfig& config);

// The channels navigation visits, in server order: every kind but Voice (1) and unknown kinds (7+).
std::vector<uint32_t> navigable_channel_ids(const AppState& state);

// The navigation shortcuts; they wrap around and do nothing without navigable channels.
void next_channel(AppState& state, NetworkClient& net, const ClientConfig& config);
void prev_channel(AppState& state, NetworkClient& net, const ClientConfig& config);
void next_unread_channel(AppState& state, NetworkClient& net, const ClientConfig& config);
void prev_unread_channel(AppState& state, NetworkClient& net, const ClientConfig& config);

}  // namespace zenth::client
