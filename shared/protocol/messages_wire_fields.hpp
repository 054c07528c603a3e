// Field helpers for the friend, direct-message, moderation, social, server and GIF message families.
//
// put() writes one field with the writer operation of its wire type; get() reads one field and reports
// whether the reader is still clean. put_all()/get_all() take the fields in wire order, and get_all()
// stops at the first failed field, so a later field is never read once one has failed and keeps its
// default. The overloads decide the wire type from the C++ type:
//   bool, u8, u16, u32, u64, i64, f32            fixed width
//   std::string                                  str (u16 length)
//   std::vector<uint8_t>                         bytes (u32 length)
//   std::array<uint8_t, N>                       raw N bytes
//   std::vector<uint32_t/uint64_t/std::string>   u16-counted lists of plain values
//   a record with encode()/decode()              the record in place
//   std::vector<record>                          u16-counted list of records
// Only the message sources include this header; it is not part of the public message headers.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "shared/protocol/byte_codec.hpp"

namespace zenth::wire_fields {

inline void put(ByteWriter& w, bool v) { w.write_bool(v); }
inline void put(ByteWriter& w, uint8_t v) { w.write_u8(v); }
inline void put(ByteWriter& w, uint16_t v) { w.write_u16(v); }
inline void put(ByteWriter& w, uint32_t v) { w.write_u32(v); }
inline void put(ByteWriter& w, uint64_t v) { w.write_u64(v); }
inline void put(ByteWriter& w, int64_t v) { w.write_i64(v); }
inline void put(ByteWriter& w, float v) { w.write_f32(v); }
inline void put(ByteWriter& w, const std::string& v) { w.write_string(v); }
inline void put(ByteWriter& w, const std::vector<uint8_t>& v) { w.write_bytes(v); }
inline void put(ByteWriter& w, const std::vector<uint32_t>& v) { write_u32_list(w, v); }
inline void put(ByteWriter& w, const std::vector<uint64_t>& v) { write_u64_list(w, v); }
inline void put(ByteWriter& w, const std::vector<std::string>& v) { write_string_list(w, v); }
template <size_t N>
void put(ByteWriter& w, const std::array<uint8_t, N>& v) {
    w.write_raw(v.data(), N);
}
template <class T>
    requires requires(const T& t, ByteWriter& bw) { t.encode(bw); }
void put(ByteWriter& w, const T& record) {
    record.encode(w);
}
template <class T>
    requires requires(const T& t, ByteWriter& bw) { t.encode(bw); }
void put(ByteWriter& w, const std::vector<T>& list) {
    write_list(w, list);
}

inline bool get(ByteReader& r, bool& v) { v = r.read_bool(); return !r.error; }
inline bool get(ByteReader& r, uint8_t& v) { v = r.read_u8(); return !r.error; }
inline bool get(ByteReader& r, uint16_t& v) { v = r.read_u16(); return !r.error; }
inline bool get(ByteReader& r, uint32_t& v) { v = r.read_u32(); return !r.error; }
inline bool get(ByteReader& r, uint64_t& v) { v = r.read_u64(); return !r.error; }
inline bool get(ByteReader& r, int64_t& v) { v = r.read_i64(); return !r.error; }
inline bool get(ByteReader& r, float& v) { v = r.read_f32(); return !r.error; }
inline bool get(ByteReader& r, std::string& v) { v = r.read_string(); return !r.error; }
inline bool get(ByteReader& r, std::vector<uint8_t>& v) { v = r.read_bytes(); return !r.error; }
inline bool get(ByteReader& r, std::vector<uint32_t>& v) { return read_u32_list(r, v); }
inline bool get(ByteReader& r, std::vector<uint64_t>& v) { return read_u64_list(r, v); }
inline bool get(ByteReader& r, std::vector<std::string>& v) { return read_string_list(r, v); }
template <size_t N>
bool get(ByteReader& r, std::array<uint8_t, N>& v) {
    return r.read_raw(v.data(), N);
}
template <class T>
    requires requires(T& t, ByteReader& br) { t.decode(br); }
bool get(ByteReader& r, T& record) {
    return record.decode(r);
}
template <class T>
    requires requires(T& t, ByteReader& br) { t.decode(br); }
bool get(ByteReader& r, std::vector<T>& list) {
    return read_list(r, list);
}

template <class... F>
void put_all(ByteWriter& w, const F&... f) {
    (put(w, f), ...);
}

// True when every field was read; stops at the first failure.
template <class... F>
bool get_all(ByteReader& r, F&... f) {
    return (get(r, f) && ...);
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

}  // namespace zenth::wire_fields
