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
    // Six digits after the point, rounded from the exact binary value; NaN, inf and -inf
    // spelled out; negative zero keeps its sign.
    TextOutput& fixed6(float value) {
        if (std::isnan(value)) return text("NaN");
        append_fixed(buffer_, static_cast<double>(value), 6);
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
