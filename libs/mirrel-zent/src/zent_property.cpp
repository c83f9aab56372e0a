/*
 * Gives the per-type sizes, element counts and value lengths that the node writer uses to measure
 * and write property headers. It also reserves capacity while turning size overflow and allocation
 * failure into errors.
 */
#include "mirrel/zent/zent_property.hpp"

#include <limits>
#include <new>
#include <stdexcept>

namespace mirrel::zent {

std::size_t zent_element_size(ZentPropertyType type) {
    switch (type) {
        case ZentPropertyType::UInt8: return 1;
        case ZentPropertyType::UInt16: return 2;
        case ZentPropertyType::UInt32: return 4;
        case ZentPropertyType::UInt64: return 8;
        case ZentPropertyType::Float32: return 4;
        case ZentPropertyType::Float64: return 8;
        case ZentPropertyType::String: return 0;
        case ZentPropertyType::Vector2: return 8;
        case ZentPropertyType::Vector3: return 12;
        case ZentPropertyType::Vector4: return 16;
    }
    // Reached only for a value outside the enumerators; returning 1 keeps
    // zent_property_element_count from dividing by zero.
    return 1;
}

std::uint64_t zent_property_element_count(const ZentProperty& property) {
    if (property.type_code == ZentPropertyType::String) return property.texts.size();
    // Bytes short of a whole element are dropped: 10 bytes in a Vector2 property count as 1
    // element.
    return property.bytes.size() / zent_element_size(property.type_code);
}

std::uint64_t zent_property_value_length(const ZentProperty& property) {
    if (property.type_code != ZentPropertyType::String) return property.bytes.size();
    std::uint64_t length = 0;
    // One extra byte per text for its terminator: "ab" and "" take 3 + 1 = 4.
    for (const std::string& text : property.texts) length += text.size() + 1;
    return length;
}

Status<ZentError> zent_property_reserve(ZentProperty& property, std::size_t count) {
    try {
        if (property.type_code == ZentPropertyType::String) {
            // Subtracting first compares without computing size + count, which could overflow.
            if (count > property.texts.max_size() - property.texts.size())
                return err(ZentError{ZentErrorKind::OutOfMemory, {}});
            property.texts.reserve(property.texts.size() + count);
            return {};
        }
        const std::size_t size = zent_element_size(property.type_code);
        const std::size_t have = property.bytes.size();
        // Dividing the headroom by the element size avoids overflow in count * size; for Vector3
        // the limit is (max_size - have) / 12.
        if (count > (property.bytes.max_size() - have) / size)
            return err(ZentError{ZentErrorKind::OutOfMemory, {}});
        property.bytes.reserve(have + count * size);
    } catch (const std::bad_alloc&) {
        return err(ZentError{ZentErrorKind::OutOfMemory, {}});
    } catch (const std::length_error&) {
        return err(ZentError{ZentErrorKind::OutOfMemory, {}});
    }
    return {};
}

}  // namespace mirrel::zent
