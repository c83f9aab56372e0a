// Writes the program's icon font, a small TrueType font of the family "mirrel", as a C++ source
// file holding its bytes. The glyphs are plain polygons on a 1000-unit em:
//   U+E801 pop out, U+E802 close, U+F0F6 text page, U+F1B2 cube, U+F1C9 binary page, U+F1CB
//   sort ascending, U+F1CC sort descending.
// The glyphs are listed in ascending code order, as the character map's segments need.
// Usage: icon_font_gen <output.cpp> [<output.ttf>]

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Point {
    int x;
    int y;
};

// A closed polygon. Outer contours run clockwise (y up), holes counter-clockwise, as TrueType's
// non-zero fill expects.
using Contour = std::vector<Point>;

struct Glyph {
    std::uint32_t code;  // 0 for .notdef
    std::vector<Contour> contours;
};

constexpr int kUnitsPerEm = 1000;
constexpr int kAscender = 800;
constexpr int kDescender = -200;
constexpr int kAdvance = 1000;

Contour rect_cw(int x0, int y0, int x1, int y1) { return {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}}; }
Contour rect_ccw(int x0, int y0, int x1, int y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }

// A page with a folded corner: outline as an outer contour and an inner hole.
void add_page(std::vector<Contour>& contours) {
    contours.push_back({{150, -100}, {150, 780}, {620, 780}, {850, 550}, {850, -100}});
    contours.push_back({{220, -30}, {780, -30}, {780, 500}, {570, 500}, {570, 710}, {220, 710}});
}

std::vector<Glyph> make_glyphs() {
    std::vector<Glyph> glyphs;

    Glyph notdef{0, {}};
    notdef.contours.push_back(rect_cw(100, 0, 900, 700));
    notdef.contours.push_back(rect_ccw(180, 80, 820, 620));
    glyphs.push_back(notdef);

    // A window frame with an arrow leaving it towards the top right.
    Glyph pop_out{0xE801, {}};
    pop_out.contours.push_back(rect_cw(100, -50, 650, 500));
    pop_out.contours.push_back(rect_ccw(170, 20, 580, 430));
    pop_out.contours.push_back({{335, 305}, {755, 725}, {805, 675}, {385, 255}});  // shaft
    pop_out.contours.push_back({{520, 750}, {900, 750}, {900, 370}});              // head
    glyphs.push_back(pop_out);

    // Two crossed bars.
    Glyph close{0xE802, {}};
    close.contours.push_back({{115, 85}, {815, 785}, {885, 715}, {185, 15}});
    close.contours.push_back({{185, 785}, {885, 85}, {815, 15}, {115, 715}});
    glyphs.push_back(close);

    Glyph text{0xF0F6, {}};
    add_page(text.contours);
    for (int i = 0; i < 4; ++i) {
        const int y = 380 - i * 120;
        text.contours.push_back(rect_cw(300, y, 700, y + 50));
    }
    glyphs.push_back(text);

    // Three faces of a cube seen from above, with a gap between them.
    Glyph cube{0xF1B2, {}};
    cube.contours.push_back({{500, 440}, {140, 600}, {500, 760}, {860, 600}});    // top
    cube.contours.push_back({{120, 540}, {460, 390}, {460, -80}, {120, 70}});      // left
    cube.contours.push_back({{540, 390}, {880, 540}, {880, 70}, {540, -80}});      // right
    glyphs.push_back(cube);

    Glyph binary{0xF1C9, {}};
    add_page(binary.contours);
    // "<" and ">" chevrons inside the page.
    binary.contours.push_back({{270, 230}, {440, 400}, {480, 360}, {350, 230}, {480, 100}, {440, 60}});
    binary.contours.push_back({{730, 230}, {560, 60}, {520, 100}, {650, 230}, {520, 360}, {560, 400}});
    glyphs.push_back(binary);

    Glyph up{0xF1CB, {}};
    up.contours.push_back({{150, 100}, {500, 650}, {850, 100}});
    glyphs.push_back(up);

    Glyph down{0xF1CC, {}};
    down.contours.push_back({{150, 650}, {850, 650}, {500, 100}});
    glyphs.push_back(down);

    return glyphs;
}

class Bytes {
public:
    void u8(std::uint32_t v) { data_.push_back(static_cast<std::uint8_t>(v)); }
    void u16(std::uint32_t v) {
        u8(v >> 8);
        u8(v);
    }
    void i16(int v) { u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(v))); }
    void u32(std::uint32_t v) {
        u16(v >> 16);
        u16(v & 0xffff);
    }
    void tag(std::string_view t) {
        for (char c : t) u8(static_cast<std::uint8_t>(c));
    }
    void append(const std::vector<std::uint8_t>& other) { data_.insert(data_.end(), other.begin(), other.end()); }
    void pad4() {
        while (data_.size() % 4 != 0) u8(0);
    }
    void put_u32_at(std::size_t offset, std::uint32_t v) {
        data_[offset] = static_cast<std::uint8_t>(v >> 24);
        data_[offset + 1] = static_cast<std::uint8_t>(v >> 16);
        data_[offset + 2] = static_cast<std::uint8_t>(v >> 8);
        data_[offset + 3] = static_cast<std::uint8_t>(v);
    }
    std::size_t size() const { return data_.size(); }
    const std::vector<std::uint8_t>& data() const { return data_; }

private:
    std::vector<std::uint8_t> data_;
};

std::uint32_t checksum(const std::vector<std::uint8_t>& bytes) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        std::uint32_t word = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            word = (word << 8) | (i + k < bytes.size() ? bytes[i + k] : 0u);
        }
        sum += word;
    }
    return sum;
}

struct Bounds {
    int x_min = 0;
    int y_min = 0;
    int x_max = 0;
    int y_max = 0;
};

Bounds glyph_bounds(const Glyph& glyph) {
    Bounds b{32767, 32767, -32768, -32768};
    bool any = false;
    for (const auto& contour : glyph.contours) {
        for (const auto& p : contour) {
            b.x_min = std::min(b.x_min, p.x);
            b.y_min = std::min(b.y_min, p.y);
            b.x_max = std::max(b.x_max, p.x);
            b.y_max = std::max(b.y_max, p.y);
            any = true;
        }
    }
    return any ? b : Bounds{};
}

std::vector<std::uint8_t> glyph_data(const Glyph& glyph) {
    Bytes out;
    if (glyph.contours.empty()) return {};
    const Bounds b = glyph_bounds(glyph);
    out.i16(static_cast<int>(glyph.contours.size()));
    out.i16(b.x_min);
    out.i16(b.y_min);
    out.i16(b.x_max);
    out.i16(b.y_max);
    int end = -1;
    for (const auto& contour : glyph.contours) {
        end += static_cast<int>(contour.size());
        out.u16(static_cast<std::uint32_t>(end));
    }
    out.u16(0);  // no instructions
    std::vector<Point> points;
    for (const auto& contour : glyph.contours) points.insert(points.end(), contour.begin(), contour.end());
    for (std::size_t i = 0; i < points.size(); ++i) out.u8(0x01);  // on curve, 16-bit deltas
    int last = 0;
    for (const auto& p : points) {
        out.i16(p.x - last);
        last = p.x;
    }
    last = 0;
    for (const auto& p : points) {
        out.i16(p.y - last);
        last = p.y;
    }
    out.pad4();
    return out.data();
}

std::vector<std::uint8_t> utf16be(std::string_view ascii) {
    std::vector<std::uint8_t> out;
    for (char c : ascii) {
        out.push_back(0);
        out.push_back(static_cast<std::uint8_t>(c));
    }
    return out;
}

struct Table {
    std::string tag;
    std::vector<std::uint8_t> data;
};

std::vector<std::uint8_t> build_font() {
    const std::vector<Glyph> glyphs = make_glyphs();
    const auto num_glyphs = static_cast<std::uint32_t>(glyphs.size());

    Bounds all{32767, 32767, -32768, -32768};
    std::size_t max_points = 0;
    std::size_t max_contours = 0;
    Bytes glyf;
    Bytes loca;
    for (const auto& glyph : glyphs) {
        loca.u32(static_cast<std::uint32_t>(glyf.size()));
        glyf.append(glyph_data(glyph));
        const Bounds b = glyph_bounds(glyph);
        all.x_min = std::min(all.x_min, b.x_min);
        all.y_min = std::min(all.y_min, b.y_min);
        all.x_max = std::max(all.x_max, b.x_max);
        all.y_max = std::max(all.y_max, b.y_max);
        std::size_t points = 0;
        for (const auto& c : glyph.contours) points += c.size();
        max_points = std::max(max_points, points);
        max_contours = std::max(max_contours, glyph.contours.size());
    }
    loca.u32(static_cast<std::uint32_t>(glyf.size()));

    Bytes head;
    head.u32(0x00010000);
    head.u32(0x00010000);  // font revision 1.0
    head.u32(0);           // checksum adjustment, filled in last
    head.u32(0x5F0F3CF5);
    head.u16(0x000B);  // baseline at y 0, integer scaling, lsb at x 0
    head.u16(kUnitsPerEm);
    for (int i = 0; i < 4; ++i) head.u32(0);  // created and modified
    head.i16(all.x_min);
    head.i16(all.y_min);
    head.i16(all.x_max);
    head.i16(all.y_max);
    head.u16(0);  // mac style
    head.u16(8);  // smallest readable size
    head.i16(2);
    head.i16(1);  // long loca offsets
    head.i16(0);

    int min_rsb = 32767;
    for (const auto& glyph : glyphs) {
        const Bounds b = glyph_bounds(glyph);
        min_rsb = std::min(min_rsb, kAdvance - b.x_max);
    }
    Bytes hhea;
    hhea.u32(0x00010000);
    hhea.i16(kAscender);
    hhea.i16(kDescender);
    hhea.i16(0);
    hhea.u16(kAdvance);
    hhea.i16(all.x_min);
    hhea.i16(min_rsb);
    hhea.i16(all.x_max);
    hhea.i16(1);
    hhea.i16(0);
    hhea.i16(0);
    for (int i = 0; i < 4; ++i) hhea.i16(0);
    hhea.i16(0);
    hhea.u16(num_glyphs);

    Bytes hmtx;
    for (const auto& glyph : glyphs) {
        hmtx.u16(kAdvance);
        hmtx.i16(glyph_bounds(glyph).x_min);
    }

    Bytes maxp;
    maxp.u32(0x00010000);
    maxp.u16(num_glyphs);
    maxp.u16(static_cast<std::uint32_t>(max_points));
    maxp.u16(static_cast<std::uint32_t>(max_contours));
    maxp.u16(0);
    maxp.u16(0);
    maxp.u16(2);
    for (int i = 0; i < 8; ++i) maxp.u16(0);

    // cmap: one format 4 subtable, referenced for Unicode and for Windows BMP.
    std::vector<std::uint32_t> codes;
    for (std::uint32_t id = 1; id < num_glyphs; ++id) codes.push_back(glyphs[id].code);
    Bytes sub;
    const auto seg_count = static_cast<std::uint32_t>(codes.size() + 1);
    std::uint32_t search = 1;
    std::uint32_t selector = 0;
    while (search * 2 <= seg_count) {
        search *= 2;
        ++selector;
    }
    sub.u16(4);
    sub.u16(16 + 8 * seg_count);
    sub.u16(0);
    sub.u16(seg_count * 2);
    sub.u16(search * 2);
    sub.u16(selector);
    sub.u16(seg_count * 2 - search * 2);
    for (std::uint32_t code : codes) sub.u16(code);  // end codes
    sub.u16(0xFFFF);
    sub.u16(0);
    for (std::uint32_t code : codes) sub.u16(code);  // start codes
    sub.u16(0xFFFF);
    for (std::uint32_t i = 0; i < codes.size(); ++i) sub.u16((i + 1 - codes[i]) & 0xFFFF);  // deltas
    sub.u16(1);
    for (std::uint32_t i = 0; i < seg_count; ++i) sub.u16(0);  // range offsets
    Bytes cmap;
    cmap.u16(0);
    cmap.u16(2);
    cmap.u16(0);
    cmap.u16(3);
    cmap.u32(20);
    cmap.u16(3);
    cmap.u16(1);
    cmap.u32(20);
    cmap.append(sub.data());

    const std::array<std::pair<std::uint32_t, std::string_view>, 6> names{{
        {1, "mirrel"},
        {2, "Regular"},
        {3, "mirrel icons 1.0"},
        {4, "mirrel"},
        {5, "Version 1.0"},
        {6, "mirrel"},
    }};
    Bytes name;
    Bytes strings;
    name.u16(0);
    name.u16(static_cast<std::uint32_t>(names.size()));
    name.u16(static_cast<std::uint32_t>(6 + 12 * names.size()));
    for (const auto& [id, text] : names) {
        const auto encoded = utf16be(text);
        name.u16(3);
        name.u16(1);
        name.u16(0x0409);
        name.u16(id);
        name.u16(static_cast<std::uint32_t>(encoded.size()));
        name.u16(static_cast<std::uint32_t>(strings.size()));
        strings.append(encoded);
    }
    name.append(strings.data());

    Bytes os2;
    os2.u16(4);
    os2.i16(kAdvance);  // average width
    os2.u16(400);
    os2.u16(5);
    os2.u16(0);  // installable
    for (int v : {650, 600, 0, 75, 650, 600, 0, 350, 50, 250}) os2.i16(v);
    os2.i16(0);
    for (int i = 0; i < 10; ++i) os2.u8(0);  // panose
    os2.u32(0);
    os2.u32(1u << 28);  // private use area
    os2.u32(0);
    os2.u32(0);
    os2.tag("MRRL");
    os2.u16(0x0040);  // regular
    os2.u16(*std::min_element(codes.begin(), codes.end()));
    os2.u16(*std::max_element(codes.begin(), codes.end()));
    os2.i16(kAscender);
    os2.i16(kDescender);
    os2.i16(0);
    os2.u16(kAscender);
    os2.u16(-kDescender);
    os2.u32(1);  // Latin 1 code page
    os2.u32(0);
    os2.i16(500);
    os2.i16(700);
    os2.u16(0);
    os2.u16(0x20);
    os2.u16(0);

    Bytes post;
    post.u32(0x00030000);
    post.u32(0);
    post.i16(-100);
    post.i16(50);
    for (int i = 0; i < 5; ++i) post.u32(0);

    std::vector<Table> tables{
        {"OS/2", os2.data()}, {"cmap", cmap.data()}, {"glyf", glyf.data()}, {"head", head.data()},
        {"hhea", hhea.data()}, {"hmtx", hmtx.data()}, {"loca", loca.data()}, {"maxp", maxp.data()},
        {"name", name.data()}, {"post", post.data()},
    };

    Bytes font;
    const auto num_tables = static_cast<std::uint32_t>(tables.size());
    std::uint32_t range = 1;
    std::uint32_t log = 0;
    while (range * 2 <= num_tables) {
        range *= 2;
        ++log;
    }
    font.u32(0x00010000);
    font.u16(num_tables);
    font.u16(range * 16);
    font.u16(log);
    font.u16(num_tables * 16 - range * 16);
    std::size_t offset = 12 + 16 * tables.size();
    std::size_t head_offset = 0;
    for (const auto& table : tables) {
        font.tag(table.tag);
        font.u32(checksum(table.data));
        font.u32(static_cast<std::uint32_t>(offset));
        font.u32(static_cast<std::uint32_t>(table.data.size()));
        if (table.tag == "head") head_offset = offset;
        offset += (table.data.size() + 3) / 4 * 4;
    }
    for (const auto& table : tables) {
        font.append(table.data);
        font.pad4();
    }
    font.put_u32_at(head_offset + 8, 0xB1B0AFBAu - checksum(font.data()));
    return font.data();
}

bool write_file(const char* path, const std::string& text) {
    std::FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: icon_font_gen <output.cpp> [<output.ttf>]\n", stderr);
        return 2;
    }
    const std::vector<std::uint8_t> font = build_font();

    std::string source =
        "// Generated by icon_font_gen; do not edit.\n"
        "#include <cstddef>\n\n"
        "namespace mirrel::app::qt {\n\n"
        "extern const unsigned char kIconFontData[];\n"
        "extern const std::size_t kIconFontSize;\n\n"
        "const unsigned char kIconFontData[] = {";
    for (std::size_t i = 0; i < font.size(); ++i) {
        source += (i % 16 == 0) ? "\n    " : " ";
        source += std::to_string(font[i]);
        source += ',';
    }
    source += "\n};\nconst std::size_t kIconFontSize = sizeof(kIconFontData);\n\n}  // namespace mirrel::app::qt\n";
    if (!write_file(argv[1], source)) {
        std::fprintf(stderr, "icon_font_gen: cannot write %s\n", argv[1]);
        return 1;
    }
    if (argc > 2 && !write_file(argv[2], std::string(font.begin(), font.end()))) {
        std::fprintf(stderr, "icon_font_gen: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
