/*
 * Converts between text fields and values, and moves whole files between disk and memory. Loading
 * reads a file into one string, from which lines and then words are cut as views without copying.
 * Saving goes the other way: the append functions build up the text, and replace_file writes it
 * out. The two directions have to agree on the field format, or saved records would be skipped at
 * the next load.
 */
#include "client/security/trust_file.hpp"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

namespace zenth::client {

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::vector<uint8_t> decode_hex_field(std::string_view text) {
    std::vector<uint8_t> out;
    // The "-" that append_hex_field writes for no bytes has odd length, so it reads back as empty
    // here.
    if (text.empty() || text.size() % 2 != 0) return out;
    out.reserve(text.size() / 2);
    for (size_t i = 0; i < text.size(); i += 2) {
        const int hi = hex_digit(text[i]);
        const int lo = hex_digit(text[i + 1]);
        if (hi < 0 || lo < 0) return {};
        // For example "1f" gives 1 * 16 + 15 = 31.
        out.push_back(static_cast<uint8_t>(hi * 16 + lo));
    }
    return out;
}

namespace trust_file {

std::vector<std::string_view> split_words(std::string_view line) {
    std::vector<std::string_view> words;
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && space(line[i])) ++i;
        const size_t start = i;
        while (i < line.size() && !space(line[i])) ++i;
        // White space at the end of a line leaves i equal to start, and no empty word is added.
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    return words;
}

bool parse_u64(std::string_view word, uint64_t& out) {
    bool negative = false;
    if (!word.empty() && word.front() == '-') {
        negative = true;
        word.remove_prefix(1);
    }
    if (word.empty()) return false;
    uint64_t value = 0;
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    // The whole word must be consumed, so "12x" fails although its first digits parse; out is then
    // left unchanged.
    if (ec != std::errc() || end != word.data() + word.size()) return false;
    // For "-5" this gives 2^64 - 5, which cast to int64_t is -5.
    out = negative ? uint64_t{0} - value : value;
    return true;
}

void append_hex_field(std::string& out, const uint8_t* data, size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    if (size == 0) {
        // A placeholder keeps the field present; an empty one would vanish in split_words and
        // shift the fields after it.
        out += '-';
        return;
    }
    const size_t at = out.size();
    out.resize(at + size * 2);
    char* p = out.data() + at;
    for (size_t i = 0; i < size; ++i) {
        *p++ = kDigits[data[i] >> 4];
        *p++ = kDigits[data[i] & 15];
    }
}

void append_hex_field(std::string& out, const std::vector<uint8_t>& bytes) {
    append_hex_field(out, bytes.data(), bytes.size());
}

void append_u64(std::string& out, uint64_t value) {
    // The longest 64-bit value takes 20 characters, sign included, so the conversion always fits
    // and ec needs no check.
    char buf[24];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, end);
}

void append_i64(std::string& out, int64_t value) {
    char buf[24];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, end);
}

bool read_whole_file(const std::string& path, std::string& out) {
    out.clear();
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    // fread returns 0 both at the end and on an error; only ferror tells them apart. After an
    // error, out may hold part of the file.
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

bool replace_file(const std::string& path, const std::string& text, const char* tag) {
    const std::string tmp = path + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) {
        std::fprintf(stderr, "[%s] Cannot write %s: %s\n", tag, tmp.c_str(), std::strerror(errno));
        return false;
    }
    bool ok = text.empty() || std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // Buffered data may reach the disk only at the flush or close, so both results count. Both run
    // even after a failed write, which also releases the handle.
    ok = std::fflush(f) == 0 && ok;
    if (std::fclose(f) != 0) ok = false;
    if (!ok) {
        std::fprintf(stderr, "[%s] Writing %s failed: %s\n", tag, tmp.c_str(), std::strerror(errno));
        return false;
    }
    // Reached only once the temporary file is complete and closed; earlier failures leave the file
    // at path untouched.
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::fprintf(stderr, "[%s] Cannot replace %s: %s\n", tag, path.c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

}  // namespace trust_file
}  // namespace zenth::client
