// Images from the X11 clipboard, which SDL (text only) cannot read. Both functions block the
// calling (user-interface) thread for at most their time-out and use a display connection of their
// own, opened on first use and kept for the life of the process.
#pragma once

#include <cstdint>
#include <vector>

namespace zenth::client {

// Largest clipboard transfer accepted, in bytes.
inline constexpr unsigned long CLIPBOARD_MAX_BYTES = 52428800;  // 50 MiB

// True when the clipboard owner offers image/png, image/jpeg or image/bmp (asked within 200 ms).
bool clipboard_has_image();
// The clipboard's image/png bytes (asked within 1000 ms), or empty with a note on standard error.
std::vector<uint8_t> clipboard_read_png();

}  // namespace zenth::client
