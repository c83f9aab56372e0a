// Container entries: the first 17 bytes place an entry (offset, size, stored size, head mode) in
// a container made of the rest; it is read whole, as a head, and the rest inflated directly.
#include "resources/resource_container.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

namespace {

std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
           (std::uint32_t{p[3]} << 24);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 17) return 0;
    const std::uint8_t* body = data + 17;
    const std::size_t body_size = size - 17;

    // Inflated sizes are capped so that a legitimate stream of huge ratio stays within memory.
    const std::uint32_t limit = le32(data + 4) % (1u << 20);
    (void)doom::inflate_entry({body, body_size}, data[16] & 1 ? doom::kHeadLimit : limit);

    const int fd = ::memfd_create("container", 0);
    if (fd < 0) return 0;
    if (body_size == 0 || ::write(fd, body, body_size) == static_cast<ssize_t>(body_size)) {
        auto file = doom::ContainerFile::open("/proc/self/fd/" + std::to_string(fd));
        if (file) {
            doom::ResourceEntry entry;
            entry.offset = le32(data) % (body_size + 8);
            entry.size = limit;
            entry.stored_size = le32(data + 8);
            // Mostly entries that fit the container, sometimes a lying stored size.
            if (!(data[16] & 2)) entry.stored_size %= static_cast<std::uint32_t>(body_size + 1);
            (void)file->read_entry(entry, data[16] & 1);
            (void)file->read_head(entry, data[12]);
        }
    }
    ::close(fd);
    return 0;
}
