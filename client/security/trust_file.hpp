// Reading and writing the key-trust text files (signing-key book, direct-message key pins, server
// keys, encrypted-channel members).
//
// The files are line-based text with space-separated fields; numbers are decimal and binary fields
// lower-case hexadecimal. Readers skip malformed lines one by one; writers build the whole text and
// put it in place through a temporary file in the same folder, so a crash leaves the old file or the
// new one, never a mix. User-interface thread only; no state.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zenth::client {

// Hexadecimal field to bytes: empty for an empty or odd-length text, and empty when any pair is not
// two hexadecimal digits (either case).
std::vector<uint8_t> decode_hex_field(std::string_view text);

namespace trust_file {

// The words of a line, split at white space (runs of it count as one separator).
std::vector<std::string_view> split_words(std::string_view line);

// A decimal number read as an unsigned 64-bit value: digits only, with an optional leading "-" (taken
// modulo 2^64, so that negative times written with a sign read back as the same int64 bit pattern).
// False for anything else, including a value above 2^64 - 1.
bool parse_u64(std::string_view word, uint64_t& out);

// Appends lower-case hexadecimal, or "-" for no bytes.
void append_hex_field(std::string& out, const uint8_t* data, size_t size);
void append_hex_field(std::string& out, const std::vector<uint8_t>& bytes);
void append_u64(std::string& out, uint64_t value);
void append_i64(std::string& out, int64_t value);

// Calls `line` for every line of the file with its "\n" and one trailing "\r" removed. False (and no
// call) when the file cannot be opened.
template <class Fn>
bool for_each_line(const std::string& path, Fn&& line);
bool read_whole_file(const std::string& path, std::string& out);

// Writes `text` to path + ".tmp" and renames it over `path`. False when the temporary file cannot be
// opened or written (it is then left behind) or the rename fails. `tag` names the store in the log
// line written on failure.
bool replace_file(const std::string& path, const std::string& text, const char* tag);

template <class Fn>
bool for_each_line(const std::string& path, Fn&& line) {
    std::string text;
    if (!read_whole_file(path, text)) return false;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string_view l(text.data() + start, end - start);
        if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
        line(l);
        start = end + 1;
    }
    return true;
}

}  // namespace trust_file
}  // namespace zenth::client
