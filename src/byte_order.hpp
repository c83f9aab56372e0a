/*
 * Loads fixed-width integers and big-endian floats from raw byte pointers, building each value
 * with shifts. Callers must have checked that enough bytes follow the pointer.
 */
#pragma once
// Fixed-width numbers read from bytes whose bounds the caller has already checked.

#include <bit>
#include <cstdint>

namespace doom {

inline std::uint16_t load_u16_be(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(std::uint16_t{p[0]} << 8 | p[1]);
}

inline std::uint32_t load_u32_le(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

inline std::uint32_t load_u32_be(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 |
           std::uint32_t{p[3]};
}

inline std::uint64_t load_u64_le(const std::uint8_t* p) {
    // The low four bytes form the low half. For example, bytes 01 00 00 00 02 00 00 00 give
    // 0x0000000201.
    return std::uint64_t{load_u32_le(p)} | std::uint64_t{load_u32_le(p + 4)} << 32;
}

inline std::uint64_t load_u64_be(const std::uint8_t* p) {
    return std::uint64_t{load_u32_be(p)} << 32 | load_u32_be(p + 4);
}

// The bits of the big-endian u32 are reinterpreted unchanged as an IEEE float.
inline float load_f32_be(const std::uint8_t* p) { return std::bit_cast<float>(load_u32_be(p)); }

}  // namespace doom
