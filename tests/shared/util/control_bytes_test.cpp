// Outside text on its way to a terminal or a line-based file: C0 controls, DEL and the C1 controls
// written as UTF-8 are escaped or dropped as whole characters, and every other character, in any
// script, passes byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "shared/util/control_bytes.hpp"

TEST(ControlBytes, C0DelAndC1ControlsAreEscapedOrDroppedAndOtherTextKept) {
    struct Case {
        std::string text;
        std::string escaped;
        std::string without;
    };
    const Case cases[] = {
        {"plain text", "plain text", "plain text"},
        {"\x1b]0;title\x07", "\\x1b]0;title\\x07", "]0;title"},
        {std::string("a\0b\x7f", 4), "a\\x00b\\x7f", "ab"},
        {"tab\there\r\n", "tab\\x09here\\x0d\\x0a", "tabhere"},
        // CSI (U+009B) and OSC (U+009D) as UTF-8: the terminal's other way to start a sequence.
        {"x\xc2\x9b" "31my", "x\\xc2\\x9b31my", "x31my"},
        {"\xc2\x9d" "0;t\xc2\x9c", "\\xc2\\x9d0;t\\xc2\\x9c", "0;t"},
        // The ends of the C1 range, and the characters just beside it.
        {"\xc2\x80|\xc2\x9f", "\\xc2\\x80|\\xc2\\x9f", "|"},
        {"\xc2\xa0\xc2\xa9\xc3\x80", "\xc2\xa0\xc2\xa9\xc3\x80", "\xc2\xa0\xc2\xa9\xc3\x80"},
        // Text in other scripts, whose continuation bytes lie in 80..9F, stays whole.
        {"Caf\xc3\xa9 \xe2\x80\x94 \xd0\x9f\xd1\x80\xd0\xb8 \xf0\x9f\x98\x80",
         "Caf\xc3\xa9 \xe2\x80\x94 \xd0\x9f\xd1\x80\xd0\xb8 \xf0\x9f\x98\x80",
         "Caf\xc3\xa9 \xe2\x80\x94 \xd0\x9f\xd1\x80\xd0\xb8 \xf0\x9f\x98\x80"},
        {"\xe2\x82\x9b", "\xe2\x82\x9b", "\xe2\x82\x9b"},
        // A lead byte at the very end, or one followed by a C0 control, is no C1 character.
        {"end\xc2", "end\xc2", "end\xc2"},
        {"\xc2\x1b", "\xc2\\x1b", "\xc2"},
        // A lone byte of the C1 range, which a terminal reading 8-bit controls acts on (9B is CSI),
        // at either end of the range; a lone byte above it stays.
        {"a\x9b" "31mb", "a\\x9b31mb", "a31mb"},
        {"\x80|\x9f|\xa0", "\\x80|\\x9f|\xa0", "||\xa0"},
        // A sequence cut short or overlong is no character: its bytes are lone bytes.
        {"\xe2\x82" "x", "\xe2\\x82x", "\xe2x"},
        {"\xc0\x9b", "\xc0\\x9b", "\xc0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(zenth::escaped_control_bytes(c.text), c.escaped) << c.escaped;
        EXPECT_EQ(zenth::without_control_bytes(c.text), c.without) << c.escaped;
    }
}

TEST(ControlBytes, LineBreaksAloneLeaveALineWithItsOtherControls) {
    EXPECT_EQ(zenth::without_line_breaks(std::string("a\nb\r\0c\x1b\xc2\x9b", 9)), "abc\x1b\xc2\x9b");
}
