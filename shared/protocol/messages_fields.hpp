// Field-by-field coding for the account, channel, thread and media message families, whose
// structures mostly consist of mandatory fields in wire order.
//
//   put_all(w, channel_id, text, reply_to_id);          // writes the three fields
//   return get_all(r, channel_id, text, reply_to_id);   // reads them, stopping at the first failure
//
// The wire form follows from the C++ type of each field:
//   bool, uint8_t -> 1 byte;  uint16_t / uint32_t / uint64_t / int64_t -> little-endian of that width;
//   std::string -> u16 length + bytes;  std::vector<uint8_t> -> u32 length + bytes;
//   std::array<uint8_t, N> -> N raw bytes (tokens);  a record with encode/decode -> the record;
//   std::vector<uint32_t / uint64_t / std::string / byte vector / record> -> u16 count + elements;
//   std::vector<MessageAttachment> -> u16 count + the five attachment fields each.
// Lists with another count width, capped counts and optional trailing fields are written out by the
// message itself with the list helpers of byte_codec.hpp.
//
// Only the message sources of these families include this header; it is not part of the public
// message headers.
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
inline void put(ByteWriter& w, uint64_t v) { w.write_u64(v); }
inline void put(ByteWriter& w, int64_t v) { w.write_i64(v); }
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
inline bool get(ByteReader& r, uint64_t& v) { v = r.read_u64(); return !r.error; }
inline bool get(ByteReader& r, int64_t& v) { v = r.read_i64(); return !r.error; }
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

}  // namespace zenth::field_codec
