// The whole road of an export: game files loaded from a synthetic game folder, rows exported
// through the framework's orchestration into the export folder tree.

#include "doom.hpp"

#include "kestrune/fixture/game_folder.hpp"
#include "kestrune/fixture/entities_text.hpp"
#include "kestrune/fixture/image_entry.hpp"
#include "kestrune/fixture/model_entry.hpp"
#include "kestrune/fixture/resource_files.hpp"

#include "mirrel/app/export.hpp"
#include "mirrel/app/message.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <numeric>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace doom {
namespace {

namespace fs = std::filesystem;
using kestrune::fixture::EntryOptions;
using kestrune::fixture::files_below;
using kestrune::fixture::read_file_bytes;
using kestrune::fixture::text_bytes;
using kestrune::fixture::GameFolder;
using kestrune::fixture::ResourcePair;
using kestrune::fixture::TempDir;
using mirrel::app::Message;

using Bytes = std::vector<std::uint8_t>;
using Progress = std::pair<std::uint32_t, bool>;

Bytes red_ramp_image_entry() {
    Bytes pixels;
    // Eight four-byte pixels whose first byte counts 0 to 7 while the others stay fixed; the
    // leading fields of the fixture struct match those of the other image entries here.
    for (std::uint8_t i = 0; i < 8; ++i) pixels.insert(pixels.end(), {i, 10, 20, 255});
    return kestrune::fixture::image_entry({3, 4, 2, pixels});
}

std::vector<Progress> drain(mirrel::app::ControllerReceiver& receiver) {
    std::vector<Progress> out;
    // Reads without blocking until the queue is empty, keeping only progress messages as (percent,
    // finished) pairs; it is called after the export returns, so nothing arrives later.
    while (auto message = receiver.try_receive()) {
        if (const auto* p = std::get_if<Message::ExportProgress>(&message->value))
            out.emplace_back(p->percent, p->finished);
    }
    return out;
}

class ExportRoadTest : public ::testing::Test {
protected:
    ExportRoadTest() {
        settings.output_directory = e().string();
        // The raw-files flag is added with |=, so the other default load flags stay set.
        settings.load_settings |= mirrel::app::LoadSettings::LoadRawFiles;
    }

    fs::path e() const { return out.path() / "export"; }

    void load(std::vector<fs::path> indexes) {
        // An ASSERT inside a void helper ends only the helper, not the calling test.
        ASSERT_EQ(manager.load_files(settings, std::move(indexes)), std::nullopt);
    }

    std::vector<std::uint64_t> all_rows() const {
        // Rows 0 to len()-1 cover every listed asset.
        std::vector<std::uint64_t> rows(manager.len());
        std::iota(rows.begin(), rows.end(), 0);
        return rows;
    }

    // Display name to status text, for every listed asset.
    std::map<std::string, std::string> statuses() const {
        // Column 0 is the display name and column 2 the status text; rows with the same display
        // name would overwrite each other in the map.
        std::map<std::string, std::string> texts;
        for (std::uint64_t row = 0; row < manager.len(); ++row) {
            const auto cells = manager.asset_info(row);
            texts[cells[0].text] = cells[2].text;
        }
        return texts;
    }

    std::vector<Progress> export_request(mirrel::app::ExportRequest request) {
        // A fresh channel per request keeps the progress of different exports apart.
        auto [sender, receiver] = mirrel::app::make_channel<Message>();
        manager.export_assets(settings, sender, std::move(request));
        return drain(receiver);
    }

    GameFolder game;
    TempDir out;
    mirrel::app::Settings settings;
    DoomAssetManager manager;
};

TEST_F(ExportRoadTest, ExportWritesTheKindFoldersAndReportsEveryStep) {
    ResourcePair pair;
    const Bytes stored = text_bytes("stored decl text\n");
    Bytes packed;
    // 4000 bytes of the low byte of i*13, stored with the compressed option.
    for (int i = 0; i < 4000; ++i) packed.push_back(static_cast<std::uint8_t>(i * 13));
    pair.add("decl", "decls/stored.decl", stored);
    pair.add("decl", "decls/packed.decl", packed, EntryOptions().compressed());
    pair.add("image", "textures/wall.tga", red_ramp_image_entry());
    pair.add("image", "textures/blank.tga", kestrune::fixture::image_entry({3, 0, 0, {}}));
    pair.add("skeleton", "models/imp.md6skl", text_bytes("skeleton"));
    // Names that try to leave the export folder.
    pair.add("decl", "/abs/evil.txt", text_bytes("1"));
    pair.add("decl", "a/../../evil.txt", text_bytes("2"));
    pair.add("decl", "C:/evil.txt", text_bytes("3"));
    pair.add("decl", "..\\..\\evil.txt", text_bytes("4"));
    pair.add("image", "x/../../../y/img.tga", red_ramp_image_entry());
    pair.add("image", "../../escape.tga", red_ramp_image_entry());
    const fs::path index = game.write_resources("base/gameresources.index", pair);
    // The game folder is listed before loading, so the test can later prove the export wrote
    // nothing into it.
    const auto game_files = files_below(game.root());
    load({index});

    auto request = manager.prepare_export(all_rows());
    // Eleven entries were added, and only the skeleton is missing from the list.
    ASSERT_EQ(request.keys.size(), 10u);
    // Skeletons are never listed, but an export that names one writes nothing and succeeds.
    const AssetId skeleton = asset_id_of_key("models/imp.md6skl");
    request.keys.push_back(skeleton);
    const auto progress = export_request(std::move(request));

    // The blank placeholder and "../../escape.tga" write nothing. "x/../../../y/img.tga" is cut to
    // "x" at its first "..", so it writes images/x.png. Raw names keep ".." as "__".
    EXPECT_EQ(files_below(e()), (std::vector<std::string>{
                                    "images/textures/wall.png",
                                    "images/x.png",
                                    "raw_files/__/__/evil.txt",
                                    "raw_files/a/__/__/evil.txt",
                                    "raw_files/abs/evil.txt",
                                    "raw_files/decls/packed.decl",
                                    "raw_files/decls/stored.decl",
                                    "raw_files/evil.txt",
                                }));
    EXPECT_EQ(read_file_bytes(e() / "raw_files/decls/stored.decl"), stored);
    EXPECT_EQ(read_file_bytes(e() / "raw_files/decls/packed.decl"), packed);
    EXPECT_EQ(read_file_bytes(e() / "raw_files/evil.txt"), text_bytes("3"));
    const Bytes png = read_file_bytes(e() / "images/textures/wall.png");
    ASSERT_GE(png.size(), 8u);
    // Bytes 1 to 3 spell "PNG", showing the image was written in the default PNG format.
    EXPECT_EQ(Bytes(png.begin() + 1, png.begin() + 4), text_bytes("PNG"));
    // Nothing was written beside the export folder or into the game folder.
    EXPECT_EQ(files_below(out.path()).size(), files_below(e()).size());
    EXPECT_EQ(files_below(game.root()), game_files);

    EXPECT_EQ(statuses(), (std::map<std::string, std::string>{
                              {"", "Error"},  // "../../escape.tga" has no base name
                              {"textures/wall", "Exported"},
                              {"textures/blank", "Placeholder"},
                              {"x/", "Exported"},
                              {"decls/stored.decl", "Exported"},
                              {"decls/packed.decl", "Exported"},
                              {"/abs/evil.txt", "Exported"},
                              {"a/../../evil.txt", "Exported"},
                              {"C:/evil.txt", "Exported"},
                              {"..\\..\\evil.txt", "Exported"},
                          }));
    {
        // The skeleton has no row, so its status is read from the asset map while the read lock is
        // held.
        auto lock = manager.parts().assets->read();
        EXPECT_EQ(manager.parts().assets->value.at(skeleton).status.load(), AssetStatus::Exported);
    }

    // One message for the placeholder, two for each of the ten others, then (100, finished).
    ASSERT_EQ(progress.size(), 1u + 2u * 10u + 1u);
    // The final message is always (100, finished).
    EXPECT_EQ(progress.back(), Progress(100, true));
    // Each finished asset reports its own count of done assets; jobs run side by side, so the
    // messages of one asset's start may fall anywhere before that.
    std::vector<std::uint32_t> percents;
    // Every message before the last one must be unfinished.
    for (auto it = progress.begin(); it + 1 != progress.end(); ++it) {
        EXPECT_FALSE(it->second);
        percents.push_back(it->first);
    }
    // The total of 11 includes the appended skeleton key. Each done count from 1 to 11 must appear
    // once as a finish message, and the remaining ten are start messages below 100.
    const std::uint64_t total = 11;
    for (std::uint64_t done = 1; done <= total; ++done) {
        const auto found = std::find(percents.begin(), percents.end(), mirrel::app::export_percent(done, total));
        ASSERT_NE(found, percents.end()) << done;
        percents.erase(found);
    }
    ASSERT_EQ(percents.size(), 10u);
    for (const std::uint32_t started : percents) EXPECT_LT(started, 100u);
}

TEST_F(ExportRoadTest, OneRowPostsTheExactSequenceInEachImageType) {
    ResourcePair pair;
    pair.add("image", "textures/wall.tga", red_ramp_image_entry());
    pair.add("image", "textures/blank.tga", kestrune::fixture::image_entry({3, 0, 0, {}}));
    load({game.write_resources("base/gameresources.index", pair)});
    // Row 0 is "textures/blank" and row 1 is "textures/wall".
    const auto rows = statuses();
    ASSERT_EQ(rows.size(), 2u);
    // The list is sorted by name: blank, then wall.
    const std::vector<Progress> exported = {{0, false}, {100, false}, {100, true}};
    const std::vector<Progress> skipped = {{100, false}, {100, true}};

    struct Case {
        mirrel::texture::ImageFileType type;
        const char* file;
        std::string magic;
    };
    const Case cases[] = {
        {mirrel::texture::ImageFileType::Png, "wall.png", "\x89PNG"},
        {mirrel::texture::ImageFileType::Tga, "wall.tga", std::string("\0\0\x0a\0", 4)},
        {mirrel::texture::ImageFileType::Dds, "wall.dds", "DDS "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // The setting picks both the file extension and the format, and the first four bytes are
        // checked against each format's expected signature.
        settings.image_file_type = c.type;
        EXPECT_EQ(export_request(manager.prepare_export({1})), exported);
        const Bytes bytes = read_file_bytes(e() / "images/textures" / c.file);
        ASSERT_GE(bytes.size(), 4u);
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), c.magic);
    }
    EXPECT_EQ(export_request(manager.prepare_export({0})), skipped);
    const std::vector<Progress> nothing = {{100, true}};
    // An empty request still posts the final message.
    EXPECT_EQ(export_request(manager.prepare_export({})), nothing);
    EXPECT_EQ(statuses(), (std::map<std::string, std::string>{{"textures/blank", "Placeholder"},
                                                              {"textures/wall", "Exported"}}));
}

// Holds every export job at its start until the test opens the gate, so the cancel is seen
// while the first jobs still run.
class GatedManager final : public DoomAssetManager {
public:
    // Blocks the test until at least one job has entered export_asset.
    void wait_for_first_job() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return arrived_ > 0; });
    }
    void open_gate() {
        {
            // open_ is set under the mutex before notifying, so a job that is between its check
            // and its wait cannot miss the change.
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        changed_.notify_all();
    }

protected:
    bool export_asset(const DoomAsset& asset, const DoomJobContext& context) const override {
        {
            // Counts this job and wakes the test, then parks the job until the gate opens before
            // running the real export.
            std::unique_lock lock(mutex_);
            ++arrived_;
            changed_.notify_all();
            changed_.wait(lock, [&] { return open_; });
        }
        return DoomAssetManager::export_asset(asset, context);
    }

private:
    // These are mutable because export_asset is const; open_ is written only by the non-const
    // open_gate.
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    mutable int arrived_ = 0;
    bool open_ = false;
};

// Names that clean up to one file: of the rows whose own files coincide, the one earlier in the
// request keeps them and the other reads Error and writes nothing, whichever job runs first.
TEST_F(ExportRoadTest, OfRowsWhoseFilesCoincideTheFirstInRequestOrderKeepsThem) {
    // Models are written as .obj files and entity files as .zent files, as the expected paths
    // show.
    settings.model_settings = mirrel::app::ModelSettings::Obj | mirrel::app::ModelSettings::Zent;
    // Each mesh's x coordinates equal the seed, so each model writes different bytes.
    const auto triangle_at = [](std::uint8_t seed) {
        kestrune::fixture::StaticModelMesh mesh;
        mesh.vertices.resize(3);
        for (std::size_t i = 0; i < 3; ++i) mesh.vertices[i].position = {float(seed), float(i), float(i % 2)};
        mesh.indices = {0, 1, 2};
        return std::vector{mesh};
    };
    struct Pair {
        const char* type;
        std::string a;
        std::string b;
        const char* file;  // below E
    };
    // Each pair holds two distinct names that clean up to one output file: through a backslash, a
    // ':', a "dir/.tga" stem or the "con" name, whose file becomes "_con".
    const Pair pairs[] = {
        {"image", "art/coll.tga", "art\\coll.tga", "images/art/coll.png"},
        {"image", "art/con.tga", "art/_con.tga", "images/art/_con.png"},
        {"image", "art/x:y.tga", "art/x_y.tga", "images/art/x_y.png"},
        {"image", "art/dir/.tga", "art/dir.tga", "images/art/dir.png"},
        {"model", "models/coll.lwo", "models\\coll.lwo", "models/models/coll.obj"},
        {"file", "maps/x:y.entities", "maps/x_y.entities", "worlds/maps/x_y.zent"},
    };
    ResourcePair pair;
    std::uint8_t seed = 0;
    for (const Pair& p : pairs) {
        for (const std::string& name : {p.a, p.b}) {
            // The seed rises for every name, so no two assets write the same content.
            ++seed;
            if (std::string_view(p.type) == "image") {
                Bytes pixels(4 * 4 * 2, seed);
                pair.add("image", name, kestrune::fixture::image_entry({3, 4, 2, pixels}));
            } else if (std::string_view(p.type) == "model") {
                pair.add("model", name, kestrune::fixture::static_model_entry(triangle_at(seed)));
            } else {
                kestrune::fixture::EntityText entity;
                entity.name = "crate_" + std::to_string(seed);
                entity.class_name = "idStaticEntity";
                entity.model = "models/crate.lwo";
                entity.position = {float(seed), 0, 0};
                pair.add("file", name, text_bytes(kestrune::fixture::EntitiesText().versions().entity(entity).text()));
            }
        }
    }
    // "art/alone" is a control that collides with nothing; "models/crate.lwo" is the model named
    // by the entities.
    pair.add("image", "art/alone.tga", red_ramp_image_entry());
    pair.add("model", "models/crate.lwo", kestrune::fixture::static_model_entry(triangle_at(0)));
    load({game.write_resources("base/gameresources.index", pair)});

    std::map<std::string, std::uint64_t> row_of;
    for (std::uint64_t row = 0; row < manager.len(); ++row) row_of[manager.asset_info(row)[0].text] = row;
    // A missing name fails the EXPECT and then falls back to row 0 through operator[].
    const auto row_named = [&](const std::string& name) {
        const std::string display = asset_base_name(name);
        EXPECT_TRUE(row_of.contains(display)) << display;
        return row_of[display];
    };
    // What each asset writes alone.
    std::map<std::string, Bytes> alone;
    // The export folder is wiped before each single export, so each entry holds only that asset's
    // own output.
    for (const Pair& p : pairs)
        for (const std::string& name : {p.a, p.b}) {
            fs::remove_all(e());
            export_request(manager.prepare_export({row_named(name)}));
            alone[name] = read_file_bytes(e() / p.file);
        }

    // The check runs in both request orders. EXPECT_NE shows the two outputs differ, so matching
    // the keeper's bytes proves which row won.
    for (const bool a_first : {true, false}) {
        SCOPED_TRACE(a_first ? "a first" : "b first");
        fs::remove_all(e());
        std::vector<std::uint64_t> rows;
        for (const Pair& p : pairs) {
            rows.push_back(row_named(a_first ? p.a : p.b));
            rows.push_back(row_named(a_first ? p.b : p.a));
        }
        rows.push_back(row_named("art/alone.tga"));
        export_request(manager.prepare_export(rows));
        const auto status = statuses();
        for (const Pair& p : pairs) {
            const std::string& keeper = a_first ? p.a : p.b;
            const std::string& other = a_first ? p.b : p.a;
            EXPECT_EQ(status.at(asset_base_name(keeper)), "Exported") << keeper;
            EXPECT_EQ(status.at(asset_base_name(other)), "Error") << other;
            EXPECT_NE(alone[keeper], alone[other]) << p.file;
            EXPECT_EQ(read_file_bytes(e() / p.file), alone[keeper]) << p.file;
        }
        EXPECT_EQ(status.at("art/alone"), "Exported");
    }
}

TEST_F(ExportRoadTest, CancelStopsFurtherJobs) {
    ResourcePair pair;
    // Twenty more jobs than the limit, so some jobs cannot have started when the cancel arrives.
    const std::size_t count = mirrel::app::export_job_limit() + 20;
    for (std::size_t i = 0; i < count; ++i)
        pair.add("decl", "decls/" + std::to_string(1000 + i) + ".decl", text_bytes("decl"));
    GatedManager gated;
    ASSERT_EQ(gated.load_files(settings, {game.write_resources("base/gameresources.index", pair)}), std::nullopt);
    std::vector<std::uint64_t> rows(count);
    std::iota(rows.begin(), rows.end(), 0);

    auto request = gated.prepare_export(rows);
    auto [sender, receiver] = mirrel::app::make_channel<Message>();
    // The sender is copied into the thread, which leaves the test's sender usable for the second
    // export below.
    std::thread exporter([&gated, &request, this, sender = sender] {
        gated.export_assets(settings, sender, std::move(request));
    });
    // The cancel is requested while the first jobs are parked, and only then is the gate opened.
    gated.wait_for_first_job();
    gated.request_export_cancel();
    gated.open_gate();
    exporter.join();
    const auto progress = drain(receiver);

    std::size_t exported = 0;
    for (std::uint64_t row = 0; row < count; ++row) {
        const std::string status = gated.asset_info(row)[2].text;
        if (status == "Exported")
            ++exported;
        else
            EXPECT_EQ(status, "Loaded") << row;
    }
    // The jobs started before the cancel finish; no further one starts.
    EXPECT_GE(exported, 1u);
    // No more than the job limit could have started before the cancel.
    EXPECT_LE(exported, mirrel::app::export_job_limit());
    EXPECT_EQ(files_below(e() / "raw_files/decls").size(), exported);
    // Each exported asset posts two messages, and the final message is added on top; jobs that
    // never ran post nothing.
    EXPECT_EQ(progress.size(), 2 * exported + 1);
    EXPECT_EQ(progress.back(), Progress(100, true));

    // The next export runs whole: requesting it clears the flag.
    gated.export_assets(settings, sender, gated.prepare_export(rows));
    EXPECT_EQ(drain(receiver).size(), 2 * count + 1);
    EXPECT_EQ(files_below(e() / "raw_files/decls").size(), count);
}

}  // namespace
}  // namespace doom
