// Opening a received attachment in the desktop's viewer (xdg-open) and saving it where the user
// picks (zenity's save dialog). Attachment names come from other users: every name that becomes part
// of a local path, or is offered in the dialog, is cleaned by safe_attachment_name first. Opening
// refuses file types that can run code; saving does not.
//
// User-interface thread only. The save dialog blocks that thread until it is closed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zenth::client {

inline constexpr size_t MAX_SAFE_NAME_BYTES = 180;

// The name cleaned for use as a local file name: last component after "/" or "\", without control
// bytes, the characters Windows forbids and bidirectional controls, trimmed of dots and spaces,
// reserved device names prefixed with "_", at most 180 bytes (a short extension kept whole); never
// empty ("attachment").
std::string safe_attachment_name(const std::string& name);
// Whether the safe name's extension is one of the types that can run code.
bool is_dangerous_file_type(const std::string& file_name);

// Creates or truncates the file and writes every byte; false on any failure.
bool write_file(const std::string& path, const std::vector<uint8_t>& bytes);
// zenity's save dialog offering the safe name, then write_file to the chosen path; false when the
// dialog was cancelled, could not run or answered nothing, or the write failed.
bool save_attachment_as(const std::string& file_name, const std::vector<uint8_t>& bytes);
// Writes the bytes under the safe name into a new private folder below "vyn_attachments" of the
// temporary folder and starts xdg-open on it without waiting for it. On false `error` says why.
bool open_attachment(const std::string& file_name, const std::vector<uint8_t>& bytes, std::string& error);

// Inner steps, public for tests.
void trim_dots_and_spaces(std::string& s);
std::string lower_extension(const std::string& s);
void truncate_utf8(std::string& s, size_t max_bytes);
std::string random_hex_name();

}  // namespace zenth::client
