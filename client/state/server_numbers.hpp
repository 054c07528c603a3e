// Arithmetic on times, counts and sizes that the server sends. A server may send any value of a
// field's width (a u64 time of 2^63, a count of 2^32 - 1); every computation with such a value
// saturates at the limits of its result type instead of overflowing, so a hostile or broken server
// gets a clamped time or size, never undefined behaviour or a wrapped value.
#pragma once

#include <cstdint>
#include <limits>

namespace zenth::client {

// Milliseconds from `now` until `at_ms` (negative once past), for a u64 server time: clamped to
// the int64_t range.
inline int64_t ms_until(uint64_t at_ms, int64_t now) {
    constexpr uint64_t max = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    const int64_t at = at_ms > max ? std::numeric_limits<int64_t>::max() : static_cast<int64_t>(at_ms);
    int64_t r = 0;
    if (__builtin_sub_overflow(at, now, &r)) return now < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    return r;
}

// a + b and a - b, saturated at the int64_t limits.
inline int64_t saturating_add(int64_t a, int64_t b) {
    int64_t r = 0;
    if (__builtin_add_overflow(a, b, &r)) return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    return r;
}
inline int64_t saturating_sub(int64_t a, int64_t b) {
    int64_t r = 0;
    if (__builtin_sub_overflow(a, b, &r)) return b < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    return r;
}

// a * b for sizes and durations, saturated at the type's maximum (both operands unsigned).
template <class T>
inline T saturating_mul(T a, T b) {
    static_assert(std::numeric_limits<T>::is_integer && !std::numeric_limits<T>::is_signed);
    T r = 0;
    if (__builtin_mul_overflow(a, b, &r)) return std::numeric_limits<T>::max();
    return r;
}

// A u64 server value as int64_t, clamped at the int64_t maximum.
inline int64_t clamp_to_int64(uint64_t v) {
    constexpr uint64_t max = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    return v > max ? std::numeric_limits<int64_t>::max() : static_cast<int64_t>(v);
}

}  // namespace zenth::client
