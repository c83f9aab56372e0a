// Conversions on the GPU (Mesa's software Vulkan device in CI). Block-compressed inputs are built
// bit by bit from the block layouts with a few known colours; the expected texels follow from the
// formats' decoding rules.

#include "mirrel/texture/gpu_converter.hpp"

#include "mirrel/gpu/gpu_instance.hpp"
#include "mirrel/texture/image_convert.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace mirrel::texture {
namespace {

using F = ImageFormat;
using Bytes = std::vector<std::uint8_t>;

// Every GPU test sends its conversion through here. It fetches the converter's device instance and
// hands it the frame together with both formats and the top level's size.
Result<Bytes, ImageError> convert(F source, F target, std::uint32_t width, std::uint32_t height,
                                  const Bytes& frame) {
    MIRREL_TRY_ASSIGN(const gpu::GpuInstance* gpu, gpu_converter_instance());
    return gpu_convert_frame(*gpu, source, target, width, height, frame);
}

// A failure is logged with the error's description and does not stop the test. An empty vector
// comes back, so the caller's size check then fails instead of reading a value that is not there.
Bytes convert_ok(F source, F target, std::uint32_t width, std::uint32_t height,
                 const Bytes& frame) {
    auto result = convert(source, target, width, height, frame);
    EXPECT_TRUE(result) << describe(result.error());
    return result ? std::move(result).value() : Bytes{};
}

// Little-endian bit writer for building compressed blocks field by field.
class Bits {
public:
    // The buffer starts as `bytes` zero bytes and put only sets ones in it. Each block below
    // writes exactly 64 or 128 bits, which fills its 8 or 16 bytes.
    explicit Bits(std::size_t bytes) : data_(bytes, 0) {}
    // Writes the low `count` bits of `value`, lowest bit first, at the running position; bit n of
    // the stream lands in byte n / 8 at bit n % 8. Example: put(0x03, 5) on a fresh writer sets
    // bits 0 and 1 of byte 0 and leaves the position at bit 5.
    Bits& put(std::uint64_t value, unsigned count) {
        for (unsigned i = 0; i < count; ++i, ++at_) {
            if ((value >> i) & 1u) data_[at_ / 8] |= static_cast<std::uint8_t>(1u << (at_ % 8));
        }
        return *this;
    }
    const Bytes& bytes() const { return data_; }

private:
    Bytes data_;
    // Next bit to write, counted from the start of data_; it only grows.
    std::size_t at_ = 0;
};

void append(Bytes& to, const Bytes& from) { to.insert(to.end(), from.begin(), from.end()); }

// Copies the bytes out as T values and drops a trailing piece shorter than sizeof(T). Example: 256
// bytes give 64 floats.
template <typename T>
std::vector<T> as(const Bytes& bytes) {
    std::vector<T> out(bytes.size() / sizeof(T));
    std::memcpy(out.data(), bytes.data(), out.size() * sizeof(T));
    return out;
}

// Half-precision bits to float, for expected values. A zero exponent is a subnormal, the mantissa
// times 2^-24; otherwise the implicit bit 0x400 is added and the sum is scaled by 2^(exponent -
// 25). Example: 0x3C00 has exponent 15 and mantissa 0, so 1024 x 2^-10 = 1.0.
float half_to_float(std::uint16_t h) {
    const std::uint32_t sign = (h >> 15) & 1u, exponent = (h >> 10) & 0x1Fu, mantissa = h & 0x3FFu;
    float value = exponent == 0 ? std::ldexp(static_cast<float>(mantissa), -24)
                                : std::ldexp(static_cast<float>(mantissa | 0x400u),
                                             static_cast<int>(exponent) - 25);
    return sign ? -value : value;
}

// Applies the sRGB decoding curve to an 8-bit code and rounds back to a code. Example: 128 is
// 0.502, which the power segment takes to about 0.216, and that rounds to 55.
int srgb_to_linear_code(int code) {
    const double c = code / 255.0;
    const double linear = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    return static_cast<int>(std::lround(linear * 255.0));
}

// Applies the inverse curve, from a linear code to an sRGB code, for the expected values of sRGB
// targets.
int linear_to_srgb_code(int code) {
    const double c = code / 255.0;
    const double s = c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055;
    return static_cast<int>(std::lround(s * 255.0));
}

// Every texel of a `width` x `height` RGBA8 result against `expected(x, y)`, within `tolerance`.
template <typename Expected>
void expect_rgba8(const Bytes& out, std::uint32_t width, std::uint32_t height, int tolerance,
                  Expected expected) {
    // ASSERT_EQ only returns from this helper. A result of the wrong size therefore skips the
    // texel loop, and the test goes on with that one failure.
    ASSERT_EQ(out.size(), std::size_t{width} * height * 4);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::array<int, 4> want = expected(x, y);
            for (int c = 0; c < 4; ++c) {
                // Results are read tightly packed, row after row, four bytes a texel, with no row
                // padding.
                const int got = out[(std::size_t{y} * width + x) * 4 + c];
                EXPECT_NEAR(got, want[c], tolerance)
                    << "texel " << x << "," << y << " channel " << c;
            }
        }
    }
}

TEST(GpuConvertFrame, KeepsRowsAndColumnsInPlace) {
    // Every texel distinct, odd sides: a flipped, shifted or empty draw (the clear colour) fails.
    constexpr std::uint32_t w = 5, h = 3;
    Bytes in;
    // The largest value is 2 x 80 + 4 x 12 + 3 x 3 = 217, so nothing wraps. Every byte also
    // differs, because x * 12 + c * 3 stays below 80 and c * 3 stays below 12.
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            for (std::uint32_t c = 0; c < 4; ++c)
                in.push_back(static_cast<std::uint8_t>(y * 80 + x * 12 + c * 3));
    const Bytes out = convert_ok(F::R8G8B8A8Unorm, F::R16G16B16A16Unorm, w, h, in);
    ASSERT_EQ(out.size(), w * h * 8);
    const auto texels = as<std::uint16_t>(out);
    // Widening 8-bit unorm to 16-bit multiplies by 257, so 255 becomes 65535. The 16-bit texels
    // keep the input's channel order, so value i pairs with input byte i.
    for (std::size_t i = 0; i < in.size(); ++i) EXPECT_EQ(texels[i], in[i] * 257) << "byte " << i;
}

TEST(GpuConvertFrame, ResultIsTheTightlyPackedTopLevel) {
    struct Case {
        F source;
        std::uint32_t width, height;
        std::size_t result_bytes;
    };
    const Case cases[] = {
        {F::Bc7Unorm, 1000, 600, 2'400'000},  // 4000-byte rows, no padding in the result
        {F::R8G8B8A8Unorm, 64, 64, 16'384},  {F::R8G8B8A8Unorm, 1, 1, 4},
        {F::R8G8B8A8Unorm, 4, 4, 64},         // a 3-level chain: only the top level is read
        {F::R8G8B8A8Unorm, 8200, 2, 65'600},  // wider than the portable 8192 the device allows
    };
    // A BC7 mode 6 block of one colour, (21, 201, 101, 255) at every index 0.
    Bits solid(16);
    // Mode 6 is marked by six zero bits and then a one. R, G, B and A each take a pair of 7-bit
    // endpoints, two p-bits of 1 follow, and 63 zero bits set every index to 0. A 7-bit value v
    // with p-bit 1 decodes to 2v + 1: 10 gives 21, 100 gives 201, 50 gives 101 and 127 gives 255.
    solid.put(1u << 6, 7)
        .put(10, 7)
        .put(10, 7)
        .put(100, 7)
        .put(100, 7)
        .put(50, 7)
        .put(50, 7)
        .put(127, 7)
        .put(127, 7)
        .put(1, 1)
        .put(1, 1)
        .put(0, 63);
    for (const Case& c : cases) {
        Bytes frame;
        std::array<int, 4> texel{21, 201, 101, 255};
        if (c.source == F::Bc7Unorm) {
            // One 16-byte block covers each 4 x 4 area. Example: 1000 x 600 takes 250 x 150 =
            // 37,500 blocks, which is 600,000 bytes in.
            for (std::uint32_t i = 0; i < (c.width / 4) * (c.height / 4); ++i)
                append(frame, solid.bytes());
        } else {
            texel = {9, 99, 199, 249};
            for (std::uint32_t i = 0; i < c.width * c.height; ++i)
                frame.insert(frame.end(), {9, 99, 199, 249});
            // The 20 extra bytes are the 2 x 2 and 1 x 1 levels of a 4 x 4 chain at four bytes a
            // texel. Every RGBA case gets them, and the expected texels leave no room for the 0xEE
            // filler.
            frame.resize(frame.size() + 20, 0xEE);  // levels 4 x 4 -> 2 x 2 -> 1 x 1, never read
        }
        const Bytes out = convert_ok(c.source, F::R8G8B8A8Unorm, c.width, c.height, frame);
        EXPECT_EQ(out.size(), c.result_bytes);
        // The lambda returns the same texel everywhere. It captures `texel` by reference, and
        // `texel` is set above for each case.
        expect_rgba8(out, c.width, c.height, 0, [&](auto, auto) { return texel; });
    }
}

// BC1: two 5:6:5 endpoints and 2-bit indices. colour0 > colour1 gives four opaque colours;
// otherwise three and transparent black at index 3.
Bytes bc1_block(std::uint16_t c0, std::uint16_t c1, auto index) {
    // The two endpoints come first. Then each texel gets a 2-bit index in row-major order, with
    // texel 0 in the lowest bits, chosen by index(x, y).
    Bits b(8);
    b.put(c0, 16).put(c1, 16);
    for (std::uint32_t i = 0; i < 16; ++i) b.put(index(i % 4, i / 4), 2);
    return b.bytes();
}

TEST(GpuConvertFrame, DecodesBc1WithPunchThroughAlpha) {
    // In 5:6:5, 0xF800 is full red and 0x001F is full blue. Because red > blue, the first block is
    // in four-colour mode.
    constexpr std::uint16_t red = 0xF800, blue = 0x001F;
    const auto index = [](std::uint32_t x, std::uint32_t y) { return (x + y) % 4; };
    Bytes frame = bc1_block(red, blue, index);   // four colours
    append(frame, bc1_block(blue, red, index));  // three colours and transparent
    // Index 2 is two thirds colour0 plus one third colour1, and index 3 is the reverse: 255 x 2/3
    // = 170 and 255/3 = 85.
    const std::array<std::array<int, 4>, 4> four{
        {{255, 0, 0, 255}, {0, 0, 255, 255}, {170, 0, 85, 255}, {85, 0, 170, 255}}};
    // In three-colour mode index 2 is the average, 127.5, so 128 is within the tolerance of 1.
    // Index 3 is transparent black.
    const std::array<std::array<int, 4>, 4> three{
        {{0, 0, 255, 255}, {255, 0, 0, 255}, {128, 0, 128, 255}, {0, 0, 0, 0}}};
    for (F source : {F::Bc1Unorm, F::Bc1Typeless}) {
        const Bytes out = convert_ok(source, F::R8G8B8A8Unorm, 8, 4, frame);
        expect_rgba8(out, 8, 4, 1, [&](std::uint32_t x, std::uint32_t y) {
            // Both blocks use the same index pattern, so x % 4 picks the texel inside either of
            // them.
            const auto i = index(x % 4, y);
            return x < 4 ? four[i] : three[i];
        });
    }
}

// BC4: two 8-bit endpoints and 3-bit indices. e0 > e1 interpolates six steps; otherwise four,
// with index 6 the minimum and 7 the maximum.
Bytes bc4_block(std::uint8_t e0, std::uint8_t e1, const std::array<std::uint8_t, 16>& indices) {
    // The block is 64 bits: two 8-bit endpoints and then sixteen 3-bit indices, with texel 0
    // lowest.
    Bits b(8);
    b.put(e0, 8).put(e1, 8);
    for (auto i : indices) b.put(i, 3);
    return b.bytes();
}

constexpr std::array<std::uint8_t, 16> kBc4Indices{0, 1, 0, 1, 1, 0, 1, 0, 6, 7, 6, 7, 0, 0, 1, 1};

TEST(GpuConvertFrame, DecodesBc4AndBc5UnsignedAndSigned) {
    // Unsigned: 200/40 with six steps between; 20/220 with 0 and 255 at indices 6 and 7.
    Bytes r = bc4_block(200, 40, kBc4Indices);
    // Indices 0 and 1 are the endpoints; indices 2 to 7 step from e0 to e1 as ((8 - i) x e0 + (i -
    // 1) x e1) / 7 in integer division. Example: index 6 is (400 + 200) / 7 = 85, and index 7 is
    // 440 / 7 = 62, where a decoder may round to 63. Tolerance 1 covers both.
    const auto eight = [](std::uint8_t i) {
        return i == 0 ? 200 : i == 1 ? 40 : ((8 - i) * 200 + (i - 1) * 40) / 7;
    };
    // kBc4Indices uses only 0, 1, 6 and 7, so these four cases cover every texel.
    const auto six = [](std::uint8_t i) { return i == 0 ? 20 : i == 1 ? 220 : i == 6 ? 0 : 255; };
    Bytes g = bc4_block(20, 220, kBc4Indices);
    {
        const Bytes out = convert_ok(F::Bc4Unorm, F::R8Unorm, 4, 4, r);
        ASSERT_EQ(out.size(), 16u);
        for (int i = 0; i < 16; ++i) EXPECT_NEAR(out[i], eight(kBc4Indices[i]), 1) << i;
    }
    {
        // BC5 is two BC4 blocks, red first and then green. The R8G8 result interleaves them texel
        // by texel.
        Bytes bc5 = r;
        append(bc5, g);
        const Bytes out = convert_ok(F::Bc5Unorm, F::R8G8Unorm, 4, 4, bc5);
        ASSERT_EQ(out.size(), 32u);
        for (int i = 0; i < 16; ++i) {
            EXPECT_NEAR(out[2 * i], eight(kBc4Indices[i]), 1) << i;
            EXPECT_NEAR(out[2 * i + 1], six(kBc4Indices[i]), 1) << i;
        }
    }
    // Signed: endpoints 100 and -100 (e0 > e1 as signed values).
    Bytes s = bc4_block(100, static_cast<std::uint8_t>(-100), kBc4Indices);
    {
        const Bytes out = convert_ok(F::Bc4Snorm, F::R8Snorm, 4, 4, s);
        ASSERT_EQ(out.size(), 16u);
        // Only the first eight texels are checked. Their indices are all 0 or 1, so each is an
        // endpoint exactly.
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(static_cast<std::int8_t>(out[i]), kBc4Indices[i] == 0 ? 100 : -100) << i;
    }
    {
        // Signed into unsigned: remapped by x * 0.5 + 0.5, alpha (1) too, blue (0) to the middle.
        Bytes bc5 = s;
        // Both halves come from the same block, so red and green are expected to be equal.
        append(bc5, s);
        const Bytes out = convert_ok(F::Bc5Snorm, F::R8G8B8A8Unorm, 4, 4, bc5);
        expect_rgba8(out, 4, 4, 1, [&](std::uint32_t x, std::uint32_t y) {
            const int i = kBc4Indices[y * 4 + x];
            // The same interpolation applies with signed endpoints. Example: index 6 is (200 -
            // 500) / 7, about -42.9.
            const double v = i == 0 ? 100 : i == 1 ? -100 : ((8 - i) * 100.0 - (i - 1) * 100.0) / 7;
            // Example: index 0 gives 100 / 127 x 0.5 + 0.5 = 0.894, and 0.894 x 255 = 227.9, which
            // rounds to 228.
            const int code = static_cast<int>(std::lround((v / 127 * 0.5 + 0.5) * 255));
            return std::array<int, 4>{code, code, 128, 255};
        });
    }
}

// BC6H mode 11: one region, 10-bit endpoints stored whole, 4-bit indices.
TEST(GpuConvertFrame, DecodesBc6hUnsignedToFloat) {
    const std::array<std::uint32_t, 3> e0{495, 462, 0}, e1{1023, 1, 300};
    const std::array<std::uint8_t, 16> indices{0, 15, 7, 15, 15, 0, 0,  3,
                                               8, 15, 0, 12, 1,  0, 15, 15};
    Bits b(16);
    // Mode 11 starts with the 5-bit code 00011. Three 10-bit values follow for e0 and three for
    // e1, in R, G, B order, then the indices. The first index is the anchor and keeps only 3 bits,
    // so 5 + 60 + 63 bits fill all 128.
    b.put(0x03, 5);
    for (auto v : e0) b.put(v, 10);
    for (auto v : e1) b.put(v, 10);
    for (int i = 0; i < 16; ++i) b.put(indices[i], i == 0 ? 3 : 4);

    // Turns an unsigned 10-bit endpoint into 16 bits. Zero and 1023 go to the two ends; any other
    // v becomes v x 64 + 32. Example: 495 becomes 31,712.
    const auto unquantize = [](std::uint32_t v) -> std::uint32_t {
        if (v == 0) return 0;
        if (v == 1023) return 0xFFFF;
        return ((v << 16) + 0x8000) >> 10;
    };
    // These are the 4-bit index weights, out of 64.
    constexpr std::array<std::uint32_t, 16> weights{0,  4,  9,  13, 17, 21, 26, 30,
                                                    34, 38, 43, 47, 51, 55, 60, 64};
    const Bytes out = convert_ok(F::Bc6hUf16, F::R32G32B32A32Float, 4, 4, b.bytes());
    ASSERT_EQ(out.size(), 16u * 16);
    const auto texels = as<float>(out);
    for (int i = 0; i < 16; ++i) {
        for (int c = 0; c < 3; ++c) {
            const std::uint32_t w = weights[indices[i]];
            // Example, texel 0 red: weight 0 keeps 31,712, and 31,712 x 31 >> 6 = 15,360 = 0x3C00,
            // which is 1.0. A channel at e1 = 1023 becomes 0xFFFF and then 0x7BFF, which is 65504,
            // the largest finite half.
            const std::uint32_t mixed =
                ((64 - w) * unquantize(e0[c]) + w * unquantize(e1[c]) + 32) >> 6;
            const float want = half_to_float(static_cast<std::uint16_t>((mixed * 31) >> 6));
            // Exact equality is used because every half value has an exact float.
            EXPECT_EQ(texels[i * 4 + c], want) << "texel " << i << " channel " << c;
        }
        // BC6H stores no alpha, and the result is expected to read 1.0.
        EXPECT_EQ(texels[i * 4 + 3], 1.0f);
    }
}

// BC7 mode 6: one subset, 7-bit RGBA endpoints with a shared low bit each, 4-bit indices.
struct Bc7Mode6 {
    // The block keeps one p-bit per endpoint, taken from red's low bit. For texel() to match the
    // decoder, all four channels of an endpoint must share that low bit. Every e0 used here is all
    // odd and every e1 all even.
    std::array<std::uint32_t, 4> e0, e1;  // 8-bit endpoints; the low bit is the p-bit
    std::array<std::uint8_t, 16> indices;

    Bytes block() const {
        Bits b(16);
        b.put(1u << 6, 7);
        // Endpoints are stored channel by channel, e0 before e1, with the low bit dropped.
        for (int c = 0; c < 4; ++c) b.put(e0[c] >> 1, 7).put(e1[c] >> 1, 7);
        b.put(e0[0] & 1u, 1).put(e1[0] & 1u, 1);
        for (int i = 0; i < 16; ++i) b.put(indices[i], i == 0 ? 3 : 4);
        return b.bytes();
    }
    // Mixes the 8-bit endpoints by index weight and adds 32 before the shift to round. Example:
    // index 15 has weight 64 and gives e1 exactly, and index 0 gives e0.
    std::array<int, 4> texel(int i) const {
        constexpr std::array<std::uint32_t, 16> weights{0,  4,  9,  13, 17, 21, 26, 30,
                                                        34, 38, 43, 47, 51, 55, 60, 64};
        const std::uint32_t w = weights[indices[i]];
        std::array<int, 4> out{};
        for (int c = 0; c < 4; ++c)
            out[c] = static_cast<int>(((64 - w) * e0[c] + w * e1[c] + 32) >> 6);
        return out;
    }
};

TEST(GpuConvertFrame, DecodesBc7AndBc7Srgb) {
    // Two blocks side by side in a 5 x 3 image: the second block's first column only.
    const Bc7Mode6 left{{21, 201, 101, 255},
                        {240, 10, 60, 128},
                        {0, 15, 8, 3, 15, 0, 5, 12, 1, 2, 15, 0, 9, 9, 14, 7}};
    // Only the right block's first column is visible, so only its indices at texels 0, 4, 8 and 12
    // matter.
    const Bc7Mode6 right{
        {3, 5, 7, 9}, {130, 250, 190, 90}, {6, 15, 0, 0, 0, 0, 0, 0, 11, 0, 0, 0, 15, 0, 0, 0}};
    // Two blocks side by side cover 8 x 4 texels. The 5 x 3 image reads the left block's top three
    // rows and the right block's column 0.
    Bytes frame = left.block();
    append(frame, right.block());
    const auto texel = [&](std::uint32_t x, std::uint32_t y) {
        // Column 0 of a block is texel y * 4 in block order.
        return x < 4 ? left.texel(static_cast<int>(y * 4 + x))
                     : right.texel(static_cast<int>(y * 4));
    };

    expect_rgba8(convert_ok(F::Bc7Unorm, F::R8G8B8A8Unorm, 5, 3, frame), 5, 3, 0, texel);
    // Typeless BC7 is expected to decode exactly like unorm.
    expect_rgba8(convert_ok(F::Bc7Typeless, F::R8G8B8A8Unorm, 5, 3, frame), 5, 3, 0, texel);
    // sRGB blocks decode to linear values; alpha is linear already.
    expect_rgba8(convert_ok(F::Bc7UnormSrgb, F::R8G8B8A8Unorm, 5, 3, frame), 5, 3, 1,
                 [&](std::uint32_t x, std::uint32_t y) {
                     // Only the colour channels go through the curve; alpha stays as decoded.
                     auto t = texel(x, y);
                     for (int c = 0; c < 3; ++c) t[c] = srgb_to_linear_code(t[c]);
                     return t;
                 });
    // ...and keep their codes when written to an sRGB target.
    expect_rgba8(convert_ok(F::Bc7UnormSrgb, F::R8G8B8A8UnormSrgb, 5, 3, frame), 5, 3, 1, texel);
}

TEST(GpuConvertFrame, ConvertsBetweenSrgbAndLinear) {
    // Each pixel is grey, with alpha equal to its code. Because R, G and B match, the BGRA cases
    // need no reorder in the expected values.
    const std::array<int, 4> codes{0, 64, 128, 250};
    Bytes in;
    for (int c : codes)
        in.insert(in.end(), {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c),
                             static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c)});
    struct Case {
        F source, target;
        int (*colour)(int);
    };
    const Case cases[] = {
        {F::R8G8B8A8UnormSrgb, F::R8G8B8A8Unorm, srgb_to_linear_code},
        {F::B8G8R8A8UnormSrgb, F::R8G8B8A8Unorm, srgb_to_linear_code},
        {F::R8G8B8A8Unorm, F::R8G8B8A8UnormSrgb, linear_to_srgb_code},
        {F::R8G8B8A8Unorm, F::B8G8R8A8UnormSrgb, linear_to_srgb_code},
    };
    for (const Case& c : cases) {
        // Packs both format numbers into one traced integer, with the source in the thousands.
        SCOPED_TRACE(format_number(c.source) * 1000 + format_number(c.target));
        const Bytes out = convert_ok(c.source, c.target, 4, 1, in);
        expect_rgba8(out, 4, 1, 1, [&](std::uint32_t x, std::uint32_t) {
            const int v = c.colour(codes[x]);
            // Alpha is expected to stay at the input code on both sRGB sides.
            return std::array<int, 4>{v, v, v, codes[x]};
        });
    }
}

TEST(GpuConvertFrame, RemapsBetweenUnsignedAndSignedRanges) {
    // unorm -> snorm: x * 2 - 1 on every channel, alpha included; and back by x * 0.5 + 0.5.
    const Bytes unorm{0, 255, 128, 255};
    // Example for blue: 128 / 255 x 2 - 1 = 0.0039, and 0.0039 x 127 = 0.5, so either 0 or 1
    // passes.
    const Bytes to_snorm = convert_ok(F::R8G8B8A8Unorm, F::R8G8B8A8Snorm, 1, 1, unorm);
    ASSERT_EQ(to_snorm.size(), 4u);
    EXPECT_EQ(static_cast<std::int8_t>(to_snorm[0]), -127);
    EXPECT_EQ(static_cast<std::int8_t>(to_snorm[1]), 127);
    EXPECT_NEAR(static_cast<std::int8_t>(to_snorm[2]), 0, 1);
    EXPECT_EQ(static_cast<std::int8_t>(to_snorm[3]), 127);

    const Bytes snorm{0x81, 0x7F, 0x00, 0x80};  // -127, 127, 0, -128 (clamps to -1)
    const Bytes to_unorm = convert_ok(F::R8G8B8A8Snorm, F::R8G8B8A8Unorm, 1, 1, snorm);
    ASSERT_EQ(to_unorm.size(), 4u);
    EXPECT_EQ(to_unorm[0], 0);
    EXPECT_EQ(to_unorm[1], 255);
    EXPECT_NEAR(to_unorm[2], 128, 1);
    // Alpha 0x80 is -128, which clamps to -1 and remaps to 0.
    EXPECT_EQ(to_unorm[3], 0);

    // Same class on both sides: no remap.
    const Bytes kept = convert_ok(F::R8G8B8A8Snorm, F::R16G16B16A16Snorm, 1, 1, snorm);
    const auto kept16 = as<std::int16_t>(kept);
    ASSERT_EQ(kept16.size(), 4u);
    // -127 is -1.0, and -1.0 in 16-bit snorm is -32767 rather than a copied -127.
    EXPECT_EQ(kept16[0], -32767);
    EXPECT_EQ(kept16[1], 32767);
    EXPECT_EQ(kept16[2], 0);
}

TEST(GpuConvertFrame, ConvertsFloatAndPackedFormats) {
    // These helpers lay values out in host byte order through memcpy.
    const auto f32 = [](std::initializer_list<float> values) {
        Bytes b(values.size() * 4);
        std::memcpy(b.data(), std::data(values), b.size());
        return b;
    };
    const auto u32 = [](std::uint32_t v) {
        Bytes b(4);
        std::memcpy(b.data(), &v, 4);
        return b;
    };
    const auto u16s = [](std::initializer_list<std::uint16_t> values) {
        Bytes b(values.size() * 2);
        std::memcpy(b.data(), std::data(values), b.size());
        return b;
    };
    struct Case {
        const char* name;
        F source;
        Bytes in;
        std::array<float, 4> want;  // as rgba32float
    };
    // In half bits, 0xC100 is sign, exponent 16 and mantissa 0x100, which is -1.25 x 2 = -2.5;
    // 0x0400 is the smallest normal, 2^-14. In the packed 11-bit fields, 1.0 is 15 << 6 = 0x3C0
    // and 2.0 is 16 << 6. In the 10-bit blue field, 0.5 is 14 << 5. The shared exponent 16 scales
    // the mantissas by 2^(16 - 15 - 9) = 1/256. For depth, 13107 / 65535 = 0.2. Blue and alpha
    // missing from R32G32 read as 0 and 1.
    const Case cases[] = {
        {"half",
         F::R16G16B16A16Float,
         u16s({0x3C00, 0xC100, 0x7BFF, 0x0400}),
         {1.0f, -2.5f, 65504.0f, 6.103515625e-05f}},
        {"float pair", F::R32G32Float, f32({-3.25f, 1e6f}), {-3.25f, 1e6f, 0.0f, 1.0f}},
        // 11/11/10-bit floats, red in the low bits: 1.0, 2.0, 0.5.
        {"r11g11b10",
         F::R11G11B10Float,
         u32(0x3C0u | (0x400u << 11) | (0x1C0u << 22)),
         {1.0f, 2.0f, 0.5f, 1.0f}},
        // Shared exponent 16: mantissas 256, 128, 64 are 1.0, 0.5, 0.25.
        {"r9g9b9e5",
         F::R9G9B9E5SharedExp,
         u32(256u | (128u << 9) | (64u << 18) | (16u << 27)),
         {1.0f, 0.5f, 0.25f, 1.0f}},
        {"r10g10b10a2",
         F::R10G10B10A2Unorm,
         u32(1023u | (0u << 10) | (341u << 20) | (3u << 30)),
         {1.0f, 0.0f, 341.0f / 1023.0f, 1.0f}},
        {"depth16", F::D16Unorm, u16s({13107}), {0.2f, 0.0f, 0.0f, 1.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto out = as<float>(convert_ok(c.source, F::R32G32B32A32Float, 1, 1, c.in));
        ASSERT_EQ(out.size(), 4u);
        // The tolerance is relative, so a wanted 0 must match exactly.
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(out[i], c.want[i], 1e-6f * std::abs(c.want[i])) << i;
    }

    // Into normalised targets values are clamped; into half they are rounded.
    const Bytes wide = f32({-1.0f, 2.0f, 0.5f, 1.0f});
    // -1 clamps to 0 and 2 clamps to 255. 0.5 is 127.5, so 128 is accepted within 1.
    expect_rgba8(convert_ok(F::R32G32B32A32Float, F::R8G8B8A8Unorm, 1, 1, wide), 1, 1, 1,
                 [](auto, auto) {
                     return std::array<int, 4>{0, 255, 128, 255};
                 });
    const auto half = as<std::uint16_t>(convert_ok(F::R32Float, F::R16Float, 1, 1, f32({0.5f})));
    ASSERT_EQ(half.size(), 1u);
    // 0x3800 is 0.5 as a half.
    EXPECT_EQ(half[0], 0x3800);
}

TEST(GpuConvertFrame, RefusesWhatTheDeviceCannotDo) {
    // Each frame is cut from this zeroed buffer to the case's frame_bytes.
    const Bytes plenty(4096, 0);
    struct Case {
        const char* name;
        F source, target;
        std::uint32_t width, height;
        std::size_t frame_bytes;
        ImageError want;
    };
    auto gpu = gpu_converter_instance();
    ASSERT_TRUE(gpu) << describe(gpu.error());
    // This is one past the device's own limit. Vulkan requires at least 4096 here, so the
    // 4096-byte frame is also too short. The case still expects InvalidDimensions, so sizes must
    // be checked before the frame length.
    const std::uint32_t too_wide = (*gpu)->limits.maxImageDimension2D + 1;
    // An integer source, and a typeless one read as an integer, name the target in the error. A
    // BC7 image of 8 x 4 needs two 16-byte blocks, 32 bytes, so 31 is one short.
    const Case cases[] = {
        {"integer source", F::R8G8B8A8Uint, F::R8G8B8A8Unorm, 2, 2, 16,
         image_error::UnsupportedFormat{F::R8G8B8A8Unorm}},
        {"typeless read as integer", F::R32Typeless, F::R32Float, 2, 2, 16,
         image_error::UnsupportedFormat{F::R32Float}},
        {"depth with stencil", F::D24UnormS8Uint, F::R8G8B8A8Unorm, 2, 2, 16,
         image_error::UnsupportedFormat{F::R8G8B8A8Unorm}},
        {"integer target", F::R8G8B8A8Unorm, F::R8G8B8A8Uint, 2, 2, 16,
         image_error::UnsupportedFormat{F::R8G8B8A8Uint}},
        {"block target", F::R8G8B8A8Unorm, F::Bc1Unorm, 4, 4, 64,
         image_error::UnsupportedFormat{F::Bc1Unorm}},
        {"depth target", F::R8G8B8A8Unorm, F::D32Float, 2, 2, 16,
         image_error::UnsupportedFormat{F::D32Float}},
        {"target without texture format", F::R8G8B8A8Unorm, F::A8R8G8B8, 2, 2, 16,
         image_error::UnsupportedFormat{F::A8R8G8B8}},
        {"source without texture format", F::R10G10B10A2Uint, F::R8G8B8A8Unorm, 2, 2, 16,
         image_error::UnsupportedFormat{F::R10G10B10A2Uint}},
        {"zero width", F::R8G8B8A8Unorm, F::R16G16B16A16Float, 0, 4, 16,
         image_error::InvalidDimensions{0, 4}},
        {"wider than the device", F::R8Unorm, F::R8G8B8A8Unorm, too_wide, 1, 4096,
         image_error::InvalidDimensions{too_wide, 1}},
        {"frame shorter than its top level", F::Bc7Unorm, F::R8G8B8A8Unorm, 8, 4, 31,
         image_error::NotEnoughData{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes frame(plenty.begin(),
                          plenty.begin() + static_cast<std::ptrdiff_t>(c.frame_bytes));
        auto result = convert(c.source, c.target, c.width, c.height, frame);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.want) << describe(result.error());
    }
}

TEST(GpuConvertFrame, ThreadsShareTheQueue) {
    // Conversions to several targets at once from several threads, each checked whole.
    constexpr int kThreads = 6, kRounds = 8;
    // Odd sides, 37 x 19, give 2,812 bytes.
    constexpr std::uint32_t w = 37, h = 19;
    Bytes in(w * h * 4);
    // The pattern i * 7 + i / 5 is truncated to a byte, so neighbouring bytes differ.
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<std::uint8_t>(i * 7 + i / 5);
    // Each thread writes only its own counter, and the main thread reads them only after join.
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int r = 0; r < kRounds; ++r) {
                // (t + r) % 2 switches the target every round and splits the threads between both
                // targets in any round, so both kinds of conversion run at once.
                const bool wide = (t + r) % 2 == 0;
                auto out = convert(F::R8G8B8A8Unorm, wide ? F::R16G16B16A16Unorm : F::B8G8R8A8Unorm,
                                   w, h, in);
                if (!out) {
                    ++failures[t];
                    continue;
                }
                const auto out16 = as<std::uint16_t>(*out);
                for (std::size_t i = 0; i < in.size(); ++i) {
                    const std::size_t pixel = i / 4, c = i % 4;
                    // In BGRA, input channel c of R, G or B sits at 2 - c and alpha stays at 3.
                    // For the 16-bit target, value i must equal input byte i x 257.
                    const std::uint32_t got =
                        wide ? out16[i] : (*out)[pixel * 4 + (c == 3 ? 3 : 2 - c)];
                    if (got != (wide ? in[i] * 257u : in[i])) {
                        ++failures[t];
                        // A bad round counts once, because the check stops at the first byte that
                        // differs.
                        break;
                    }
                }
            }
        });
    }
    for (auto& t : threads) t.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

TEST(GpuImageConvert, Bc7ImageBecomesOneLevelOfRgba8PerFrame) {
    auto made = image_new(F::Bc7Unorm, 8, 8, 4);
    ASSERT_TRUE(made);
    Image image = std::move(made).value();
    const Bc7Mode6 block{{21, 201, 101, 255},
                         {240, 10, 60, 128},
                         {0, 15, 8, 3, 15, 0, 5, 12, 1, 2, 15, 0, 9, 9, 14, 7}};
    for (int f = 0; f < 2; ++f) {
        auto frame = image_create_frame(image);
        ASSERT_TRUE(frame);
        // Every whole 16-byte block of each frame, all levels included, gets the same mode 6
        // block.
        for (std::size_t at = 0; at + 16 <= (*frame)->data.size(); at += 16)
            std::memcpy((*frame)->data.data() + at, block.block().data(), 16);
    }
    auto converted = image_convert(image, F::R8G8B8A8Unorm);
    ASSERT_TRUE(converted) << describe(converted.error());
    // The conversion relabels the image in place, drops it to one level, and leaves each frame as
    // 8 x 8 RGBA8.
    EXPECT_EQ(image.format, F::R8G8B8A8Unorm);
    EXPECT_EQ(image.mip_count, 1u);
    ASSERT_EQ(image.frames.size(), 2u);
    for (const auto& frame : image.frames) {
        expect_rgba8(frame.data, 8, 8, 0, [&](std::uint32_t x, std::uint32_t y) {
            // The four 8 x 8 quadrants all repeat the block, so the texel's place inside its own 4
            // x 4 block picks the expected colour.
            return block.texel(static_cast<int>((y % 4) * 4 + x % 4));
        });
    }
}

// Runs in a fresh process (the instance is made once per process) that sees no Vulkan driver.
TEST(GpuImageConvert, MissingGpuFailsTheConversionNotTheProgram) {
    // The threadsafe style runs the death test by re-executing the test binary, so the child
    // starts without any instance the parent made. The setenv calls then point the Vulkan loader
    // at a driver manifest that does not exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Exit codes 2, 3 and 4 mark a setup failure, a wrong error and a changed image. Only 0
    // passes.
    EXPECT_EXIT(
        {
            ::setenv("VK_ICD_FILENAMES", "/nonexistent/kestrune_icd.json", 1);
            ::setenv("VK_DRIVER_FILES", "/nonexistent/kestrune_icd.json", 1);
            auto made = image_new(F::Bc7Unorm, 4, 4, 1);
            if (!made || !image_create_frame(*made)) std::exit(2);
            Image image = std::move(made).value();
            const Bytes before = image.frames[0].data;
            for (int attempt = 0; attempt < 2; ++attempt) {  // a failed creation is tried again
                auto converted = image_convert(image, F::R8G8B8A8Unorm);
                const auto* io =
                    converted ? nullptr : std::get_if<image_error::Io>(&converted.error());
                // Each attempt must fail with an Io error of kind Unsupported, and must leave both
                // the format and the frame's bytes as they were.
                if (io == nullptr || io->error.kind != IoErrorKind::Unsupported) std::exit(3);
                if (image.format != F::Bc7Unorm || image.frames[0].data != before) std::exit(4);
            }
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace mirrel::texture
