#pragma once
// Line-oriented text output for the model writers: one reused buffer, numbers through
// std::to_chars (no locale), handed to the file in large pieces.

#include "mirrel/core/atomic_file.hpp"
#include "mirrel/core/number_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

namespace mirrel::model::detail {

// An f32 with six digits after the point, rounded half to even from its exact binary value, as
// "%.6f" in the C locale would print it; NaN as "NaN". Six-decimal text dominates the size of
// the text formats, so the common range takes an exact integer path instead of to_chars.
inline void append_fixed6(std::string& out, float value) {
    if (std::isnan(value)) {
        out.append("NaN");
        return;
    }
    // Exact: a 24-bit significand times 15625 * 2^6 needs at most 38 significant bits.
    const double scaled = std::fabs(static_cast<double>(value) * 1e6);
    if (!(scaled < 9.0e15)) {  // large values and infinities
        append_fixed(out, static_cast<double>(value), 6);
        return;
    }
    const double floor = std::floor(scaled);
    const double rest = scaled - floor;  // exact, as both are below 2^53
    auto units = static_cast<std::uint64_t>(floor);
    if (rest > 0.5 || (rest == 0.5 && (units & 1) != 0)) ++units;
    if (std::signbit(value)) out.push_back('-');
    char digits[24];
    const auto whole = std::to_chars(digits, digits + sizeof digits, units / 1000000);
    out.append(digits, whole.ptr);
    std::uint64_t fraction = units % 1000000;
    char tail[7] = {'.', '0', '0', '0', '0', '0', '0'};
    for (int i = 6; i > 0 && fraction != 0; --i, fraction /= 10)
        tail[i] = static_cast<char>('0' + fraction % 10);
    out.append(tail, sizeof tail);
}

// The shortest fixed-point text that reads back as the same f32: no exponent and no trailing
// ".0" (1 prints 1, 1e-7 prints 0.0000001, -0 keeps its sign); NaN as "NaN".
inline void append_shortest_fixed(std::string& out, float value) {
    if (std::isnan(value)) {
        out.append("NaN");
        return;
    }
    char digits[64];  // the longest, the smallest subnormal, takes 48
    const auto result = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed);
    out.append(digits, result.ptr);
}

// Invalid UTF-8 sequences replaced by U+FFFD (file names may hold any bytes on this platform).
std::string utf8_lossy(std::string_view text);

class TextOutput {
public:
    explicit TextOutput(AtomicFile& file) : file_(file) { buffer_.reserve(kFlushAt + 4096); }

    TextOutput& text(std::string_view s) {
        buffer_.append(s);
        return *this;
    }
    TextOutput& ch(char c) {
        buffer_.push_back(c);
        return *this;
    }
    // See append_fixed6: NaN, inf and -inf spelled out; negative zero keeps its sign.
    TextOutput& fixed6(float value) {
        append_fixed6(buffer_, value);
        return *this;
    }
    TextOutput& shortest(float value) {
        append_shortest_fixed(buffer_, value);
        return *this;
    }
    TextOutput& integer(std::int64_t value) {
        char digits[24];
        const auto result = std::to_chars(digits, digits + sizeof digits, value);
        buffer_.append(digits, result.ptr);
        return *this;
    }
    TextOutput& uint(std::uint64_t value) {
        char digits[24];
        const auto result = std::to_chars(digits, digits + sizeof digits, value);
        buffer_.append(digits, result.ptr);
        return *this;
    }
    // Called between lines: keeps the buffer bounded for models of any size.
    Status<IoError> maybe_flush() {
        if (buffer_.size() < kFlushAt) return {};
        return flush();
    }
    Status<IoError> flush() {
        auto status = file_.write(std::string_view(buffer_));
        buffer_.clear();
        return status;
    }

private:
    static constexpr std::size_t kFlushAt = 64 * 1024;
    AtomicFile& file_;
    std::string buffer_;
};

}  // namespace mirrel::model::detail
