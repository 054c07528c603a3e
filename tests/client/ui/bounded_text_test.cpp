// The bounded path for server texts: where the cut falls, what is drawn, and that the longest text a
// server can send stays inside what one draw command can index.
#include <gtest/gtest.h>

#include <string>

#include "client/state/server_numbers.hpp"
#include "client/ui/bounded_text.hpp"
#include "tests/support/client/imgui_headless.hpp"

namespace zenth::client {
namespace {

const std::string MARK(DRAWN_TEXT_CUT_MARK);

TEST(BoundedText, CutsAtACharacterStartAndMarksTheCut) {
    const std::string euro = "\xE2\x82\xAC";
    struct Case {
        const char* label;
        std::string text;
        size_t max_bytes;
        std::string shown;
    };
    const Case cases[] = {
        {"short text unchanged", "hello", 8, "hello"},
        {"exactly at the limit", "abcd", 4, "abcd"},
        {"ascii cut", "abcdef", 4, "abcd" + MARK},
        {"cut inside a three-byte character", "ab" + euro + "cd", 3, "ab" + MARK},
        {"cut right after a character", "ab" + euro + "cd", 5, "ab" + euro + MARK},
        {"cut inside a four-byte character", "a\xF0\x9F\x98\x80z", 4, "a" + MARK},
        {"astral character shown as U+FFFD", "a\xF0\x9F\x98\x80", 8, "a\xEF\xBF\xBD"},
        {"NUL byte shown as U+FFFD", std::string("a\0b", 3), 8, "a\xEF\xBF\xBD" "b"},
        {"broken sequence at the end kept and replaced", "ab\xE2\x82", 8, "ab\xEF\xBF\xBD"},
        {"stray continuation bytes only", "\x80\x80\x80\x80\x80", 2, MARK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(bounded_display_text(c.text, c.max_bytes), c.shown);
    }
    EXPECT_EQ(bounded_name(std::string(300, 'n')), std::string(DRAWN_NAME_MAX_BYTES, 'n') + MARK);
    EXPECT_EQ(bounded_name("alice"), "alice");
}

// The longest string of the protocol, drawn wrapped in a narrow window: one item stays far below the
// 65,536 vertices that 16-bit indices reach (it was 4 vertices per byte before).
TEST(BoundedText, LongestServerTextWrappedStaysBelowSixtyFourKVertices) {
    zenth::test::HeadlessImGui ui(400, 300);
    for (const std::string& text : {std::string(65535, 'a'), std::string(16384, 'W')}) {
        int vertices = 0;
        ui.frame([&] {
            ImGui::Begin("t");
            ImDrawList* draw = ImGui::GetWindowDrawList();
            const int before = draw->VtxBuffer.Size;
            bounded_text_wrapped(text);
            vertices = draw->VtxBuffer.Size - before;
            ImGui::End();
        });
        EXPECT_GT(vertices, 4 * 1000);  // the text was drawn...
        EXPECT_LE(vertices, 4 * static_cast<int>(DRAWN_TEXT_MAX_BYTES + 1));  // ...within the bound
    }
}

TEST(ServerNumbers, TimesAndSizesSaturate) {
    constexpr int64_t MAX = INT64_MAX, MIN = INT64_MIN;
    const int64_t now = 1700000000000;
    EXPECT_EQ(ms_until(static_cast<uint64_t>(now) + 5, now), 5);
    EXPECT_EQ(ms_until(0, now), -now);
    EXPECT_EQ(ms_until(uint64_t{1} << 63, now), MAX - now);
    EXPECT_EQ(ms_until(~uint64_t{0}, now), MAX - now);
    EXPECT_EQ(ms_until(uint64_t{1} << 63, -5), MAX);  // would pass the top
    EXPECT_EQ(saturating_sub(MIN, now), MIN);
    EXPECT_EQ(saturating_sub(MAX, -1), MAX);
    EXPECT_EQ(saturating_add(MAX, 1), MAX);
    EXPECT_EQ(saturating_add(MIN, -1), MIN);
    EXPECT_EQ(saturating_add(3, -5), -2);
    EXPECT_EQ(saturating_mul<uint32_t>(0x10000, 0x10000), UINT32_MAX);
    EXPECT_EQ(saturating_mul<uint64_t>(1000, 60), 60000u);
    EXPECT_EQ(clamp_to_int64(~uint64_t{0}), MAX);
    EXPECT_EQ(clamp_to_int64(42), 42);
}

}  // namespace
}  // namespace zenth::client
