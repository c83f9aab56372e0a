#pragma once
// Exact reads over game data: files through an 8192-byte buffered reader, container entries
// through an in-memory ByteCursor. Every read yields exactly the bytes asked for or an I/O error;
// sizes and counts are checked against the bytes that exist before anything is allocated.

#include "mirrel/core/input_file.hpp"
#include "mirrel/core/io_error.hpp"
#include "mirrel/core/result.hpp"
#include "mirrel/core/utf8.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace doom {

using mirrel::IoError;

// Reads larger than this are refused as OutOfMemory before any other check.
inline constexpr std::uint64_t kMaxReadSize = (std::uint64_t{1} << 63) - 1;

using mirrel::io_error_out_of_memory;
IoError io_error_invalid_utf8();  // InvalidData, no message (text fields)
IoError io_error_invalid_seek();

using mirrel::is_valid_utf8;

// An owned byte list and a read position. The position may stand past the end; nothing is
// left to read then.
class ByteCursor {
public:
    ByteCursor() = default;
    explicit ByteCursor(std::vector<std::uint8_t> data) : data_(std::move(data)) {}

    const std::vector<std::uint8_t>& data() const { return data_; }
    std::vector<std::uint8_t> take_data() && { return std::move(data_); }
    std::uint64_t size() const { return data_.size(); }
    std::uint64_t position() const { return position_; }
    void set_position(std::uint64_t position) { position_ = position; }
    std::uint64_t remaining() const {
        return position_ < data_.size() ? data_.size() - position_ : 0;
    }
    std::span<const std::uint8_t> remaining_bytes() const;

    // Moves the position by `delta`; a move below 0 or past 2^64 - 1 fails with InvalidInput
    // and leaves the position unchanged.
    mirrel::Status<IoError> seek_relative(std::int64_t delta);
    mirrel::Status<IoError> skip(std::uint64_t n);

    // Fills `out`; too few bytes left moves the position to the end and fails with
    // UnexpectedEof.
    mirrel::Status<IoError> read_into(std::span<std::uint8_t> out);

    mirrel::Result<std::uint8_t, IoError> read_u8();
    mirrel::Result<std::uint16_t, IoError> read_u16_le();
    mirrel::Result<std::uint16_t, IoError> read_u16_be();
    mirrel::Result<std::uint32_t, IoError> read_u32_le();
    mirrel::Result<std::uint32_t, IoError> read_u32_be();
    mirrel::Result<std::uint64_t, IoError> read_u64_le();
    mirrel::Result<std::uint64_t, IoError> read_u64_be();
    mirrel::Result<std::int32_t, IoError> read_i32_le();
    mirrel::Result<std::int32_t, IoError> read_i32_be();
    mirrel::Result<float, IoError> read_f32_le();
    mirrel::Result<float, IoError> read_f32_be();

private:
    template <typename T, bool Big>
    mirrel::Result<T, IoError> read_uint();

    std::vector<std::uint8_t> data_;
    std::uint64_t position_ = 0;
};

// Room to reserve for `count` records read from the cursor, each at least `min_record_size`
// bytes: never more than the bytes left can hold, so a count read from a file cannot make an
// allocation of its own.
inline std::size_t capacity_for(std::uint64_t count, std::uint64_t min_record_size, const ByteCursor& cursor) {
    const std::uint64_t fit = cursor.remaining() / min_record_size + 1;
    return static_cast<std::size_t>(count < fit ? count : fit);
}

using Record6 = std::array<std::uint8_t, 6>;
// Twelve bytes kept as three 32-bit values (4-byte aligned), copied as they lie.
using Record12 = std::array<std::uint32_t, 3>;

mirrel::Result<std::vector<std::uint8_t>, IoError> cursor_read_bytes(ByteCursor& cursor,
                                                                     std::uint64_t n);
mirrel::Result<std::vector<Record6>, IoError> cursor_read_array6(ByteCursor& cursor,
                                                                 std::uint64_t n);
mirrel::Result<std::vector<Record12>, IoError> cursor_read_array12(ByteCursor& cursor,
                                                                   std::uint64_t n);
// n bytes checked as UTF-8; on invalid text the position stays past the n bytes.
mirrel::Result<std::string, IoError> cursor_read_string(ByteCursor& cursor, std::uint64_t n);
// Passes over n bytes that must be there: too few left moves the position to the end and fails
// with UnexpectedEof, as a read would (a plain skip does not check).
mirrel::Status<IoError> cursor_skip_exact(ByteCursor& cursor, std::uint64_t n);
// The string form of entries: a u32 little-endian byte length, then that many bytes of UTF-8.
mirrel::Result<std::string, IoError> cursor_read_prefixed_string(ByteCursor& cursor);
// The same form holding any bytes, passed over; bytes that are not there fail as a read would.
mirrel::Status<IoError> cursor_skip_prefixed_blob(ByteCursor& cursor);

// Output buffers; running out of memory here ends the program.
std::vector<std::uint64_t> zeroed_u64_vec(std::size_t n);
std::vector<std::uint8_t> zeroed_byte_vec(std::size_t n);

// Lines longer than this are refused: a description line is short, and a file without line
// ends must not be gathered into one line without bound.
inline constexpr std::size_t kMaxLineLength = std::size_t{1} << 20;

// A file read through an 8192-byte buffer, opened through mirrel::InputFile: regular files only,
// and nothing past the size the file had when it was opened. Also built over bytes in memory
// (fuzzers, tests), which it does not own.
class BufferedReader {
public:
    static constexpr std::size_t kBufferSize = 8192;

    static mirrel::Result<BufferedReader, IoError> open(const std::filesystem::path& path);
    static BufferedReader from_memory(std::span<const std::uint8_t> bytes);

    BufferedReader(BufferedReader&& other) noexcept = default;
    BufferedReader& operator=(BufferedReader&& other) noexcept = default;
    BufferedReader(const BufferedReader&) = delete;
    BufferedReader& operator=(const BufferedReader&) = delete;
    ~BufferedReader() = default;

    mirrel::Status<IoError> read_exact(std::span<std::uint8_t> out);
    // Moves the position forward by n bytes (a seek, not a read).
    mirrel::Status<IoError> skip(std::uint64_t n);
    // Bytes from the position to the end of the file as it was when opened.
    std::uint64_t remaining() const { return position_ < size_ ? size_ - position_ : 0; }
    std::uint64_t position() const { return position_; }

    // One line without its "\n" (or "\r\n"); false at the end with nothing read. A line that is
    // not UTF-8 fails with InvalidData "stream did not contain valid UTF-8"; one longer than
    // `max_length` bytes (its "\n" not counted) fails with InvalidData "line too long".
    mirrel::Result<bool, IoError> read_line(std::string& line, std::size_t max_length = kMaxLineLength);

private:
    BufferedReader() = default;
    mirrel::Status<IoError> fill();

    std::optional<mirrel::InputFile> file_;
    std::span<const std::uint8_t> memory_;
    std::vector<std::uint8_t> buffer_;
    std::size_t begin_ = 0;  // unread bytes of the buffer: [begin_, end_)
    std::size_t end_ = 0;
    std::uint64_t position_ = 0;   // of the next byte handed out
    std::uint64_t source_pos_ = 0; // of the next byte the file gives
    std::uint64_t size_ = 0;
};

mirrel::Result<std::vector<std::uint8_t>, IoError> read_bytes_exact(BufferedReader& reader,
                                                                    std::uint64_t n);
mirrel::Result<std::string, IoError> read_string_exact(BufferedReader& reader, std::uint64_t n);

}  // namespace doom
