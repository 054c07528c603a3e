// Field-by-field coding shared by every message family, whose structures mostly consist of
// mandatory fields in wire order.
//
//   put_all(w, channel_id, text, reply_to_id);          // writes the three fields
//   return get_all(r, channel_id, text, reply_to_id);   // reads them, stopping at the first failure
//
// put() writes one field with the writer operation of its wire type; get() reads one field and reports
// whether the reader is still clean, so a decoder may also be a chain of get() calls joined by &&.
// The wire form follows from the C++ type of each field:
//   bool, uint8_t -> 1 byte;  uint16_t / uint32_t / int32_t / uint64_t / int64_t / float -> little-endian
//   of that width (int32_t as its u32 bit pattern);
//   std::string -> u16 length + bytes;  std::vector<uint8_t> -> u32 length + bytes;
//   std::array<uint8_t, N> -> N raw bytes (tokens);  a record with encode/decode -> the record;
//   std::vector<uint32_t / uint64_t / std::string / byte vector / record> -> u16 count + elements;
//   std::vector<MessageAttachment> -> u16 count + the five attachment fields each.
// Enumerations go through put_enum()/get_enum() (one byte, range-checked on read); u32-counted lists
// with a cap through put_u32_counted()/get_capped(); optional trailing fields are guarded by more().
// Other count widths are written out by the message itself with the list helpers of byte_codec.hpp.
//
// Only the message sources include this header; it is not part of the public message headers.
#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <string>
#include <vector>

#include "shared/protocol/byte_codec.hpp"
#include "shared/protocol/records.hpp"

namespace zenth::field_codec {

template <class T>
concept Record = requires(const T& c, T& m, ByteWriter& w, ByteReader& r) {
    c.encode(w);
    { m.decode(r) } -> std::same_as<bool>;
};

inline void put(ByteWriter& w, bool v) { w.write_bool(v); }
inline void put(ByteWriter& w, uint8_t v) { w.write_u8(v); }
inline void put(ByteWriter& w, uint16_t v) { w.write_u16(v); }
inline void put(ByteWriter& w, uint32_t v) { w.write_u32(v); }
inline void put(ByteWriter& w, int32_t v) { w.write_u32(static_cast<uint32_t>(v)); }
inline void put(ByteWriter& w, uint64_t v) { w.write_u64(v); }
inline void put(ByteWriter& w, int64_t v) { w.write_i64(v); }
inline void put(ByteWriter& w, float v) { w.write_f32(v); }
inline void put(ByteWriter& w, const std::string& v) { w.write_string(v); }
inline void put(ByteWriter& w, const std::vector<uint8_t>& v) { w.write_bytes(v); }
template <size_t N>
void put(ByteWriter& w, const std::array<uint8_t, N>& v) { w.write_raw(v.data(), N); }
inline void put(ByteWriter& w, const std::vector<uint32_t>& v) { write_u32_list(w, v); }
inline void put(ByteWriter& w, const std::vector<uint64_t>& v) { write_u64_list(w, v); }
inline void put(ByteWriter& w, const std::vector<std::string>& v) { write_string_list(w, v); }
inline void put(ByteWriter& w, const std::vector<MessageAttachment>& v) { write_attachments(w, v); }
inline void put(ByteWriter& w, const std::vector<std::vector<uint8_t>>& v) {
    write_list<uint16_t>(w, v, [](ByteWriter& bw, const std::vector<uint8_t>& b) { bw.write_bytes(b); });
}
template <Record T>
void put(ByteWriter& w, const T& v) { v.encode(w); }
template <Record T>
void put(ByteWriter& w, const std::vector<T>& v) { write_list(w, v); }

inline bool get(ByteReader& r, bool& v) { v = r.read_bool(); return !r.error; }
inline bool get(ByteReader& r, uint8_t& v) { v = r.read_u8(); return !r.error; }
inline bool get(ByteReader& r, uint16_t& v) { v = r.read_u16(); return !r.error; }
inline bool get(ByteReader& r, uint32_t& v) { v = r.read_u32(); return !r.error; }
inline bool get(ByteReader& r, int32_t& v) { v = static_cast<int32_t>(r.read_u32()); return !r.error; }
inline bool get(ByteReader& r, uint64_t& v) { v = r.read_u64(); return !r.error; }
inline bool get(ByteReader& r, int64_t& v) { v = r.read_i64(); return !r.error; }
inline bool get(ByteReader& r, float& v) { v = r.read_f32(); return !r.error; }
inline bool get(ByteReader& r, std::string& v) { v = r.read_string(); return !r.error; }
inline bool get(ByteReader& r, std::vector<uint8_t>& v) { v = r.read_bytes(); return !r.error; }
template <size_t N>
bool get(ByteReader& r, std::array<uint8_t, N>& v) { return r.read_raw(v.data(), N); }
inline bool get(ByteReader& r, std::vector<uint32_t>& v) { return read_u32_list(r, v); }
inline bool get(ByteReader& r, std::vector<uint64_t>& v) { return read_u64_list(r, v); }
inline bool get(ByteReader& r, std::vector<std::string>& v) { return read_string_list(r, v); }
inline bool get(ByteReader& r, std::vector<MessageAttachment>& v) { return read_attachments(r, v); }
inline bool get(ByteReader& r, std::vector<std::vector<uint8_t>>& v) {
    return read_list<uint16_t>(r, v, [](ByteReader& br, std::vector<uint8_t>& b) {
        b = br.read_bytes();
        return !br.error;
    });
}
template <Record T>
bool get(ByteReader& r, T& v) { return v.decode(r); }
template <Record T>
bool get(ByteReader& r, std::vector<T>& v) { return read_list(r, v); }

template <class... F>
void put_all(ByteWriter& w, const F&... fields) {
    (put(w, fields), ...);
}

// Reads the fields in order and stops at the first one that fails; fields after it keep their
// defaults. A record decoder's false counts as a failure even when the reader's error flag is clear.
template <class... F>
bool get_all(ByteReader& r, F&... fields) {
    return (get(r, fields) && ...);
}

// Enumerations travel as one byte.
template <class E>
void put_enum(ByteWriter& w, E v) {
    w.write_u8(static_cast<uint8_t>(v));
}

// Enumeration bytes are range-checked: a value above `last` is a malformed message, so it sets the
// reader's error as a short read would and fails the decode.
template <class E>
bool get_enum(ByteReader& r, E& v, E last) {
    uint8_t raw = r.read_u8();
    if (r.error) return false;
    if (raw > static_cast<uint8_t>(last)) {
        r.error = true;
        return false;
    }
    v = static_cast<E>(raw);
    return true;
}

// Whether an optional trailing field may be read: at least one byte remains ("any" guard).
inline bool more(const ByteReader& r) { return r.remaining() > 0; }

// The u32 count of a list with a cap; the cap leaves the error flag alone (the common rule).
template <class T>
bool get_capped(ByteReader& r, std::vector<T>& list, uint32_t cap) {
    return read_list<uint32_t>(r, list, [](ByteReader& br, T& e) { return get(br, e); }, ListCap{cap, false});
}

template <class T>
void put_u32_counted(ByteWriter& w, const std::vector<T>& list) {
    write_list<uint32_t>(w, list, [](ByteWriter& bw, const T& e) { put(bw, e); });
}

}  // namespace zenth::field_codec
