/*
 * Checks the cells a game shows for each asset row: name, type, status and info text, each with an
 * optional colour. It goes through a FakeGame whose parts (key list, search filter, search index)
 * the cases edit directly. A row is a position in the filtered list, and a row that cannot be
 * resolved yields four default cells. Further cases fix the status and type colour tables, the
 * info and size texts, filtered counts against loaded counts, the lowercased search index
 * published with the list, and the rules of search_term_matches.
 */
#include "fake_game.hpp"

#include <gtest/gtest.h>

namespace mirrel::app {
namespace {

using testing::FakeAsset;
using testing::FakeGame;
using testing::FakeKind;

// With no status given, the atomic status is left unset, and the cells show it as "<unset>".
FakeAsset asset(std::string name, FakeKind kind, std::optional<AssetStatus> status) {
    FakeAsset a;
    a.name = std::move(name);
    a.kind = kind;
    if (status) a.status.store(*status);
    return a;
}

TEST(AssetRows, CellsCarryNameTypeStatusAndInfo) {
    FakeGame game;
    FakeAsset image = asset("sword", FakeKind::Image, AssetStatus::Loaded);
    image.width = 512;
    image.height = 256;
    game.add(10, std::move(image));
    FakeAsset raw = asset("a/b.txt", FakeKind::RawFile, std::nullopt);
    raw.size = 1536;
    game.add(20, std::move(raw));

    // Row 0 is the first added asset, key 10; the cells come in the order name, type, status,
    // info.
    const std::vector<AssetCell> first = game.asset_info(0);
    ASSERT_EQ(first.size(), 4u);
    // The name cell carries no colour.
    EXPECT_EQ(first[0], (AssetCell{"sword", std::nullopt}));
    EXPECT_EQ(first[1], (AssetCell{"Image", color_from_bytes(202, 97, 195)}));
    EXPECT_EQ(first[2], (AssetCell{"Loaded", color_from_bytes(35, 206, 107)}));
    EXPECT_EQ(first[3], (AssetCell{"Width: 512, Height: 256", std::nullopt}));

    const std::vector<AssetCell> second = game.asset_info(1);
    EXPECT_EQ(second[1], (AssetCell{"Raw File", color_from_bytes(255, 255, 0)}));
    // An unset status reads "<unset>" in opaque white.
    EXPECT_EQ(second[2], (AssetCell{"<unset>", Color{1.0f, 1.0f, 1.0f, 1.0f}}));
    // 1536 bytes is 1.5 × 1024, so the size reads "1.50 KB".
    EXPECT_EQ(second[3].text, "Size: 1.50 KB, Type: bin");
}

TEST(AssetRows, RowsThatDoNotExistGiveEmptyCells) {
    FakeGame game;
    // With no assets the row still yields a vector of four default cells, not an empty one.
    EXPECT_EQ(game.asset_info(0), std::vector<AssetCell>(4));
    game.add(1, asset("a", FakeKind::Model, AssetStatus::Loaded));
    // With one asset, row 1 is past the end.
    EXPECT_EQ(game.asset_info(1), std::vector<AssetCell>(4));
    // The largest row value must not wrap around to a valid position.
    EXPECT_EQ(game.asset_info(~0ull), std::vector<AssetCell>(4));
    // A key listed without an asset in the map.
    game.parts().asset_ids->value.push_back(99);
    EXPECT_EQ(game.asset_info(1), std::vector<AssetCell>(4));
    // A filter position beyond the list.
    game.parts().search_filter->value = std::vector<std::size_t>{0, 7};
    EXPECT_EQ(game.asset_info(1), std::vector<AssetCell>(4));
    EXPECT_EQ(game.asset_info(0)[0].text, "a");
}

TEST(AssetRows, StatusAndTypeTables) {
    struct Status {
        std::optional<AssetStatus> status;
        std::string_view text;
        Color color;
    };
    const Status statuses[] = {
        {AssetStatus::Loaded, "Loaded", color_from_bytes(35, 206, 107)},
        {AssetStatus::Exported, "Exported", color_from_bytes(33, 184, 235)},
        {AssetStatus::Error, "Error", color_from_bytes(212, 175, 55)},
        {AssetStatus::Placeholder, "Placeholder", color_from_bytes(236, 52, 202)},
        {AssetStatus::Exporting, "Exporting...", color_from_bytes(144, 122, 214)},
        {AssetStatus::NotSupported, "Not Supported", color_from_bytes(241, 163, 139)},
        {std::nullopt, "<unset>", color_from_bytes(255, 255, 255)},
    };
    // Every status, and no status at all, maps to a fixed text and colour.
    for (const Status& s : statuses) EXPECT_EQ(asset_status_cell(s.status), (AssetCell{std::string(s.text), s.color}));

    struct Type {
        std::string_view text;
        Color color;
    };
    const Type types[] = {
        {"Image", color_from_bytes(202, 97, 195)},   {"Model", color_from_bytes(0, 157, 220)},
        {"Skeleton", color_from_bytes(255, 255, 255)}, {"Material", color_from_bytes(27, 153, 139)},
        {"Animation", color_from_bytes(219, 80, 74)},  {"Raw File", color_from_bytes(255, 255, 0)},
        {"World", color_from_bytes(125, 92, 255)},
    };
    // The type colour is looked up by the displayed type text, and the message shows which text
    // failed.
    for (const Type& t : types) EXPECT_EQ(asset_type_color(t.text), t.color) << t.text;

    // A word holding no status value reads as unset.
    AtomicAssetStatus word;
    // A default-constructed word loads as an empty optional.
    EXPECT_FALSE(word.load());
    word.store(AssetStatus::Error);
    // A copy carries the stored status with it.
    AtomicAssetStatus copy = word;
    EXPECT_EQ(copy.load(), AssetStatus::Error);
}

TEST(AssetRows, InfoTexts) {
    EXPECT_EQ(image_info_text(512, 256), "Width: 512, Height: 256");
    EXPECT_EQ(model_info_text(3, std::nullopt), "Meshes: 3");
    EXPECT_EQ(model_info_text(3, 40), "Meshes: 3, Bones: 40");
    EXPECT_EQ(model_info_text(3, 255), "Meshes: 3, Bones: 255");
    EXPECT_EQ(animation_info_text(120, 30), "Frames: 120, Frame Rate: 30");
    // The raw file's type text is passed through unchanged.
    EXPECT_EQ(raw_file_info_text(512, "rs_streamfile"), "Size: 512.00 B, Type: rs_streamfile");

    struct Case {
        std::uint32_t bytes;
        std::string_view text;
    };
    // Each unit is 1024 of the one below, printed with two decimals. 1048575 bytes is 1023.999 KB,
    // which rounds to "1024.00 KB" because MB starts only at 1048576; 4294967295 prints as "4.00
    // GB".
    const Case cases[] = {
        {0, "0.00 B"},           {512, "512.00 B"},       {1023, "1023.00 B"},
        {1024, "1.00 KB"},       {1536, "1.50 KB"},       {1048575, "1024.00 KB"},
        {1048576, "1.00 MB"},    {1073741823, "1024.00 MB"}, {1073741824, "1.00 GB"},
        {4294967295u, "4.00 GB"},
    };
    for (const Case& c : cases) EXPECT_EQ(size_text(c.bytes), c.text) << c.bytes;
}

TEST(AssetRows, CountsFollowTheSearchFilter) {
    FakeGame game;
    EXPECT_TRUE(game.is_empty());
    FakeAsset big = asset("SWORD_01", FakeKind::Image, AssetStatus::Loaded);
    big.width = 1024;
    game.add(1, std::move(big));
    FakeAsset small = asset("shield", FakeKind::Image, AssetStatus::Loaded);
    small.width = 64;
    game.add(2, std::move(small));
    game.add(3, asset("swordsman", FakeKind::Model, AssetStatus::Loaded));
    EXPECT_EQ(game.len(), 3u);
    EXPECT_EQ(game.loaded_len(), 3u);

    SearchTerm sword;
    sword.words[0] = {SearchWord::Kind::Include, "sword"};
    // The include word "sword" matches "SWORD_01" and "swordsman" but not "shield", regardless of
    // case.
    game.search_assets(sword);
    EXPECT_EQ(game.len(), 2u);
    // len counts the filtered rows, while loaded_len keeps counting every asset.
    EXPECT_EQ(game.loaded_len(), 3u);
    // The filter keeps list order, so row 1 is the second match.
    EXPECT_EQ(game.asset_info(1)[0].text, "swordsman");

    SearchTerm wide = sword;
    // Only SWORD_01, with width 1024, reaches the 513 minimum; shield (64) already fails on the
    // word.
    wide.width.min = 513;
    game.search_assets(wide);
    EXPECT_EQ(game.len(), 1u);
    EXPECT_EQ(game.asset_info(0)[0].text, "SWORD_01");

    SearchTerm exclude;
    exclude.words[0] = {SearchWord::Kind::Exclude, "sword"};
    // Excluding "sword" drops both names that contain it and leaves only shield.
    game.search_assets(exclude);
    EXPECT_EQ(game.len(), 1u);
    EXPECT_EQ(game.asset_info(0)[0].text, "shield");

    SearchTerm nothing;
    nothing.words[0] = {SearchWord::Kind::Include, "axe"};
    game.search_assets(nothing);
    EXPECT_EQ(game.len(), 0u);
    EXPECT_TRUE(game.is_empty());
    EXPECT_EQ(game.loaded_len(), 3u);

    // No search term clears the filter and all three rows return.
    game.search_assets(std::nullopt);
    EXPECT_EQ(game.len(), 3u);
}

TEST(AssetRows, PublishedListCarriesItsSearchIndex) {
    FakeGame game;
    FakeAsset image = asset("Textures/\u00c9CLAT", FakeKind::Image, AssetStatus::Loaded);
    image.width = 300;
    image.height = 70000;  // offers height 0
    game.add(5, std::move(image));
    game.add(6, asset("", FakeKind::Model, AssetStatus::Loaded));
    game.add(7, asset("raw.BIN", FakeKind::RawFile, std::nullopt));
    {
        const SearchIndex& index = game.parts().search_index->value;
        ASSERT_EQ(index.size(), 3u);
        // Names are stored lowercased, and that includes the non-ASCII É, which becomes é.
        EXPECT_EQ(index.name(0), "textures/\u00e9clat");
        EXPECT_EQ(index.name(1), "");
        EXPECT_EQ(index.name(2), "raw.bin");
        EXPECT_EQ(index.values[0].width, 300u);
        EXPECT_EQ(index.values[0].height, 0u);
        // listed holds one flag per asset, and here each flag is set.
        EXPECT_EQ(index.listed, (std::vector<std::uint8_t>{1, 1, 1}));
        // memory() covers at least the name bytes plus, per asset, a size_t, a SearchValues and
        // one byte.
        EXPECT_GE(index.memory(), index.names.size() + 3 * (sizeof(std::size_t) + sizeof(SearchValues) + 1));
    }
    SearchTerm word;
    word.words[0] = {SearchWord::Kind::Include, "\u00e9"};
    // Searching for lowercase é finds the name typed with É, because the index holds lowercased
    // names.
    game.search_assets(word);
    EXPECT_EQ(game.len(), 1u);

    // A list changed without its index (here a key the map lacks) is indexed for the search
    // itself: the missing asset never matches, the others match as before.
    game.parts().asset_ids->value.push_back(99);
    // An empty term matches every asset that exists; position 3, whose key 99 has no asset, is
    // left out of the filter.
    game.search_assets(SearchTerm{});
    EXPECT_EQ(game.len(), 3u);
    EXPECT_EQ(game.parts().search_filter->value, (std::vector<std::size_t>{0, 1, 2}));
    game.search_assets(word);
    // The index built for the changed list still matches only position 0.
    EXPECT_EQ(game.parts().search_filter->value, std::vector<std::size_t>{0});
}

TEST(AssetRows, SearchMatchRules) {
    SearchTerm t;
    // A term with no words or limits matches any name.
    EXPECT_TRUE(search_term_matches(t, "anything", {}));
    t.words[0] = {SearchWord::Kind::Include, "a"};
    t.words[2] = {SearchWord::Kind::Include, "zzz"};  // after an empty slot: not consulted
    EXPECT_TRUE(search_term_matches(t, "abc", {}));
    // A one-unit minimum duration rejects default values, while a zero maximum below still admits
    // them.
    t.duration_min = {1, 0};
    EXPECT_FALSE(search_term_matches(t, "abc", {}));
    t.duration_min = {};
    t.duration_max = {0, 0};
    EXPECT_TRUE(search_term_matches(t, "abc", {}));
    t.channels = {2, 2};
    // A channel range of 2 to 2 rejects default values.
    EXPECT_FALSE(search_term_matches(t, "abc", {}));
}

}  // namespace
}  // namespace mirrel::app
