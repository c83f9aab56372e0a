#pragma once
// Decoding of JPEG XR pictures held in memory, the codec of some virtual-texture layers.
//
// The codec library reads damaged code streams out of bounds and asserts on them, so pictures from
// game files are decoded in a worker process (the program "kestrune-jpegxr-worker", found beside
// the running executable): a worker that dies costs one picture, never the program.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace doom {

// Put in front of a codec-30 virtual-texture layer, whose code stream lacks its first 16 bytes,
// to make a complete JPEG XR file: a little-endian container naming a 128 x 128 24-bit BGR
// picture, and the code stream's header. The byte count is the same for every layer.
inline constexpr std::array<std::uint8_t, 138> jpegxr_container_prefix = {
    0x49, 0x49, 0xBC, 0x01, 0x20, 0x00, 0x00, 0x00,  // signature, directory at 32
    // pixel format {6FDDC324-4E03-4BFE-B185-3D77768DC90C}
    0x24, 0xC3, 0xDD, 0x6F, 0x03, 0x4E, 0xFE, 0x4B, 0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D, 0xC9, 0x0C,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x07, 0x00,                                                              // 7 entries
    0x01, 0xBC, 0x01, 0x00, 0x10, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00,  // pixel format
    0x80, 0xBC, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00,  // width 128
    0x81, 0xBC, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00,  // height 128
    0x82, 0xBC, 0x0B, 0x00, 0x01, 0x00, 0x00, 0x00, 0x9A, 0xF7, 0x8F, 0x42,  // width resolution
    0x83, 0xBC, 0x0B, 0x00, 0x01, 0x00, 0x00, 0x00, 0x9A, 0xF7, 0x8F, 0x42,  // height resolution
    0xC0, 0xBC, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00, 0x7A, 0x00, 0x00, 0x00,  // image at 122
    0xC1, 0xBC, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00, 0xD8, 0x32, 0x00, 0x00,  // 13016 bytes
    0x00, 0x00, 0x00, 0x00,                                                  // no further directory
    'W', 'M', 'P', 'H', 'O', 'T', 'O', 0x00, 0x11, 0x01, 0xC1, 0x71, 0x00, 0x7F, 0x00, 0x7F,
};

// Decodes the complete JPEG XR file `input` and writes its picture into `output` as rows of
// B, G, R, A bytes, top row first, each row width x 4 bytes with no gaps. A picture that cannot
// be decoded, or that would not fit into `output`, leaves `output` as it was. Returns 0 when the
// codec finished, else a negative status; callers judge the result by the bytes, not by it.
// Runs the codec in a worker process; safe to call from many threads at once.
int decode_jpegxr_tile(std::span<const std::uint8_t> input, std::span<std::uint8_t> output);

struct JpegXrDecodeResult {
    int status = 0;            // of the codec's last call
    std::size_t written = 0;   // bytes written from the start of the output
};

// The same decode run by the codec in the calling process. Only the worker program calls it:
// damaged input can crash the process that runs it.
JpegXrDecodeResult decode_jpegxr_in_process(std::span<const std::uint8_t> input,
                                            std::span<std::uint8_t> output);

// The worker program's request loop over the socket `fd`: each request is the input and output
// sizes (two native 64-bit values) and the input; each answer the status and the written count
// (two native 64-bit values) and the written bytes. Returns when the socket closes.
int run_jpegxr_worker(int fd);

}  // namespace doom
