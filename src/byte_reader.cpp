/*
 * Implements exact reads for two sources. ByteCursor reads from an owned byte vector, and
 * BufferedReader reads from a file through an 8192-byte window or from a span in memory. Every
 * length taken from the data is checked against kMaxReadSize and against the bytes left before any
 * buffer is sized. Allocation failures become OutOfMemory values through resize_checked instead of
 * exceptions. A failed cursor read moves the position to the end, so any later read also fails
 * with UnexpectedEof. BufferedReader keeps two positions: position_ for the next byte handed out
 * and source_pos_ for the next byte the file gives. The bytes between them are the buffered window
 * [begin_, end_).
 */
#include "byte_reader.hpp"

#include <bit>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>

#include <sys/types.h>

namespace doom {

using mirrel::err;
using mirrel::IoErrorKind;
using mirrel::Result;
using mirrel::Status;

// Grows a buffer to `n` elements; a failed allocation is an error value, not an exception.
template <typename Container>
Status<IoError> resize_checked(Container& out, std::uint64_t n) {
    // The size was checked against kMaxReadSize or the bytes available before this call, so the
    // cast cannot drop bits that matter to those checks.
    try {
        out.resize(static_cast<std::size_t>(n));
    } catch (const std::bad_alloc&) {
        return err(io_error_out_of_memory());
    } catch (const std::length_error&) {
        return err(io_error_out_of_memory());
    }
    return {};
}

IoError io_error_invalid_utf8() { return {IoErrorKind::InvalidData, {}, 0}; }
IoError io_error_invalid_seek() {
    return {IoErrorKind::InvalidInput, std::string(mirrel::kInvalidSeek), 0};
}

// ---- ByteCursor ----

std::span<const std::uint8_t> ByteCursor::remaining_bytes() const {
    // The position may stand past the end after a skip, and an empty span is returned instead of
    // an out-of-range subspan.
    if (position_ >= data_.size()) return {};
    return std::span<const std::uint8_t>(data_).subspan(static_cast<std::size_t>(position_));
}

Status<IoError> ByteCursor::seek_relative(std::int64_t delta) {
    if (delta < 0) {
        // The negation is done in unsigned arithmetic, so even the most negative delta gives its
        // magnitude (2^63) without signed overflow.
        const std::uint64_t back = std::uint64_t{0} - static_cast<std::uint64_t>(delta);
        if (back > position_) return err(io_error_invalid_seek());
        position_ -= back;
    } else {
        return skip(static_cast<std::uint64_t>(delta));
    }
    return {};
}

Status<IoError> ByteCursor::skip(std::uint64_t n) {
    // Only overflow of the position is refused; skipping past the data is allowed and is caught by
    // the next read.
    if (n > std::numeric_limits<std::uint64_t>::max() - position_)
        return err(io_error_invalid_seek());
    position_ += n;
    return {};
}

Status<IoError> ByteCursor::read_into(std::span<std::uint8_t> out) {
    if (out.empty()) return {};
    if (remaining() < out.size()) {
        // Moving to the end makes every following read fail too, instead of reading bytes after
        // the gap.
        position_ = data_.size();
        return err(mirrel::io_error_unexpected_eof());
    }
    std::memcpy(out.data(), data_.data() + position_, out.size());
    position_ += out.size();
    return {};
}

template <typename T, bool Big>
Result<T, IoError> ByteCursor::read_uint() {
    std::array<std::uint8_t, sizeof(T)> raw;
    MIRREL_TRY(read_into(raw));
    T v = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        // Big-endian takes the bytes in order and little-endian takes them in reverse. For bytes
        // 01 02 03 04, big-endian gives 0x01020304 and little-endian gives 0x04030201.
        const std::size_t k = Big ? i : sizeof(T) - 1 - i;
        v = static_cast<T>((v << 8) | raw[k]);
    }
    return v;
}

Result<std::uint8_t, IoError> ByteCursor::read_u8() {
    // A position past the end is pulled back to the end, as read_into does on failure.
    if (position_ >= data_.size()) {
        position_ = data_.size();
        return err(mirrel::io_error_unexpected_eof());
    }
    return data_[position_++];
}
Result<std::uint16_t, IoError> ByteCursor::read_u16_le() { return read_uint<std::uint16_t, false>(); }
Result<std::uint16_t, IoError> ByteCursor::read_u16_be() { return read_uint<std::uint16_t, true>(); }
Result<std::uint32_t, IoError> ByteCursor::read_u32_le() { return read_uint<std::uint32_t, false>(); }
Result<std::uint32_t, IoError> ByteCursor::read_u32_be() { return read_uint<std::uint32_t, true>(); }
Result<std::uint64_t, IoError> ByteCursor::read_u64_le() { return read_uint<std::uint64_t, false>(); }
Result<std::uint64_t, IoError> ByteCursor::read_u64_be() { return read_uint<std::uint64_t, true>(); }

Result<std::int32_t, IoError> ByteCursor::read_i32_le() {
    MIRREL_TRY_ASSIGN(const std::uint32_t v, read_u32_le());
    return static_cast<std::int32_t>(v);
}
Result<std::int32_t, IoError> ByteCursor::read_i32_be() {
    MIRREL_TRY_ASSIGN(const std::uint32_t v, read_u32_be());
    return static_cast<std::int32_t>(v);
}
Result<float, IoError> ByteCursor::read_f32_le() {
    MIRREL_TRY_ASSIGN(const std::uint32_t v, read_u32_le());
    return std::bit_cast<float>(v);
}
Result<float, IoError> ByteCursor::read_f32_be() {
    MIRREL_TRY_ASSIGN(const std::uint32_t v, read_u32_be());
    return std::bit_cast<float>(v);
}

namespace {

// n records of `e` bytes: the size is checked for overflow and against the bytes left before
// the list is allocated, so a count read from a file never reserves more than the data holds.
template <typename T>
Result<std::vector<T>, IoError> cursor_read_records(ByteCursor& cursor, std::uint64_t n) {
    constexpr std::uint64_t e = sizeof(T);
    // Dividing before multiplying keeps n × e from overflowing. For example, 12-byte records
    // refuse any n above kMaxReadSize / 12.
    if (n > kMaxReadSize / e) return err(io_error_out_of_memory());
    const std::uint64_t total = n * e;
    // Zero records return at once, with no memcpy from a possibly null data pointer.
    if (total == 0) return std::vector<T>{};
    if (cursor.remaining() < total) {
        cursor.set_position(cursor.size());
        return err(mirrel::io_error_unexpected_eof());
    }
    std::vector<T> out;
    MIRREL_TRY(resize_checked(out, n));
    // Bytes are copied as they lie, without byte-order conversion, which Record12's three u32
    // values rely on.
    std::memcpy(out.data(), cursor.data().data() + cursor.position(), static_cast<std::size_t>(total));
    cursor.set_position(cursor.position() + total);
    return out;
}

}  // namespace

Result<std::vector<std::uint8_t>, IoError> cursor_read_bytes(ByteCursor& cursor, std::uint64_t n) {
    return cursor_read_records<std::uint8_t>(cursor, n);
}

Result<std::vector<Record6>, IoError> cursor_read_array6(ByteCursor& cursor, std::uint64_t n) {
    static_assert(sizeof(Record6) == 6);
    return cursor_read_records<Record6>(cursor, n);
}

Result<std::vector<Record12>, IoError> cursor_read_array12(ByteCursor& cursor, std::uint64_t n) {
    static_assert(sizeof(Record12) == 12);
    return cursor_read_records<Record12>(cursor, n);
}

Result<std::string, IoError> cursor_read_string(ByteCursor& cursor, std::uint64_t n) {
    if (n > kMaxReadSize) return err(io_error_out_of_memory());
    if (n == 0) return std::string{};
    if (cursor.remaining() < n) {
        cursor.set_position(cursor.size());
        return err(mirrel::io_error_unexpected_eof());
    }
    // The bytes are viewed in place and copied once into the string.
    const auto bytes = cursor.remaining_bytes().first(static_cast<std::size_t>(n));
    std::string out;
    try {
        out.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    } catch (const std::bad_alloc&) {
        return err(io_error_out_of_memory());
    } catch (const std::length_error&) {
        return err(io_error_out_of_memory());
    }
    // The position advances before the UTF-8 check, so invalid text still consumes its n bytes.
    cursor.set_position(cursor.position() + n);
    if (!is_valid_utf8(bytes)) return err(io_error_invalid_utf8());
    return out;
}

Result<std::string, IoError> cursor_read_prefixed_string(ByteCursor& cursor) {
    MIRREL_TRY_ASSIGN(const std::uint32_t length, cursor.read_u32_le());
    return cursor_read_string(cursor, length);
}

Status<IoError> cursor_skip_exact(ByteCursor& cursor, std::uint64_t n) {
    if (cursor.remaining() < n) {
        cursor.set_position(cursor.size());
        return err(mirrel::io_error_unexpected_eof());
    }
    return cursor.skip(n);
}

Status<IoError> cursor_skip_prefixed_blob(ByteCursor& cursor) {
    MIRREL_TRY_ASSIGN(const std::uint32_t length, cursor.read_u32_le());
    // The length is little-endian, like string prefixes, unlike the big-endian counts elsewhere.
    return cursor_skip_exact(cursor, length);
}

std::vector<std::uint64_t> zeroed_u64_vec(std::size_t n) { return std::vector<std::uint64_t>(n, 0); }
std::vector<std::uint8_t> zeroed_byte_vec(std::size_t n) { return std::vector<std::uint8_t>(n, 0); }

// ---- BufferedReader ----

Result<BufferedReader, IoError> BufferedReader::open(const std::filesystem::path& path) {
    MIRREL_TRY_ASSIGN(mirrel::InputFile file, mirrel::InputFile::open(path));
    BufferedReader r;
    r.size_ = file.size();
    r.file_.emplace(std::move(file));
    // Only a file-backed reader gets a buffer; from_memory readers read straight from their span.
    MIRREL_TRY(resize_checked(r.buffer_, kBufferSize));
    return r;
}

BufferedReader BufferedReader::from_memory(std::span<const std::uint8_t> bytes) {
    BufferedReader r;
    r.memory_ = bytes;
    r.size_ = bytes.size();
    return r;
}

Status<IoError> BufferedReader::fill() {
    // Only called with the buffer drained.
    begin_ = end_ = 0;
    if (!file_) return {};
    // read_some_at may return fewer bytes than the buffer holds; end_ records how many arrived.
    MIRREL_TRY_ASSIGN(end_, file_->read_some_at(source_pos_, buffer_));
    source_pos_ += end_;
    return {};
}

Status<IoError> BufferedReader::read_exact(std::span<std::uint8_t> out) {
    // The check uses the size recorded at open, so a read that cannot complete fails before any
    // byte is copied.
    if (remaining() < out.size()) {
        // Nothing past the size the file had when opened is ever read.
        position_ = std::max<std::uint64_t>(position_, size_);
        // The buffered window is dropped, so its bytes are not handed out after the failure.
        begin_ = end_ = 0;
        return err(mirrel::io_error_unexpected_eof());
    }
    if (!file_) {
        if (!out.empty()) std::memcpy(out.data(), memory_.data() + position_, out.size());
        position_ += out.size();
        return {};
    }
    std::size_t done = 0;
    while (done < out.size()) {
        if (begin_ < end_) {
            const std::size_t n = std::min(end_ - begin_, out.size() - done);
            std::memcpy(out.data() + done, buffer_.data() + begin_, n);
            begin_ += n;
            done += n;
            position_ += n;
            continue;
        }
        const std::size_t want = out.size() - done;
        // A remainder at least as large as the buffer is read straight into out at source_pos_,
        // skipping the copy. Any buffered bytes were used up first, so source_pos_ equals
        // position_ here.
        if (want >= buffer_.size()) {
            // Large reads go straight into their final storage.
            MIRREL_TRY(file_->read_at(source_pos_, out.subspan(done)));
            done += want;
            position_ += want;
            source_pos_ += want;
            continue;
        }
        MIRREL_TRY(fill());
        // An empty fill means the file now holds fewer bytes than size_ said at open.
        if (begin_ == end_) return err(mirrel::io_error_unexpected_eof());  // shrank since the open
    }
    return {};
}

Status<IoError> BufferedReader::skip(std::uint64_t n) {
    // Positions are bounded by off_t's maximum, so that source_pos_ can later be passed to the
    // file as an offset.
    constexpr auto kMaxOffset = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
    if (n > kMaxOffset || position_ > kMaxOffset - n) return err(io_error_invalid_seek());
    // A skip inside the buffered window only advances begin_. A longer skip drops the window and
    // points source_pos_ at the target, and the next fill reads from there.
    if (file_ && n <= end_ - begin_) {
        begin_ += static_cast<std::size_t>(n);
    } else {
        begin_ = end_ = 0;
        source_pos_ = position_ + n;
    }
    position_ += n;
    return {};
}

Result<bool, IoError> BufferedReader::read_line(std::string& line, std::size_t max_length) {
    line.clear();
    bool any = false;
    for (;;) {
        const std::uint8_t* chunk;
        std::size_t avail;
        if (!file_) {
            // min keeps the pointer within the span when the position has been skipped past the
            // end; avail is 0 then.
            chunk = memory_.data() + std::min<std::uint64_t>(position_, size_);
            avail = static_cast<std::size_t>(remaining());
        } else {
            if (begin_ == end_) MIRREL_TRY(fill());
            chunk = buffer_.data() + begin_;
            avail = end_ - begin_;
        }
        if (avail == 0) break;
        any = true;
        const void* nl = std::memchr(chunk, '\n', avail);
        // take includes the '\n' when one is found; otherwise the whole chunk is kept and the loop
        // reads another.
        const std::size_t take = nl ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(nl) - chunk) + 1 : avail;
        // Checked before the bytes are kept: a file without line ends is never gathered whole.
        if (line.size() + take - (nl ? 1 : 0) > max_length)
            return err(IoError{IoErrorKind::InvalidData, "line too long", 0});
        try {
            line.append(reinterpret_cast<const char*>(chunk), take);
        } catch (const std::bad_alloc&) {
            return err(io_error_out_of_memory());
        }
        position_ += take;
        if (file_) begin_ += take;
        if (nl) break;
    }
    // any is false only if the first chunk was already empty, which tells the end of input apart
    // from an empty line.
    if (!any) return false;
    if (!is_valid_utf8(line))
        return err(IoError{IoErrorKind::InvalidData, std::string(mirrel::kInvalidUtf8), 0});
    if (!line.empty() && line.back() == '\n') {
        line.pop_back();
        // A '\r' is removed only when it comes just before the removed '\n'.
        if (!line.empty() && line.back() == '\r') line.pop_back();
    }
    return true;
}

Result<std::vector<std::uint8_t>, IoError> read_bytes_exact(BufferedReader& reader, std::uint64_t n) {
    if (n == 0) return std::vector<std::uint8_t>{};
    if (n > kMaxReadSize) return err(io_error_out_of_memory());
    // A length read from the file itself is never trusted beyond the bytes the file holds.
    if (n > reader.remaining()) return err(mirrel::io_error_unexpected_eof());
    std::vector<std::uint8_t> out;
    MIRREL_TRY(resize_checked(out, n));
    MIRREL_TRY(reader.read_exact(out));
    return out;
}

Result<std::string, IoError> read_string_exact(BufferedReader& reader, std::uint64_t n) {
    if (n == 0) return std::string{};
    if (n > kMaxReadSize) return err(io_error_out_of_memory());
    if (n > reader.remaining()) return err(mirrel::io_error_unexpected_eof());
    std::string out;
    MIRREL_TRY(resize_checked(out, n));
    // The string is sized first and then filled in place through a byte view of its storage.
    MIRREL_TRY(reader.read_exact({reinterpret_cast<std::uint8_t*>(out.data()), out.size()}));
    if (!is_valid_utf8(out))
        return err(io_error_invalid_utf8());
    return out;
}

}  // namespace doom
