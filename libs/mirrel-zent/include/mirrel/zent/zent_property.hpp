#pragma once
// A typed, named property of a Zent node. Values are kept as the little-endian bytes the file
// holds (texts apart), so writing a property is one copy.

#include "mirrel/core/io_error.hpp"
#include "mirrel/core/result.hpp"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mirrel::zent {

static_assert(std::endian::native == std::endian::little);

enum class ZentPropertyType : std::uint16_t {
    UInt8 = 0x0062,    // b
    UInt16 = 0x0068,   // h
    UInt32 = 0x0069,   // i
    UInt64 = 0x006C,   // l
    Float32 = 0x0066,  // f
    Float64 = 0x0064,  // d
    String = 0x0073,   // s
    Vector2 = 0x7632,  // 2v
    Vector3 = 0x7633,  // 3v
    Vector4 = 0x7634,  // 4v
};

// Bytes per element; 0 for strings, whose elements vary.
std::size_t zent_element_size(ZentPropertyType type);

// The narrowest unsigned integer type that holds every value up to `largest`.
constexpr ZentPropertyType zent_uint_type(std::uint64_t largest) {
    if (largest <= 0xFF) return ZentPropertyType::UInt8;
    if (largest <= 0xFFFF) return ZentPropertyType::UInt16;
    return ZentPropertyType::UInt32;
}

enum class ZentErrorKind : std::uint8_t {
    Io,
    OutOfMemory,
    // A name, element count or node length beyond what the format's 16- and 32-bit fields hold.
    TooLarge,
};

struct ZentError {
    ZentErrorKind kind = ZentErrorKind::Io;
    IoError io;  // set for Io
    friend bool operator==(const ZentError&, const ZentError&) = default;
};

struct ZentProperty {
    std::vector<std::uint8_t> bytes;  // every type but String
    std::vector<std::string> texts;   // String only
    std::string name;                 // lower-cased at creation
    ZentPropertyType type_code = ZentPropertyType::UInt8;

    // Appending an element of the property's own type; vectors give their components in order.
    void push_u8(std::uint8_t v) { bytes.push_back(v); }
    void push_u16(std::uint16_t v) { push_raw(&v, sizeof v); }
    void push_u32(std::uint32_t v) { push_raw(&v, sizeof v); }
    void push_u64(std::uint64_t v) { push_raw(&v, sizeof v); }
    void push_f32(float v) { push_raw(&v, sizeof v); }
    void push_f64(double v) { push_raw(&v, sizeof v); }
    void push_vec2(float x, float y) {
        const float v[2] = {x, y};
        push_raw(v, sizeof v);
    }
    void push_vec3(float x, float y, float z) {
        const float v[3] = {x, y, z};
        push_raw(v, sizeof v);
    }
    void push_vec4(float x, float y, float z, float w) {
        const float v[4] = {x, y, z, w};
        push_raw(v, sizeof v);
    }
    // An index or frame number into a property made with zent_uint_type: narrowed to its width.
    void push_uint(std::uint32_t v) {
        switch (type_code) {
            case ZentPropertyType::UInt8: push_u8(static_cast<std::uint8_t>(v)); break;
            case ZentPropertyType::UInt16: push_u16(static_cast<std::uint16_t>(v)); break;
            default: push_u32(v); break;
        }
    }
    void push_text(std::string_view text) { texts.emplace_back(text); }
    // Whole elements already in file layout (for example positions straight from a vertex).
    void push_bytes(std::span<const std::uint8_t> raw) {
        bytes.insert(bytes.end(), raw.begin(), raw.end());
    }

private:
    void push_raw(const void* p, std::size_t n) {
        const auto* b = static_cast<const std::uint8_t*>(p);
        bytes.insert(bytes.end(), b, b + n);
    }
};

// Byte length / element size, or the number of texts.
std::uint64_t zent_property_element_count(const ZentProperty& property);
// Bytes the values take in the file: the byte list, or each text plus its zero byte.
std::uint64_t zent_property_value_length(const ZentProperty& property);

// Makes room for `count` more elements; an allocation failure is returned, not thrown.
Status<ZentError> zent_property_reserve(ZentProperty& property, std::size_t count);

}  // namespace mirrel::zent
