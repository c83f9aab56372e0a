/*
 * Writes a file through a temporary created exclusively beside the target. Small writes collect in
 * an 8 KiB buffer, while large ones go straight to the descriptor. commit flushes, copies the old
 * target's permission bits, optionally syncs, closes and renames over the target. discard, run by
 * the destructor and by move assignment, closes and unlinks whatever temporary is still open. fd_
 * >= 0 marks a live temporary, and failed_ marks a write error that blocks every later write,
 * flush and commit.
 */
#include "mirrel/core/atomic_file.hpp"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mirrel {
namespace {

constexpr std::size_t kBufferSize = 8192;

std::filesystem::path temp_path_for(const std::filesystem::path& target) {
    // Shared by all threads; with the process id it keeps names apart within one process, and
    // relaxed order is enough since only distinct values matter.
    static std::atomic<std::uint64_t> counter{0};
    const auto n = counter.fetch_add(1, std::memory_order_relaxed);
    // Only a prefix of the target's name: a target whose name is near the file-system limit
    // must still get a temporary name that fits.
    const auto target_name = target.filename().string();
    // The cut counts bytes, so a 200-byte name yields ".<first 64 bytes>.<pid>-<n>.tmp".
    const auto prefix = std::string_view(target_name).substr(0, 64);
    auto name = fmt::format(".{}.{}-{}.tmp", prefix, ::getpid(), n);
    return target.parent_path() / name;
}

Status<IoError> write_all(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        // write may take fewer bytes than asked; the loop advances and sends the rest.
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return err(io_error_from_errno(errno));
        }
        // A zero return is reported rather than looped on forever.
        if (n == 0) return err(IoError{IoErrorKind::WriteZero, "failed to write whole buffer", 0});
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return {};
}

}  // namespace

Result<AtomicFile, IoError> AtomicFile::create(const std::filesystem::path& target) {
    // An EEXIST retries with the next counter value, which can happen when a temporary left by an
    // earlier process with the same id is still there.
    for (int attempt = 0; attempt < 16; ++attempt) {
        auto temp = temp_path_for(target);
        // O_EXCL makes the open fail instead of reusing a file that already exists; 0666 is
        // reduced by the umask.
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) return AtomicFile(target, std::move(temp), fd);
        if (errno != EEXIST) return err(io_error_from_errno(errno));
    }
    return err(IoError{IoErrorKind::AlreadyExists, "no free temporary name", EEXIST});
}

AtomicFile::AtomicFile(std::filesystem::path target, std::filesystem::path temp, int fd)
    : target_(std::move(target)), temp_(std::move(temp)), fd_(fd) {
    // Reserved once so buffering up to kBufferSize never reallocates.
    buffer_.reserve(kBufferSize);
}

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : target_(std::move(other.target_)),
      temp_(std::move(other.temp_)),
      fd_(std::exchange(other.fd_, -1)),
      buffer_(std::move(other.buffer_)),
      written_(other.written_),
      failed_(other.failed_) {}

// discard runs first so the temporary this object already owned is removed, not leaked.
AtomicFile& AtomicFile::operator=(AtomicFile&& other) noexcept {
    if (this != &other) {
        discard();
        target_ = std::move(other.target_);
        temp_ = std::move(other.temp_);
        fd_ = std::exchange(other.fd_, -1);
        buffer_ = std::move(other.buffer_);
        written_ = other.written_;
        failed_ = other.failed_;
    }
    return *this;
}

AtomicFile::~AtomicFile() { discard(); }

// Only a live descriptor unlinks; after commit fd_ is -1, so the renamed target is never removed.
void AtomicFile::discard() noexcept {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
        ::unlink(temp_.c_str());
    }
}

Status<IoError> AtomicFile::flush_buffer() {
    if (buffer_.empty()) return {};
    auto status = write_all(fd_, buffer_.data(), buffer_.size());
    // The buffer is emptied even on failure; failed_ then refuses further use.
    buffer_.clear();
    if (!status) failed_ = true;
    return status;
}

Status<IoError> AtomicFile::write(std::span<const std::uint8_t> bytes) {
    if (fd_ < 0 || failed_) return err(IoError{IoErrorKind::Other, "write after failure or commit", 0});
    // Counted before the bytes reach the file, so the count includes what is still buffered.
    written_ += bytes.size();
    // With 8000 bytes buffered, a 500-byte write gives 8500 > 8192: the 8000 are flushed and the
    // 500 buffered; a 10000-byte write is flushed past and sent directly.
    if (buffer_.size() + bytes.size() > kBufferSize) {
        MIRREL_TRY(flush_buffer());
        if (bytes.size() >= kBufferSize) {
            auto status = write_all(fd_, bytes.data(), bytes.size());
            if (!status) failed_ = true;
            return status;
        }
    }
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    return {};
}

Status<IoError> AtomicFile::write(std::span<const std::byte> bytes) {
    return write(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                               bytes.size()));
}

Status<IoError> AtomicFile::write(std::string_view text) {
    return write(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()),
                                               text.size()));
}

Status<IoError> AtomicFile::flush() {
    if (fd_ < 0 || failed_) return err(IoError{IoErrorKind::Other, "flush after failure or commit", 0});
    return flush_buffer();
}

Status<IoError> AtomicFile::commit(bool durable) {
    // After a commit fd_ is -1 too, so a second commit also lands here.
    if (fd_ < 0 || failed_) return err(IoError{IoErrorKind::Other, "commit after failure", 0});
    MIRREL_TRY(flush_buffer());
    // A replacement keeps the permission bits of the file it replaces: a file the user made
    // private stays private.
    if (struct stat replaced {}; ::stat(target_.c_str(), &replaced) == 0 && S_ISREG(replaced.st_mode) &&
                                 ::fchmod(fd_, replaced.st_mode & 0777) != 0) {
        // Reached only when the target exists as a regular file and fchmod fails; errno is saved
        // before discard can change it. A missing target leaves 0666 minus umask, and & 0777 drops
        // setuid, setgid and sticky bits.
        const int code = errno;
        discard();
        return err(io_error_from_errno(code));
    }
    // Synced before the rename, so the target name never points at data not yet on disk.
    if (durable && ::fsync(fd_) != 0) {
        const int code = errno;
        discard();
        return err(io_error_from_errno(code));
    }
    // On a failed close the descriptor is released anyway, so fd_ is cleared by hand rather than
    // through discard, which would close it again.
    if (::close(fd_) != 0) {
        const int code = errno;
        fd_ = -1;
        ::unlink(temp_.c_str());
        return err(io_error_from_errno(code));
    }
    // From here discard does nothing, so a failed rename removes the temporary itself.
    fd_ = -1;
    if (::rename(temp_.c_str(), target_.c_str()) != 0) {
        const int code = errno;
        ::unlink(temp_.c_str());
        return err(io_error_from_errno(code));
    }
    if (durable) {
        // The rename itself only survives a crash once the folder is synced.
        const auto folder = target_.parent_path().empty() ? std::filesystem::path(".") : target_.parent_path();
        // A folder that cannot be opened or synced does not fail the commit.
        const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
    }
    return {};
}

Status<IoError> write_file_atomic(const std::filesystem::path& target,
                                  std::span<const std::uint8_t> bytes, bool durable) {
    // A failed write returns early, and file's destructor removes the temporary.
    MIRREL_TRY_ASSIGN(auto file, AtomicFile::create(target));
    MIRREL_TRY(file.write(bytes));
    return file.commit(durable);
}

Status<IoError> write_file_atomic(const std::filesystem::path& target, std::string_view text,
                                  bool durable) {
    return write_file_atomic(
        target,
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
        durable);
}

}  // namespace mirrel
