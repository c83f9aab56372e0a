#pragma once
// Files are written to a temporary name in the target's folder and renamed into place, so a
// reader (or a second writer of the same path) never sees a torn file and a failed write never
// replaces what was there before.

#include "mirrel/core/io_error.hpp"
#include "mirrel/core/result.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

namespace mirrel {

class AtomicFile {
public:
    // Opens a fresh temporary file beside `target`; the folder must exist.
    static Result<AtomicFile, IoError> create(const std::filesystem::path& target);

    AtomicFile(AtomicFile&& other) noexcept;
    AtomicFile& operator=(AtomicFile&& other) noexcept;
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;
    // Without a commit the temporary file is removed and the target left as it was.
    ~AtomicFile();

    Status<IoError> write(std::span<const std::uint8_t> bytes);
    Status<IoError> write(std::span<const std::byte> bytes);
    Status<IoError> write(std::string_view text);

    // Hands everything written so far to the file and reports what fails. A writer of files that
    // belong together flushes them all before it commits any, so a full disk replaces none.
    Status<IoError> flush();

    // Flushes, optionally syncs to disk, and renames over the target (last writer wins). A
    // target that exists passes its permission bits on to the new file.
    Status<IoError> commit(bool durable = false);

    const std::filesystem::path& target() const { return target_; }
    std::uint64_t bytes_written() const { return written_; }

private:
    AtomicFile(std::filesystem::path target, std::filesystem::path temp, int fd);
    Status<IoError> flush_buffer();
    void discard() noexcept;

    std::filesystem::path target_;
    std::filesystem::path temp_;
    int fd_ = -1;
    std::vector<std::uint8_t> buffer_;
    std::uint64_t written_ = 0;
    bool failed_ = false;
};

// Writes a whole file at once through an AtomicFile.
Status<IoError> write_file_atomic(const std::filesystem::path& target,
                                  std::span<const std::uint8_t> bytes, bool durable = false);
Status<IoError> write_file_atomic(const std::filesystem::path& target, std::string_view text,
                                  bool durable = false);

}  // namespace mirrel
