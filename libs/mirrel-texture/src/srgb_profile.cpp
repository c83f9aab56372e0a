// The sRGB IEC61966-2.1 display profile, built from its published layout: an ICC version 2
// monitor profile with RGB colorants, a 1024-entry tone curve shared by the three channels and
// the IEC viewing-condition tags. 3144 bytes.
#include "mirrel/texture/image_save.hpp"

#include <cmath>
#include <string_view>
#include <vector>

namespace mirrel::texture {
namespace {

class IccBuilder {
public:
    void u8(std::uint8_t v) { bytes.push_back(v); }
    void u16(std::uint16_t v) {
        u8(static_cast<std::uint8_t>(v >> 8));
        u8(static_cast<std::uint8_t>(v));
    }
    void u32(std::uint32_t v) {
        u16(static_cast<std::uint16_t>(v >> 16));
        u16(static_cast<std::uint16_t>(v));
    }
    void sig(std::string_view s) {
        for (char c : s) u8(static_cast<std::uint8_t>(c));
    }
    void zeros(std::size_t n) { bytes.insert(bytes.end(), n, 0); }
    void pad4() {
        while (bytes.size() % 4 != 0) u8(0);
    }
    // s15Fixed16 values are given as their raw 32-bit codes, as the standard profile holds them.
    void xyz(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
        u32(x);
        u32(y);
        u32(z);
    }
    void xyz_tag(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
        sig("XYZ ");
        zeros(4);
        xyz(x, y, z);
    }
    // textDescriptionType: ASCII text, no Unicode, an empty ScriptCode block.
    void desc_tag(std::string_view text) {
        sig("desc");
        zeros(4);
        u32(static_cast<std::uint32_t>(text.size() + 1));
        sig(text);
        u8(0);
        u32(0);     // Unicode language
        u32(0);     // Unicode count
        u16(0);     // ScriptCode code
        u8(0);      // ScriptCode count
        zeros(67);  // ScriptCode text
    }

    std::vector<std::uint8_t> bytes;
};

struct TagEntry {
    std::string_view signature;
    std::uint32_t offset;
    std::uint32_t size;
};

double srgb_to_linear(double v) {
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

std::vector<std::uint8_t> build_profile() {
    constexpr std::uint32_t kSize = 3144;
    constexpr std::uint32_t kCurveEntries = 1024;
    // Tag data follows the header (128), the tag count (4) and 17 entries of 12 bytes.
    const TagEntry tags[] = {
        {"cprt", 336, 51},  {"desc", 388, 108}, {"wtpt", 496, 20},  {"bkpt", 516, 20},
        {"rXYZ", 536, 20},  {"gXYZ", 556, 20},  {"bXYZ", 576, 20},  {"dmnd", 596, 112},
        {"dmdd", 708, 136}, {"vued", 844, 134}, {"view", 980, 36},  {"lumi", 1016, 20},
        {"meas", 1036, 36}, {"tech", 1072, 12}, {"rTRC", 1084, 2060}, {"gTRC", 1084, 2060},
        {"bTRC", 1084, 2060},
    };

    IccBuilder b;
    b.bytes.reserve(kSize);
    // Header.
    b.u32(kSize);
    b.sig("Lino");
    b.u32(0x02100000);  // version 2.1
    b.sig("mntr");
    b.sig("RGB ");
    b.sig("XYZ ");
    for (int v : {1998, 2, 9, 6, 49, 0}) b.u16(static_cast<std::uint16_t>(v));  // creation date
    b.sig("acsp");
    b.sig("MSFT");
    b.u32(0);  // flags
    b.sig("IEC ");
    b.sig("sRGB");
    b.zeros(8);  // device attributes
    b.u32(0);    // perceptual intent
    b.xyz(0x0000F6D6, 0x00010000, 0x0000D32D);  // D50
    b.sig("HP  ");
    b.zeros(16 + 28);  // profile id, reserved

    b.u32(static_cast<std::uint32_t>(std::size(tags)));
    for (const auto& t : tags) {
        b.sig(t.signature);
        b.u32(t.offset);
        b.u32(t.size);
    }

    b.sig("text");
    b.zeros(4);
    b.sig("Copyright (c) 1998 Hewlett-Packard Company");
    b.u8(0);
    b.pad4();
    b.desc_tag("sRGB IEC61966-2.1");
    b.xyz_tag(0x0000F351, 0x00010000, 0x000116CC);  // media white: D65
    b.xyz_tag(0, 0, 0);                             // media black
    b.xyz_tag(0x00006FA2, 0x000038F5, 0x00000390);  // red colorant (D50-adapted)
    b.xyz_tag(0x00006299, 0x0000B785, 0x000018DA);  // green
    b.xyz_tag(0x000024A0, 0x00000F84, 0x0000B6CF);  // blue
    b.desc_tag("IEC http://www.iec.ch");
    b.desc_tag("IEC 61966-2.1 Default RGB colour space - sRGB");
    b.desc_tag("Reference Viewing Condition in IEC61966-2.1");
    b.pad4();
    b.sig("view");
    b.zeros(4);
    b.xyz(0x0013A4FE, 0x00145F2E, 0x0010CF14);  // illuminant
    b.xyz(0x0003EDCC, 0x0004130B, 0x00035C9E);  // surround
    b.u32(1);                                   // illuminant type D50
    b.xyz_tag(0x004C0956, 0x00500000, 0x00571FE7);  // luminance, cd/m2
    b.sig("meas");
    b.zeros(4);
    b.u32(1);       // CIE 1931 standard observer
    b.xyz(0, 0, 0);  // backing
    b.u32(0);       // geometry unknown
    b.u32(0x028F);  // flare 1 %
    b.u32(2);       // illuminant D65
    b.sig("sig ");
    b.zeros(4);
    b.sig("CRT ");
    b.sig("curv");
    b.zeros(4);
    b.u32(kCurveEntries);
    for (std::uint32_t i = 0; i < kCurveEntries; ++i) {
        const double linear = srgb_to_linear(double(i) / (kCurveEntries - 1));
        b.u16(static_cast<std::uint16_t>(std::lround(linear * 65535.0)));
    }
    return std::move(b.bytes);
}

}  // namespace

std::span<const std::uint8_t> srgb_icc_profile() {
    static const std::vector<std::uint8_t> profile = build_profile();
    return profile;
}

}  // namespace mirrel::texture
