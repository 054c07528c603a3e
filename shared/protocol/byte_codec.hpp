// Little-endian byte writer and reader used by every message of the wire protocol.
//
// The writer only appends; the reader never throws and keeps a sticky error flag, so a decoder can
// read field after field and stop at the first failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <type_traits>
#include <vector>

namespace zenth {

class ByteWriter {
public:
    std::vector<uint8_t> buffer;

    void write_u8(uint8_t v) { buffer.push_back(v); }
    void write_bool(bool b) { buffer.push_back(b ? 1 : 0); }
    void write_u16(uint16_t v);
    void write_u32(uint32_t v);
    void write_u64(uint64_t v);
    void write_i64(int64_t v) { write_u64(static_cast<uint64_t>(v)); }
    void write_f32(float x);
    // u16 byte length, then the bytes. Longer strings are cut at the last UTF-8 character start at or
    // before byte 65535, so a multi-byte character is never split.
    void write_string(const std::string& s);
    void write_bytes(const std::vector<uint8_t>& v) { write_bytes(v.data(), v.size()); }
    void write_bytes(const uint8_t* p, size_t n);
    void write_raw(const void* p, size_t n);
};

class ByteReader {
public:
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t pos = 0;
    bool error = false;  // set by any failed read, never cleared

    ByteReader(const uint8_t* d, size_t n) : data(d), size(n) {}
    explicit ByteReader(const std::vector<uint8_t>& v) : data(v.data()), size(v.size()) {}

    // Bytes not yet read; 0 once pos has reached size.
    size_t remaining() const { return pos < size ? size - pos : 0; }

    uint8_t read_u8();
    bool read_bool();
    uint16_t read_u16();
    uint32_t read_u32();
    uint64_t read_u64();
    int64_t read_i64() { return static_cast<int64_t>(read_u64()); }
    float read_f32();
    std::string read_string();
    std::vector<uint8_t> read_bytes();
    // Copies n bytes into dst; on a short payload sets error and leaves dst untouched.
    bool read_raw(void* dst, size_t n);

private:
    bool have(size_t n) const { return n <= size && pos <= size - n; }
};

// Prints the one warning for a list that does not fit its count's width.
void warn_list_cut(size_t elements, size_t written);

// Writes a list as a count of type Count and then exactly that many elements. A list longer than
// the count can express is cut to the largest count (with a warning), so the frame stays well formed.
template <class Count, class T, class F>
void write_list(ByteWriter& w, const std::vector<T>& list, F&& write_element) {
    static_assert(std::is_unsigned_v<Count>);
    size_t n = list.size();
    constexpr size_t max_count = static_cast<size_t>(static_cast<Count>(~Count{0}));
    if (n > max_count) {
        warn_list_cut(n, max_count);
        n = max_count;
    }
    if constexpr (sizeof(Count) == 1) w.write_u8(static_cast<uint8_t>(n));
    else if constexpr (sizeof(Count) == 2) w.write_u16(static_cast<uint16_t>(n));
    else w.write_u32(static_cast<uint32_t>(n));
    for (size_t i = 0; i < n; ++i) write_element(w, list[i]);
}

// The common case: a u16 count and elements with their own encode().
template <class T>
void write_list(ByteWriter& w, const std::vector<T>& list) {
    write_list<uint16_t>(w, list, [](ByteWriter& bw, const T& e) { e.encode(bw); });
}

struct ListCap {
    uint32_t max = 0xFFFFFFFFu;      // counts above this fail the decode
    bool sets_error = false;         // whether exceeding the cap also sets the reader's error flag
};

// Reads a count of type Count, then the elements. Returns false on a capped count above its cap
// (error untouched unless the cap says so), on a count larger than the bytes left (error set, no
// storage made), or at the first element that fails.
template <class Count, class T, class F>
bool read_list(ByteReader& r, std::vector<T>& list, F&& read_element, ListCap cap = {}) {
    static_assert(std::is_unsigned_v<Count>);
    uint32_t count;
    if constexpr (sizeof(Count) == 1) count = r.read_u8();
    else if constexpr (sizeof(Count) == 2) count = r.read_u16();
    else count = r.read_u32();
    if (r.error) return false;
    if (count > cap.max) {
        if (cap.sets_error) r.error = true;
        return false;
    }
    if (count > r.remaining()) {
        r.error = true;
        return false;
    }
    list.clear();
    list.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        if (!read_element(r, list[i])) return false;
    }
    return !r.error;
}

// The common case: a u16 count and elements with their own decode().
template <class T>
bool read_list(ByteReader& r, std::vector<T>& list) {
    return read_list<uint16_t>(r, list, [](ByteReader& br, T& e) { return e.decode(br); });
}

// Lists of plain integers, as several messages carry user or message ids.
void write_u32_list(ByteWriter& w, const std::vector<uint32_t>& list);
bool read_u32_list(ByteReader& r, std::vector<uint32_t>& list);
void write_u64_list(ByteWriter& w, const std::vector<uint64_t>& list);
bool read_u64_list(ByteReader& r, std::vector<uint64_t>& list);
void write_string_list(ByteWriter& w, const std::vector<std::string>& list);
bool read_string_list(ByteReader& r, std::vector<std::string>& list);

}  // namespace zenth
