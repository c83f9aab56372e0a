#pragma once
// A platform I/O error: its kind, and a message or an operating-system error code where it has one.

#include <string>
#include <string_view>
#include <system_error>

namespace mirrel {

enum class IoErrorKind {
    NotFound,
    PermissionDenied,
    AlreadyExists,
    InvalidInput,
    InvalidData,
    UnexpectedEof,
    WriteZero,
    OutOfMemory,
    Unsupported,
    Other,
};

struct IoError {
    IoErrorKind kind = IoErrorKind::Other;
    std::string message;  // empty when the operating-system code says it all
    int os_code = 0;

    friend bool operator==(const IoError&, const IoError&) = default;
};

// The texts the readers use for their own failures.
inline constexpr std::string_view kFailedToFillWholeBuffer = "failed to fill whole buffer";
inline constexpr std::string_view kInvalidUtf8 = "stream did not contain valid UTF-8";
inline constexpr std::string_view kInvalidSeek = "invalid seek to a negative or overflowing position";

inline IoError io_error_unexpected_eof() {
    return {IoErrorKind::UnexpectedEof, std::string(kFailedToFillWholeBuffer), 0};
}

IoError io_error_from_errno(int code);
IoError io_error_from_std(const std::error_code& ec);

}  // namespace mirrel
