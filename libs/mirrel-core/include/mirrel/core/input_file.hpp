#pragma once
// The one door through which the program opens a file it reads. A path may name anything: a FIFO
// blocks an ordinary open (and every read) until a writer comes, a link to a device such as
// /dev/zero never ends, and a file may grow while it is read. So only a regular file is accepted
// (after following links), it is opened without blocking, its size is taken at the open, and no
// read goes past that size.

#include "mirrel/core/io_error.hpp"
#include "mirrel/core/result.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace mirrel {

// InvalidInput "not a regular file": a folder, FIFO, socket or device.
IoError io_error_not_regular_file();
// InvalidData "file too large": a file above the size its reader accepts.
IoError io_error_file_too_large();
// OutOfMemory: a buffer for the file could not be had.
IoError io_error_out_of_memory();

class InputFile {
public:
    static Result<InputFile, IoError> open(const std::filesystem::path& path);

    InputFile(InputFile&& other) noexcept;
    InputFile& operator=(InputFile&& other) noexcept;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile();

    // The size the file had when it was opened.
    std::uint64_t size() const { return size_; }

    // Exactly out.size() bytes from `offset`. A range past the size taken at the open, or a file
    // that shrank since, fails with UnexpectedEof. Safe to call from several threads at once.
    Status<IoError> read_at(std::uint64_t offset, std::span<std::uint8_t> out) const;
    // Up to out.size() bytes from `offset`: fewer only where the size taken at the open (or a
    // file that shrank since) ends the file.
    Result<std::size_t, IoError> read_some_at(std::uint64_t offset, std::span<std::uint8_t> out) const;

private:
    InputFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}

    int fd_ = -1;
    std::uint64_t size_ = 0;
};

// The whole file in one read, when it holds at most `max_size` bytes; a larger file fails with
// io_error_file_too_large() before anything is allocated.
Result<std::vector<std::uint8_t>, IoError> read_whole_file(const std::filesystem::path& path,
                                                           std::uint64_t max_size);

}  // namespace mirrel
