// The highlight band behind a message that mentions the reader, read from the last rendered frame
// of a message list against the rows around it: the channel list, the thread view and direct
// messages draw it the same way (row_pieces.hpp), and their tests check it the same way.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <optional>
#include <string>

#include "tests/support/client/drawn_text.hpp"

namespace zenth::client::test {

struct MentionBandReach {
    std::optional<ImRect> band;          // the band's box; nothing when none was drawn
    std::optional<float> mention_bottom;  // the bottom of the mentioning row's line holding `last_words`
    std::optional<float> next_top;        // the top of the next row's line holding `next_text`
};

inline MentionBandReach mention_band_reach(const ImGuiWindow* list, const std::string& last_words,
                                           const std::string& next_text) {
    MentionBandReach reach;
    reach.band = zenth::test::drawn_fill_box(list, IM_COL32(60, 50, 20, 100));
    for (const zenth::test::DrawnLine& line : zenth::test::drawn_lines(list->Name)) {
        if (line.text.find(last_words) != std::string::npos) reach.mention_bottom = line.y + ImGui::GetTextLineHeight();
        if (line.text.find(next_text) != std::string::npos) reach.next_top = line.y;
    }
    return reach;
}

// The band covers the mentioning row down to its last line and ends before the next row's text.
inline void expect_band_covers_only_its_row(const ImGuiWindow* list, const std::string& last_words,
                                            const std::string& next_text) {
    const MentionBandReach r = mention_band_reach(list, last_words, next_text);
    ASSERT_TRUE(r.band.has_value()) << "no band drawn";
    ASSERT_TRUE(r.mention_bottom && r.next_top) << zenth::test::drawn_text(list->Name);
    EXPECT_GE(r.band->Max.y, *r.mention_bottom - 0.5f) << "the band stops inside the mentioning row";
    EXPECT_LE(r.band->Max.y, *r.next_top) << "the band runs into the next row of the group";
}

}  // namespace zenth::client::test
