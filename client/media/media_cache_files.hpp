// The two files of a cached item ("<id>.bin" with the plain bytes, "<id>.meta" with three lines:
// MIME type, file name, declared size) and the whole-file reads and writes around them. Plain
// functions of paths and bytes, safe on any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zenth::client::media_files {

std::string bin_path(const std::string& folder, uint64_t id);
std::string meta_path(const std::string& folder, uint64_t id);
// "mime\nname\nsize\n".
std::string meta_text(const std::string& mime_type, const std::string& file_name, uint32_t size);

struct Meta {
    std::string mime_type;
    std::string file_name;
    uint32_t size = 0;  // 0 when the third line is missing or unreadable
};
// False when the file cannot be opened or its first line is empty.
bool read_meta(const std::string& path, Meta& out);

// Writes the ".bin", then the ".meta", each to a temporary name in the same folder renamed into
// place; false (with the temporary files removed) when either fails. A failed ".bin" leaves no
// ".meta".
bool write_item(const std::string& bin, const std::string& meta, const std::vector<uint8_t>& bytes,
                const std::string& meta_text);
// A file's whole content; empty when it cannot be opened or read, or holds nothing.
std::vector<uint8_t> read_whole(const std::string& path);
// Whether a regular file (following links) exists at the path.
bool file_exists(const std::string& path);

}  // namespace zenth::client::media_files
