/*
 * Formats floating-point numbers with std::to_chars, so the text never depends on the C locale.
 * The format_ functions wrap the append_ ones in a fresh string, and on a conversion error nothing
 * is appended, so they return an empty string.
 */
#include "mirrel/core/number_text.hpp"

#include <array>
#include <charconv>

namespace mirrel {

void append_fixed(std::string& out, double value, int decimals) {
    // Fixed notation of a large double needs over 300 digits before the point; if the value and
    // its decimals still do not fit, to_chars fails and nothing is appended.
    std::array<char, 400> buffer{};
    auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                   std::chars_format::fixed, decimals);
    if (ec != std::errc{}) return;
    out.append(buffer.data(), end);
}

void append_shortest(std::string& out, float value) {
    // The shortest round-trip form of a float or double is far shorter than this buffer.
    std::array<char, 64> buffer{};
    auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    if (ec != std::errc{}) return;
    out.append(buffer.data(), end);
}

void append_shortest(std::string& out, double value) {
    std::array<char, 64> buffer{};
    auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    if (ec != std::errc{}) return;
    out.append(buffer.data(), end);
}

std::string format_fixed(double value, int decimals) {
    std::string s;
    append_fixed(s, value, decimals);
    return s;
}

std::string format_shortest(float value) {
    std::string s;
    append_shortest(s, value);
    return s;
}

std::string format_shortest(double value) {
    std::string s;
    append_shortest(s, value);
    return s;
}

}  // namespace mirrel
