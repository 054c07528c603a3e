// Text from servers, links and the command line kept from doing more than it says where it is
// written: a line break in a value of a line-based file would start a line of its own (another key, or
// another field of a cache description), and escape sequences reaching a terminal are commands to it
// (title, colours, cursor, even answers typed back). Control characters are the bytes below 0x20 and
// 0x7F, and the C1 controls U+0080..U+009F, written as UTF-8 (C2 80..C2 9F: CSI, OSC and the like,
// which some terminals act on as they do on ESC [ and ESC ]) or as a lone byte 80..9F that is no part
// of a UTF-8 character (0x9B is CSI to a terminal that reads 8-bit controls). Every other byte from
// 0x80 up is left alone, so UTF-8 text in any script stays as it is.
#pragma once

#include <string>
#include <string_view>

namespace zenth {

// Bytes that end a line (for our readers '\n'; for other tools '\r' too) or end a C string.
inline constexpr std::string_view LINE_BREAKING_BYTES("\n\r\0", 3);

// The text without its line feeds, carriage returns and NUL bytes: one line of a line-based file.
std::string without_line_breaks(std::string_view text);
// The text without any control character: one line with nothing a terminal or a viewer acts on.
std::string without_control_bytes(std::string_view text);
// The text with every byte of a control character written as "\x" and two lower-case hexadecimal
// digits ("\xc2\x9b" for U+009B, "\x9b" for the lone byte), for lines shown to a person: the
// bytes stay visible without acting on the terminal.
std::string escaped_control_bytes(std::string_view text);

}  // namespace zenth
