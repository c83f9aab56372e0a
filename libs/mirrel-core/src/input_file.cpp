/*
 * Opens only regular files and reads them within the size taken at the open. open checks the path
 * with stat, opens without blocking, checks the opened descriptor with fstat and records its size.
 * Reads use pread at explicit offsets, so no file position is shared, which lets several threads
 * read at once. read_at demands the whole range, read_some_at accepts a short end, and
 * read_whole_file caps the size before allocating.
 */
#include "mirrel/core/input_file.hpp"

#include <cerrno>
#include <limits>
#include <new>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mirrel {

namespace {

// pread takes an off_t, so no position above this can be passed.
constexpr auto kMaxOffset = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());

}  // namespace

IoError io_error_not_regular_file() { return {IoErrorKind::InvalidInput, "not a regular file", 0}; }
IoError io_error_file_too_large() { return {IoErrorKind::InvalidData, "file too large", 0}; }
IoError io_error_out_of_memory() { return {IoErrorKind::OutOfMemory, {}, 0}; }

Result<InputFile, IoError> InputFile::open(const std::filesystem::path& path) {
    // Judged before the open too, so that no device is ever opened: opening some has effects.
    struct stat before {};
    // stat follows links, so a link to a regular file passes.
    if (::stat(path.c_str(), &before) != 0) return err(io_error_from_errno(errno));
    if (!S_ISREG(before.st_mode)) return err(io_error_not_regular_file());
    // O_NONBLOCK keeps a FIFO swapped in after the stat from blocking the open; O_NOCTTY keeps a
    // terminal from becoming the controlling terminal.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return err(io_error_from_errno(errno));
    // Wrapped at once so the early returns below close the descriptor through the destructor.
    InputFile file(fd, 0);
    // The path may have been replaced in between; what counts is what was opened.
    struct stat opened {};
    if (::fstat(fd, &opened) != 0) return err(io_error_from_errno(errno));
    if (!S_ISREG(opened.st_mode)) return err(io_error_not_regular_file());
    file.size_ = static_cast<std::uint64_t>(opened.st_size);
    return file;
}

InputFile::InputFile(InputFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(other.size_) {}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        size_ = other.size_;
    }
    return *this;
}

InputFile::~InputFile() {
    if (fd_ >= 0) ::close(fd_);
}

Result<std::size_t, IoError> InputFile::read_some_at(std::uint64_t offset, std::span<std::uint8_t> out) const {
    // Reading at or past the size gives zero bytes, not an error.
    if (offset >= size_) return std::size_t{0};
    // With size 100, offset 90 and a 32-byte span, want is 10.
    const std::uint64_t want = std::min<std::uint64_t>(out.size(), size_ - offset);
    // Checks that offset plus want fits an off_t without overflowing the sum itself.
    if (offset > kMaxOffset || want > kMaxOffset - offset) return err(io_error_from_errno(EINVAL));
    std::size_t done = 0;
    while (done < want) {
        const ssize_t got = ::pread(fd_, out.data() + done, static_cast<std::size_t>(want) - done,
                                    static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR) continue;
            return err(io_error_from_errno(errno));
        }
        // The loop stops early and done stays below want.
        if (got == 0) break;  // shrank since the open
        done += static_cast<std::size_t>(got);
    }
    return done;
}

Status<IoError> InputFile::read_at(std::uint64_t offset, std::span<std::uint8_t> out) const {
    // Written to avoid overflowing offset + size: size 100, offset 90 and 20 bytes gives 20 > 10
    // and fails before reading.
    if (offset > size_ || out.size() > size_ - offset) return err(io_error_unexpected_eof());
    MIRREL_TRY_ASSIGN(const std::size_t got, read_some_at(offset, out));
    if (got < out.size()) return err(io_error_unexpected_eof());
    return {};
}

Result<std::vector<std::uint8_t>, IoError> read_whole_file(const std::filesystem::path& path,
                                                           std::uint64_t max_size) {
    MIRREL_TRY_ASSIGN(const InputFile file, InputFile::open(path));
    // Compared before resize, so nothing is allocated for a file too large.
    if (file.size() > max_size) return err(io_error_file_too_large());
    std::vector<std::uint8_t> bytes;
    try {
        // resize throws length_error past the vector's max_size and bad_alloc when memory runs
        // out; both map to OutOfMemory.
        bytes.resize(static_cast<std::size_t>(file.size()));
    } catch (const std::bad_alloc&) {
        return err(io_error_out_of_memory());
    } catch (const std::length_error&) {
        return err(io_error_out_of_memory());
    }
    // read_some_at rather than read_at, so a file that shrank is not an error.
    MIRREL_TRY_ASSIGN(const std::size_t got, file.read_some_at(0, bytes));
    bytes.resize(got);  // a file that shrank since the open gives what it still held
    return bytes;
}

}  // namespace mirrel
