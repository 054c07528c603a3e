// Field helpers shared by the administration message families (bans and logs, administration tools,
// account security). Each get() reads one field and reports whether the reader is still clean, so a
// decoder is a chain of get() calls joined by && and stops at the first failure.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "shared/protocol/byte_codec.hpp"

namespace zenth::admin_codec {

inline void put(ByteWriter& w, bool v) { w.write_bool(v); }
inline void put(ByteWriter& w, uint8_t v) { w.write_u8(v); }
inline void put(ByteWriter& w, uint16_t v) { w.write_u16(v); }
inline void put(ByteWriter& w, uint32_t v) { w.write_u32(v); }
inline void put(ByteWriter& w, int32_t v) { w.write_u32(static_cast<uint32_t>(v)); }
inline void put(ByteWriter& w, uint64_t v) { w.write_u64(v); }
inline void put(ByteWriter& w, int64_t v) { w.write_i64(v); }
inline void put(ByteWriter& w, const std::string& v) { w.write_string(v); }
inline void put(ByteWriter& w, const std::vector<uint8_t>& v) { w.write_bytes(v); }

inline bool get(ByteReader& r, bool& v) { v = r.read_bool(); return !r.error; }
inline bool get(ByteReader& r, uint8_t& v) { v = r.read_u8(); return !r.error; }
inline bool get(ByteReader& r, uint16_t& v) { v = r.read_u16(); return !r.error; }
inline bool get(ByteReader& r, uint32_t& v) { v = r.read_u32(); return !r.error; }
inline bool get(ByteReader& r, int32_t& v) { v = static_cast<int32_t>(r.read_u32()); return !r.error; }
inline bool get(ByteReader& r, uint64_t& v) { v = r.read_u64(); return !r.error; }
inline bool get(ByteReader& r, int64_t& v) { v = r.read_i64(); return !r.error; }
inline bool get(ByteReader& r, std::string& v) { v = r.read_string(); return !r.error; }
inline bool get(ByteReader& r, std::vector<uint8_t>& v) { v = r.read_bytes(); return !r.error; }

// Enumerations travel as one byte.
template <class E>
void put_enum(ByteWriter& w, E v) {
    w.write_u8(static_cast<uint8_t>(v));
}

// The administration tools range-check their enumeration bytes: a value above `last` is a malformed
// message, so it sets the reader's error as a short read would and fails the decode.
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

}  // namespace zenth::admin_codec

namespace zenth {

// The result of an administration request: whether it was carried out and, if not, the server's
// reason (empty on success). Each result message derives from it under its own name.
struct AdminResult {
    bool success = false;
    std::string error;

    void encode(ByteWriter& w) const {
        w.write_bool(success);
        w.write_string(error);
    }
    bool decode(ByteReader& r) { return admin_codec::get(r, success) && admin_codec::get(r, error); }
    bool operator==(const AdminResult&) const = default;
};

}  // namespace zenth
