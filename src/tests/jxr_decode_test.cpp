/*
 * Checks decode_jpegxr_tile, which decodes a JPEG XR input into a caller's output span as packed
 * BGRA rows. Inputs are either complete files from the fixture encoder or tile layers behind
 * jpegxr_container_prefix. Every decode targets a 65536-byte frame, room for exactly 128 x 128 x 4
 * bytes, walled by guard bytes, so any write outside the span shows up. Pictures too big for the
 * output and unreadable inputs leave it unwritten, and several threads may decode at once.
 */
#include "resources/jxr_decode.hpp"

#include "kestrune/fixture/jpegxr_tiles.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

using kestrune::fixture::bgra_pattern;
using kestrune::fixture::BgraPicture;
using kestrune::fixture::encode_jpegxr;
using kestrune::fixture::jpegxr_layer;

// Fill byte for the frame and guards; a byte still holding it was never written.
constexpr std::uint8_t kUntouched = 0xAB;
constexpr std::size_t kGuard = 64;

std::vector<std::uint8_t> with_prefix(const std::vector<std::uint8_t>& layer) {
    // A tile layer becomes decodable by prepending the container prefix; the result is prefix then
    // layer, with no padding.
    std::vector<std::uint8_t> file(doom::jpegxr_container_prefix.size() + layer.size());
    std::copy(doom::jpegxr_container_prefix.begin(), doom::jpegxr_container_prefix.end(), file.begin());
    std::copy(layer.begin(), layer.end(), file.begin() + doom::jpegxr_container_prefix.size());
    return file;
}

// Decodes into a 65536-byte frame that lies between guard bytes and checks that the guards
// survive; returns the frame.
std::vector<std::uint8_t> decode_into_frame(const std::vector<std::uint8_t>& input) {
    // Layout: 64 guard bytes, the 65536-byte frame, 64 guard bytes, all preset to kUntouched.
    std::vector<std::uint8_t> memory(kGuard + 65536 + kGuard, kUntouched);
    doom::decode_jpegxr_tile(input, std::span(memory).subspan(kGuard, 65536));
    EXPECT_TRUE(std::all_of(memory.begin(), memory.begin() + kGuard, [](auto b) { return b == kUntouched; }));
    EXPECT_TRUE(std::all_of(memory.end() - kGuard, memory.end(), [](auto b) { return b == kUntouched; }));
    // Returns a copy of the frame alone, so callers compare it without the guards.
    return {memory.begin() + kGuard, memory.end() - kGuard};
}

bool untouched(const std::vector<std::uint8_t>& frame) {
    return std::all_of(frame.begin(), frame.end(), [](auto b) { return b == kUntouched; });
}

const BgraPicture& page_picture() {
    // Built once on first use and shared by every test; the static's initialisation is thread-safe
    // in C++11 and later.
    static const BgraPicture picture = bgra_pattern(128, 128, 7);
    return picture;
}

const std::vector<std::uint8_t>& page_file() {
    static const std::vector<std::uint8_t> file = encode_jpegxr(page_picture());
    return file;
}

TEST(JpegXrDecode, CompleteFileFillsTheFrameWithBgraRows) {
    EXPECT_EQ(decode_into_frame(page_file()), page_picture().pixels);
}

TEST(JpegXrDecode, TileLayerBehindTheContainerPrefixDecodesWithItsAlpha) {
    // The prefix names 24-bit BGR; the layer's own alpha plane must still come through.
    const auto frame = decode_into_frame(with_prefix(jpegxr_layer(page_file())));
    EXPECT_EQ(frame, page_picture().pixels);
}

TEST(JpegXrDecode, SmallerPictureWritesPackedRowsAndLeavesTheRest) {
    const BgraPicture picture = bgra_pattern(40, 24, 3);
    // A 40 x 24 picture fills 40 * 24 * 4 = 3840 bytes at a row stride of 160, not the 512 a
    // 128-wide page would use.
    const auto frame = decode_into_frame(encode_jpegxr(picture));
    const std::size_t written = picture.pixels.size();
    EXPECT_TRUE(std::equal(picture.pixels.begin(), picture.pixels.end(), frame.begin()));
    EXPECT_TRUE(std::all_of(frame.begin() + written, frame.end(), [](auto b) { return b == kUntouched; }));
}

TEST(JpegXrDecode, PictureLargerThanTheOutputLeavesItUntouched) {
    // 256 x 130 x 4 = 133120 bytes exceeds the 65536-byte output, so the decoder must write
    // nothing at all.
    EXPECT_TRUE(untouched(decode_into_frame(encode_jpegxr(bgra_pattern(256, 130, 1)))));
}

TEST(JpegXrDecode, BrokenInputsNeverWritePastTheOutput) {
    const auto layer = jpegxr_layer(page_file());
    std::vector<std::uint8_t> corrupted = with_prefix(layer);
    // Flips bits in every 97th byte from byte 200 on, leaving the container prefix and the start
    // of the layer intact.
    for (std::size_t i = 200; i < corrupted.size(); i += 97) corrupted[i] ^= 0x5A;
    std::vector<std::uint8_t> bad_directory = page_file();
    bad_directory[4] = 0xF0;  // the directory offset points far past the end
    bad_directory[5] = 0xFF;

    struct Case {
        const char* name;
        std::vector<std::uint8_t> input;
        bool leaves_output_untouched;
    };
    const Case cases[] = {
        {"empty", {}, true},
        {"container prefix only", with_prefix({}), true},
        {"directory past the end", bad_directory, true},
        {"not JPEG XR", std::vector<std::uint8_t>(4096, 0x11), true},
        {"layer cut in half", with_prefix({layer.begin(), layer.begin() + layer.size() / 2}), false},
        {"layer with damaged bytes", corrupted, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto frame = decode_into_frame(c.input);
        // Cut or damaged layers may write part of the frame, so only the guards are checked for
        // them.
        if (c.leaves_output_untouched) {
            EXPECT_TRUE(untouched(frame));
        }
    }
    // The codec crashes on some of these; its worker's end must not cost the next picture.
    EXPECT_EQ(decode_into_frame(page_file()), page_picture().pixels);
}

TEST(JpegXrDecode, CallsOnSeveralThreadsDecodeIndependently) {
    const BgraPicture pictures[] = {bgra_pattern(128, 128, 11), bgra_pattern(128, 128, 12)};
    const std::vector<std::uint8_t> inputs[] = {with_prefix(jpegxr_layer(encode_jpegxr(pictures[0]))),
                                                with_prefix(jpegxr_layer(encode_jpegxr(pictures[1])))};
    // Eight threads, each with its own frame, decode one of two pictures four times; a decode that
    // shared state across threads would mix the pictures.
    std::vector<std::vector<std::uint8_t>> frames(8, std::vector<std::uint8_t>(65536));
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < frames.size(); ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 4; ++round) doom::decode_jpegxr_tile(inputs[t % 2], frames[t]);
        });
    }
    for (auto& thread : threads) thread.join();
    for (std::size_t t = 0; t < frames.size(); ++t) EXPECT_EQ(frames[t], pictures[t % 2].pixels) << t;
}

}  // namespace
