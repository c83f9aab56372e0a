// The search text typed into the search bar, applied to the game's asset list: parsing, the
// values each kind offers to the property filters, and the name each kind is matched by.

#include "doom.hpp"

#include "mirrel/app/search.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using doom::DoomAsset;
using doom::DoomAssetKind;

DoomAsset named_asset(DoomAssetKind kind, std::string name) {
    DoomAsset a;
    a.kind = kind;
    a.entry.name = std::move(name);
    return a;
}

// A game over a fixed list. `published` lists it as a load does, with its search index; otherwise
// the list is written alone and each search indexes it for itself.
class SearchedGame : public doom::DoomAssetManager {
public:
    explicit SearchedGame(bool published) {
        std::vector<DoomAsset> list;
        DoomAsset wide = named_asset(DoomAssetKind::Image, "textures/base/SWORD_01.tga");
        wide.width = 1024;
        wide.height = 512;
        list.push_back(std::move(wide));
        DoomAsset small = named_asset(DoomAssetKind::Image, "textures/base/sword_small.tga");
        small.width = 64;
        small.height = 64;
        list.push_back(std::move(small));
        DoomAsset huge = named_asset(DoomAssetKind::Image, "textures/base/D\u00c9J\u00c0_VU.tga");
        huge.width = 70000;  // offers width 0
        huge.height = 16;
        list.push_back(std::move(huge));
        DoomAsset hilt = named_asset(DoomAssetKind::Model, "models/weapons/sword_hilt.bmd6model");
        hilt.mesh_count = 3;
        hilt.bones_known = true;
        hilt.bone_count = 40;
        list.push_back(std::move(hilt));
        DoomAsset city = named_asset(DoomAssetKind::Model, "models/maps/city.bmd6model");
        city.mesh_count = 70000;  // offers mesh count 0
        list.push_back(std::move(city));
        DoomAsset turn = named_asset(DoomAssetKind::Animation, "models/monsters/imp/anim/head_turn.bmd6anim");
        turn.frame_count = 60;
        turn.frame_rate = 30;
        list.push_back(std::move(turn));
        list.push_back(named_asset(DoomAssetKind::Material, "textures/base/head.mtr"));
        DoomAsset raw = named_asset(DoomAssetKind::RawFile, "maps/abcd_e,f.tga");
        raw.raw_type = "file";
        list.push_back(std::move(raw));
        DoomAsset near = named_asset(DoomAssetKind::RawFile, "maps/abcd_ef.txt");
        near.raw_type = "file";
        list.push_back(std::move(near));

        std::vector<doom::AssetId> ids;
        for (DoomAsset& a : list) {
            ids.push_back(doom::asset_id(a));
            parts_.assets->value.emplace(ids.back(), std::move(a));
        }
        if (published) {
            mirrel::app::publish_asset_list(parts_, std::move(ids), doom::asset_display_name, doom::asset_search_values);
        } else {
            parts_.asset_ids->value = std::move(ids);
        }
    }

    // The names of the rows a search text leaves, in list order; every row without a text.
    std::vector<std::string> names(std::optional<std::string> text) {
        search_assets(text ? std::optional(mirrel::app::parse_search_term(*text)) : std::nullopt);
        std::vector<std::string> out;
        for (std::uint64_t row = 0; row < len(); ++row) out.push_back(asset_info(row)[0].text);
        return out;
    }

};

using Names = std::vector<std::string>;

TEST(SearchAssets, TextsFilterTheGamesList) {
    for (const bool published : {true, false}) {
        SCOPED_TRACE(published ? "published index" : "list without index");
        SearchedGame game(published);
        const Names all = game.names(std::nullopt);
        ASSERT_EQ(all.size(), 9u);
        const std::string sword01 = "textures/base/SWORD_01";
        const std::string sword_small = "textures/base/sword_small";
        const std::string deja = "textures/base/D\u00c9J\u00c0_VU";
        const std::string hilt = "models/weapons/sword_hilt";
        const std::string city = "models/maps/city";
        const std::string turn = "models/monsters/imp/anim/head_turn";
        const std::string head = "textures/base/head.mtr";
        const std::string comma = "maps/abcd_e,f.tga";
        const std::string near = "maps/abcd_ef.txt";
        struct Case {
            const char* text;
            Names expected;
        };
        const Case cases[] = {
            {"Sword", {sword01, sword_small, hilt}},
            {"sword", {sword01, sword_small, hilt}},
            // The fifth word keeps its comma and matches only names holding "e,f".
            {"a,b,c,d,e,f", {comma}},
            // A piece that starts with a space is a word, never a filter.
            {"sword, width:>512", {}},
            {"width:>512,sword", {sword01}},
            {"WIDTH:>512", {sword01}},
            // Every kind but images offers width 0, as does an image 65536 or more wide.
            {"width:<100", {sword_small, deja, hilt, city, turn, head, comma, near}},
            {"width:<0", {deja, hilt, city, turn, head, comma, near}},
            {"height:16", {deja}},
            {"!head", {sword01, sword_small, deja, hilt, city, comma, near}},
            {" !head", {}},
            {"!", all},
            {"   ", all},
            {"channels:0", all},
            {"duration:<5s", all},
            {"channels:2", {}},
            {"duration:>=1s", {}},
            {"bonecount:40", {hilt}},
            {"meshcount:0", {sword01, sword_small, deja, city, turn, head, comma, near}},
            {"meshcount:>=3", {hilt}},
            {"framerate:30,framecount:>=60", {turn}},
            // Materials and raw files are matched by their whole name, other kinds without extension.
            {"mtr", {head}},
            {"tga", {comma}},
            {"bmd6", {}},
            {"d\u00e9j\u00e0", {deja}},
        };
        for (const Case& c : cases) EXPECT_EQ(game.names(c.text), c.expected) << "\"" << c.text << "\"";
        EXPECT_EQ(game.names(std::nullopt), all) << "no search lists every asset again";
    }
}

}  // namespace
