/*
 * Exercises the settings record: its exact JSON text, a reader that accepts or refuses a whole
 * file, and the file layer that writes the record into a folder and reads it back. The JSON tests
 * work on strings built from kDefaultJson by single substitutions. Each fixture test gets a fresh
 * temporary folder, where it writes, breaks, replaces or links the settings file.
 * read_settings_file gives default_settings() whenever the file is missing, unreadable, oversized
 * or invalid. write_settings_file returns a value the tests check either for success or for the
 * system error code.
 */
#include "mirrel/app/settings_file.hpp"
#include "kestrune/fixture/game_folder.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <functional>
#include <fstream>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

namespace mirrel::app {
namespace {

namespace fs = std::filesystem;

// This is the exact text settings_to_json gives for default_settings(): keys in this order, no
// spaces, and the optional values written as null. Most reading cases edit this string, so each
// case differs from a valid record by a single member.
constexpr std::string_view kDefaultJson =
    R"({"version":1,"load_settings":31,"model_settings":32,"model_material_processing":"InModelFolder",)"
    R"("anim_settings":2,"audio_settings":1,"image_file_type":"Png","image_normal_map_processing":"OpenGl",)"
    R"("output_directory":null,"preview_controls":"Maya","preview_overlay":true,"auto_scale":true,)"
    R"("far_clip":10000,"preview_window":false,"custom_scale":null,"last_files":null,"volume":30,)"
    R"("anim_bake":false})";

// Replaces the first occurrence of from in the default record. The expectation marks the test
// failed when from does not occur, so a mistyped pattern shows up as a failure.
std::string replaced(std::string_view from, std::string_view to) {
    std::string text(kDefaultJson);
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
    return text;
}

// Removes the three members that default to null, giving a record that is accepted only if those
// keys may be absent.
std::string without_optional_keys() {
    std::string text(kDefaultJson);
    for (const std::string_view member :
         {R"("output_directory":null,)", R"("custom_scale":null,)", R"("last_files":null,)"})
        text.erase(text.find(member), member.size());
    return text;
}

class TempDir : public ::testing::Test {
protected:
    kestrune::fixture::TempDir temp_;
    fs::path dir_ = temp_.path() / "settings";  // not created: the tests start without it
};

TEST(SettingsJson, DefaultRecordIsWrittenExactly) {
    EXPECT_EQ(settings_to_json(default_settings()), kDefaultJson);
}

// Every member gets a value other than its default, with extremes such as the largest 32-bit
// version and a far clip of zero. A member that is not written or not read therefore breaks the
// final equality.
TEST(SettingsJson, EveryFieldRoundTrips) {
    Settings s;
    s.version = 4294967295u;
    s.load_settings = 0x7f;
    s.model_settings = 0xff;
    s.model_material_processing = ModelMaterialProcessing::InMaterialFolder;
    s.image_file_type = texture::ImageFileType::Pvr;
    s.image_normal_map_processing = ImageNormalMapProcessing::DirectX;
    s.output_directory = "C:\\out \"q\"\n\t\x01\u00e9";
    s.preview_controls = PreviewControls::Blender;
    s.preview_overlay = false;
    s.auto_scale = false;
    s.far_clip = 0;
    s.preview_window = true;
    s.custom_scale = 0.01f;
    s.last_files = std::vector<std::string>{"/a/b.index", "", "\u00fc"};
    s.volume = 0;
    s.anim_bake = true;
    const std::string json = settings_to_json(s);
    EXPECT_NE(json.find(R"("output_directory":"C:\\out \"q\"\n\t\u0001)" "\u00e9\""), std::string::npos) << json;
    // 0.01f is written as the double it widens to, in that double's shortest round-trip form.
    EXPECT_NE(json.find(R"("custom_scale":0.009999999776482582,)"), std::string::npos) << json;
    EXPECT_NE(json.find(R"("last_files":["/a/b.index","","ü"])"), std::string::npos) << json;
    const auto back = settings_from_json(json);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, s);
}

TEST(SettingsJson, CustomScaleIsTheWidenedValueInShortestForm) {
    struct Case {
        float value;
        std::string_view text;
    };
    // Integral values keep a trailing ".0". Exponent form starts between 8e15, which stays plain,
    // and 2^54, and on the small side between 2^-16, which stays plain, and 2^-17. Infinity and
    // NaN have no JSON number, so they become null.
    const Case cases[] = {
        {1.0f, "1.0"},
        {2.0f, "2.0"},
        {0.5f, "0.5"},
        {-1.5f, "-1.5"},
        {123.25f, "123.25"},
        {0.1f, "0.10000000149011612"},
        {0.0f, "0.0"},
        {1e15f, "999999986991104.0"},
        {std::ldexp(1.0f, 54), "1.8014398509481984e+16"},
        {std::ldexp(1.0f, -20), "9.5367431640625e-7"},
        {std::ldexp(1.0f, -16), "0.0000152587890625"},
        {std::ldexp(1.0f, -17), "7.62939453125e-6"},
        {1e15f * 8, "7999999895928832.0"},
        {1e16f, "1.0000000272564224e+16"},
        {std::numeric_limits<float>::infinity(), "null"},
        {std::numeric_limits<float>::quiet_NaN(), "null"},
    };
    for (const Case& c : cases) {
        Settings s;
        s.custom_scale = c.value;
        const std::string json = settings_to_json(s);
        EXPECT_NE(json.find("\"custom_scale\":" + std::string(c.text) + ","), std::string::npos)
            << c.value << " " << json;
    }
}

TEST(SettingsJson, ReadingAcceptsOrRefusesTheWholeFile) {
    struct Case {
        std::string name;
        std::string text;
        bool accepted;
    };
    const std::string defaults(kDefaultJson);
    // Each case keeps or breaks one rule. Integers must be plain non-negative digits up to
    // 4294967295, variant names must match in case, and required keys need a non-null value of
    // their own type. Nothing may come before or after the one object. Unknown keys are skipped
    // whatever they nest, and a key given twice must be valid both times.
    const Case cases[] = {
        {"defaults", defaults, true},
        {"spaces around tokens", " \t\n{ \"version\" : 1 ," + defaults.substr(13) + " \r\n", true},
        {"optional keys missing", without_optional_keys(), true},
        {"required key missing", replaced(R"("volume":30,)", ""), false},
        {"integer with fraction", replaced(R"("version":1)", R"("version":1.0)"), false},
        {"integer with exponent", replaced(R"("version":1)", R"("version":1e0)"), false},
        {"negative integer", replaced(R"("far_clip":10000)", R"("far_clip":-1)"), false},
        {"minus zero", replaced(R"("far_clip":10000)", R"("far_clip":-0)"), false},
        {"integer too large", replaced(R"("far_clip":10000)", R"("far_clip":4294967296)"), false},
        {"largest integer", replaced(R"("far_clip":10000)", R"("far_clip":4294967295)"), true},
        {"variant in other case", replaced(R"("Png")", R"("png")"), false},
        {"last variant", replaced(R"("Png")", R"("Pvr")"), true},
        {"variant as number", replaced(R"("Png")", "1"), false},
        {"null for required key", replaced(R"("anim_bake":false)", R"("anim_bake":null)"), false},
        {"boolean as number", replaced(R"("anim_bake":false)", R"("anim_bake":0)"), false},
        {"unknown key skipped", replaced(R"("volume":30,)", R"("extra":[1,{"a":[2,{}]}],"volume":30,"x":null,)"), true},
        {"last files holding null", replaced(R"("last_files":null)", R"("last_files":["a",null])"), false},
        {"last files holding a number", replaced(R"("last_files":null)", R"("last_files":[1])"), false},
        {"last files nested", replaced(R"("last_files":null)", R"("last_files":[["a"]])"), false},
        {"last files as string", replaced(R"("last_files":null)", R"("last_files":"a")"), false},
        {"output directory as number", replaced(R"("output_directory":null)", R"("output_directory":1)"), false},
        {"custom scale as string", replaced(R"("custom_scale":null)", R"("custom_scale":"1")"), false},
        {"text after the object", defaults + "x", false},
        {"second object", defaults + "{}", false},
        {"top level array", "[" + defaults + "]", false},
        {"empty", "", false},
        {"byte order mark", "\xEF\xBB\xBF" + defaults, false},
        {"not utf-8", replaced(R"("output_directory":null)", "\"output_directory\":\"\xff\""), false},
        {"bad second occurrence", replaced(R"("volume":30,)", R"("volume":30,"volume":-1,)"), false},
        {"bad first occurrence", replaced(R"("volume":30,)", R"("volume":"a","volume":30,)"), false},
        {"key in other case", replaced(R"("volume")", R"("Volume")"), false},
        {"truncated", defaults.substr(0, defaults.size() - 1), false},
    };
    for (const Case& c : cases) EXPECT_EQ(settings_from_json(c.text).has_value(), c.accepted) << c.name;
}

TEST(SettingsJson, ReadValues) {
    // Absent optional keys read back as the values that the default record writes as null.
    const auto missing = settings_from_json(without_optional_keys());
    ASSERT_TRUE(missing);
    EXPECT_EQ(*missing, default_settings());

    const auto escaped = settings_from_json(
        replaced(R"("output_directory":null,)", R"("output_directory":"C:\\games\u00e9\n\/",)"));
    ASSERT_TRUE(escaped);
    EXPECT_EQ(escaped->output_directory, "C:\\games\u00e9\n/");

    // With a repeated key the last occurrence wins, so volume 5 then 7 reads as 7; in the same
    // way, a second last_files array replaces the first.
    const auto duplicate = settings_from_json(replaced(R"("volume":30,)", R"("volume":5,"volume":7,)"));
    ASSERT_TRUE(duplicate);
    EXPECT_EQ(duplicate->volume, 7u);

    const auto files = settings_from_json(
        replaced(R"("last_files":null)", R"("last_files":["a"],"last_files":["b","c"])"));
    ASSERT_TRUE(files);
    EXPECT_EQ(files->last_files, (std::vector<std::string>{"b", "c"}));

    struct Scale {
        std::string text;
        float value;
    };
    // Each text is rounded straight to a float. Values past the float range clamp to the largest
    // finite float, tiny ones become zero, and 2^64 written out in full is exact. Every result
    // must also survive being written and read again.
    const Scale scales[] = {
        {"2", 2.0f}, {"-3", -3.0f}, {"0.1", 0.1f}, {"1e-3", 1e-3f},
        // Beyond the float range: the largest float, which the file can hold (infinity it
        // cannot: it would come back as no scale at all).
        {"0.10000000149011612", 0.1f}, {"1e39", std::numeric_limits<float>::max()},
        {"-1e39", -std::numeric_limits<float>::max()}, {"1e-50", 0.0f},
        {"18446744073709551616", 18446744073709551616.0f},
    };
    for (const Scale& s : scales) {
        const auto read = settings_from_json(replaced(R"("custom_scale":null)", "\"custom_scale\":" + s.text));
        ASSERT_TRUE(read) << s.text;
        ASSERT_TRUE(read->custom_scale) << s.text;
        EXPECT_EQ(*read->custom_scale, s.value) << s.text;
        EXPECT_EQ(settings_from_json(settings_to_json(*read)), read) << s.text << " written and read again";
    }
    // Not through a double: this text rounds to a different float when read as a double first.
    const auto tie = settings_from_json(replaced(R"("custom_scale":null)", R"("custom_scale":1.00000005960464477550)"));
    ASSERT_TRUE(tie && tie->custom_scale);
    EXPECT_EQ(*tie->custom_scale, std::nextafter(1.0f, 2.0f));
}

TEST_F(TempDir, WrittenFileReadsBackAndMissingOrBrokenFilesGiveDefaults) {
    // dir_ has not been created, so this is the missing-file case.
    EXPECT_EQ(read_settings_file(dir_, "kestrune"), default_settings());

    Settings s;
    s.far_clip = 20000;
    s.custom_scale = 1.0f;
    // The save creates the missing folders a and b and lower-cases the name, so "Kestrune" is
    // stored as kestrune.dat.
    ASSERT_TRUE(write_settings_file(dir_ / "a" / "b", "Kestrune", s));
    EXPECT_TRUE(fs::exists(dir_ / "a" / "b" / "kestrune.dat"));
    EXPECT_EQ(read_settings_file(dir_ / "a" / "b", "kestrune"), s);
    // Only the file remains: no temporary file is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "a" / "b"), fs::directory_iterator()), 1);

    {
        // A record cut off after {"version":1 is refused as a whole and gives the defaults.
        std::ofstream broken(dir_ / "a" / "b" / "kestrune.dat", std::ios::binary | std::ios::trunc);
        broken << "{\"version\":1";
    }
    EXPECT_EQ(read_settings_file(dir_ / "a" / "b", "kestrune"), default_settings());

    // A folder where the file should be cannot be read.
    fs::create_directories(dir_ / "c" / "kestrune.dat");
    EXPECT_EQ(read_settings_file(dir_ / "c", "kestrune"), default_settings());
}

TEST_F(TempDir, FilesThatNeverEndOrNeverAnswerGiveTheDefaultsAtOnce) {
    using kestrune::fixture::SpecialFile;
    Settings saved;
    saved.far_clip = 123;
    // A whole, valid record: only its size is wrong.
    const std::string oversized = settings_to_json(saved) + std::string(kMaxSettingsFileSize, ' ');
    struct Case {
        const char* folder;
        std::function<void(std::string_view file)> make;
    };
    // Each case expects the defaults: a FIFO that no one writes to, a link to the zero device that
    // yields bytes without end, and a valid record beyond the size cap.
    const Case cases[] = {
        {"fifo", [&](std::string_view file) { temp_.make_special(file, SpecialFile::Fifo); }},
        {"zero", [&](std::string_view file) { temp_.make_special(file, SpecialFile::LinkToDevZero); }},
        {"oversized", [&](std::string_view file) { temp_.write_text(file, oversized); }},
    };
    for (const Case& c : cases) {
        c.make(std::string(c.folder) + "/kestrune.dat");
        EXPECT_EQ(read_settings_file(temp_.path() / c.folder, "kestrune"), default_settings()) << c.folder;
    }
    // At the cap the record is read.
    temp_.write_text("at-cap/kestrune.dat", oversized.substr(0, kMaxSettingsFileSize));
    EXPECT_EQ(read_settings_file(temp_.path() / "at-cap", "kestrune"), saved);
}

TEST_F(TempDir, RewriteKeepsAPrivateSettingsFilePrivate) {
    ASSERT_TRUE(write_settings_file(dir_, "kestrune", default_settings()));
    const fs::path file = settings_file_path(dir_, "kestrune");
    // The file is narrowed to owner read and write, and the second save must leave exactly those
    // permission bits on it.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    Settings s;
    s.volume = 7;
    ASSERT_TRUE(write_settings_file(dir_, "kestrune", s));
    EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(read_settings_file(dir_, "kestrune"), s);
}

// People keep their configuration in a folder of their own and link the settings file there: a
// save must change the linked file and leave the link standing.
TEST_F(TempDir, ASavedLinkedFileStaysLinked) {
    struct Case {
        const char* what;
        fs::path link_text;                   // what the link in the settings folder holds
        fs::path target;                      // the file written, below the temporary folder
        std::optional<fs::path> second_link;  // a link between the two, below the temporary folder
    };
    // In the link-to-a-link case, the settings link reaches middle/kestrune.dat, which links on
    // into dotfiles. In the dangling case the target does not exist, and the save must create it.
    const Case cases[] = {
        {"absolute", temp_.path() / "dotfiles/kestrune.dat", "dotfiles/kestrune.dat", std::nullopt},
        {"relative", "../dotfiles/kestrune.dat", "dotfiles/kestrune.dat", std::nullopt},
        {"a link to a link", temp_.path() / "middle/kestrune.dat", "dotfiles/kestrune.dat",
         fs::path("middle/kestrune.dat")},
        {"dangling", "../dotfiles/new.dat", "dotfiles/new.dat", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty temporary folder, so links and files from the previous
        // case cannot affect it.
        fs::remove_all(temp_.path());
        fs::create_directories(dir_);
        fs::create_directories(temp_.path() / "dotfiles");
        const fs::path target = temp_.path() / c.target;
        if (std::string_view(c.what) != "dangling") {
            // A real file is put at the target first, except in the dangling case, where the save
            // itself must create the target.
            ASSERT_TRUE(write_settings_file(target.parent_path(), "kestrune", {}));
        }
        if (c.second_link) {
            fs::create_directories((temp_.path() / *c.second_link).parent_path());
            fs::create_symlink(target, temp_.path() / *c.second_link);
        }
        const fs::path link = settings_file_path(dir_, "kestrune");
        fs::create_symlink(c.link_text, link);

        Settings s;
        s.volume = 7;
        ASSERT_TRUE(write_settings_file(dir_, "kestrune", s));
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(fs::read_symlink(link), c.link_text);
        if (c.second_link) {
            EXPECT_TRUE(fs::is_symlink(temp_.path() / *c.second_link));
        }
        // symlink_status does not follow links, so this shows the target is a plain file and not
        // another link.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target)));
        // target.stem() is "kestrune" or "new", so this reads the target directly instead of
        // through the link.
        EXPECT_EQ(read_settings_file(target.parent_path(), target.stem().string()), s);
        EXPECT_EQ(read_settings_file(dir_, "kestrune"), s);
        // No temporary file is left beside the link or the target.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
        EXPECT_EQ(std::distance(fs::directory_iterator(target.parent_path()), fs::directory_iterator()), 1);
    }
}

// Links that never reach a file, or only after more links than the system follows, are refused as
// the system refuses them; none of them is replaced. A chain the system follows is written to its
// end.
TEST_F(TempDir, LinksTheSystemWouldNotFollowAreRefusedAndLeftAlone) {
    struct Case {
        const char* what;
        std::vector<fs::path> links;  // each leads to the next; the last leads to `end`
        fs::path end;                 // below the temporary folder
        bool written;
    };
    // Paths are relative to the temporary folder; this one is the file that write_settings_file
    // uses inside dir_.
    const fs::path settings = "settings/kestrune.dat";
    // chain(n) returns n - 1 links, link1 to link{n-1}. With the settings file put first, the
    // chain holds n links, so 40 still reaches real.dat and 41 must be refused.
    const auto chain = [](int links) {
        std::vector<fs::path> out;
        for (int i = 1; i < links; ++i) out.push_back(fmt::format("dotfiles/link{}", i));
        return out;
    };
    const auto with_settings_first = [&](std::vector<fs::path> links) {
        links.insert(links.begin(), settings);
        return links;
    };
    const Case cases[] = {
        {"a link to itself", {settings}, settings, false},
        {"a loop through another folder", {settings, "dotfiles/a", "dotfiles/b"}, settings, false},
        {"a loop that does not pass the settings file", {settings, "dotfiles/a", "dotfiles/b"}, "dotfiles/a", false},
        {"a chain of 41 links", with_settings_first(chain(41)), "dotfiles/real.dat", false},
        {"a chain of 40 links", with_settings_first(chain(40)), "dotfiles/real.dat", true},
    };
    constexpr std::string_view kOld = "old";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(temp_.path());
        fs::create_directories(dir_);
        fs::create_directories(temp_.path() / "dotfiles");
        // When the end is itself one of the links, the chain is a loop with no file to write.
        // Otherwise the end file gets the old text, which must survive a refused save.
        const bool loops = std::find(c.links.begin(), c.links.end(), c.end) != c.links.end();
        if (!loops) temp_.write_text(c.end.generic_string(), kOld);
        for (std::size_t i = 0; i < c.links.size(); ++i) {
            const fs::path next = i + 1 < c.links.size() ? c.links[i + 1] : c.end;
            // Each link holds the absolute path of the next entry, and the last one points at end.
            fs::create_symlink(temp_.path() / next, temp_.path() / c.links[i]);
        }

        Settings s;
        s.volume = 7;
        const auto saved = write_settings_file(dir_, "kestrune", s);
        EXPECT_EQ(saved.has_value(), c.written);
        if (c.written) {
            EXPECT_EQ(read_settings_file(temp_.path() / "dotfiles", "real"), s);
        } else {
            if (!saved) {
                // A refused save reports ELOOP, the same error the system gives when it stops
                // following links.
                EXPECT_EQ(saved.error().os_code, ELOOP);
            }
            if (!loops) {
                std::ifstream end(temp_.path() / c.end, std::ios::binary);
                EXPECT_EQ(std::string(std::istreambuf_iterator<char>(end), {}), kOld);
            }
        }
        for (std::size_t i = 0; i < c.links.size(); ++i) {
            const fs::path next = i + 1 < c.links.size() ? c.links[i + 1] : c.end;
            std::error_code ec;
            EXPECT_EQ(fs::read_symlink(temp_.path() / c.links[i], ec), temp_.path() / next) << c.links[i];
        }
        // No temporary file is left in either folder.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
        // Every link except the first lies in dotfiles, plus the end file when there is no loop.
        // For the chain of 40, that is 39 links and real.dat, 40 entries in all.
        EXPECT_EQ(std::distance(fs::directory_iterator(temp_.path() / "dotfiles"), fs::directory_iterator()),
                  static_cast<std::ptrdiff_t>(c.links.size() - 1 + (loops ? 0 : 1)));
    }
}

TEST_F(TempDir, AFolderThatCannotBeCreatedIsAnError) {
    fs::create_directories(dir_);
    { std::ofstream blocker(dir_ / "file"); }
    EXPECT_FALSE(write_settings_file(dir_ / "file" / "sub", "kestrune", default_settings()));
}

TEST(SettingsFile, NameAndFolder) {
    // The name is lower-cased, accented capitals included, and ".dat" is appended.
    EXPECT_EQ(settings_file_path("/c", "Kestrune"), fs::path("/c/kestrune.dat"));
    EXPECT_EQ(settings_file_path("/c", "\u00c9DIT"), fs::path("/c/\u00e9dit.dat"));
    // The first folder is used only when it is an absolute path; otherwise the home folder's
    // .config is used. With neither available, the result is the current folder.
    EXPECT_EQ(config_directory_from("/x/cfg", "/home/u"), fs::path("/x/cfg/Halvenstok/Trovedeck/config"));
    EXPECT_EQ(config_directory_from(std::nullopt, "/home/u"), fs::path("/home/u/.config/Halvenstok/Trovedeck/config"));
    EXPECT_EQ(config_directory_from("", "/home/u"), fs::path("/home/u/.config/Halvenstok/Trovedeck/config"));
    EXPECT_EQ(config_directory_from("relative", "/home/u"), fs::path("/home/u/.config/Halvenstok/Trovedeck/config"));
    EXPECT_EQ(config_directory_from(std::nullopt, std::nullopt), fs::path("./"));
}

TEST(SettingsFile, ReloadIsPendingWhenListedKindsChange) {
    struct Case {
        std::uint32_t from;
        std::uint32_t to;
        bool reload;
    };
    const Case cases[] = {
        {0x1f, 0x1f, false},
        {0x5f, 0x7f, false},  // raw files toggled while every entry is already raw
        {0x3f, 0x7f, true},
        {0x1f, 0x0f, true},   // 0x10 has no control, but counts
        {0x1f, 0x3f, true},
        {0x3f, 0x1f, true},
        {0x1f, 0x1e, true},
        {0x1f, 0x11f, false}, // bits above 0x40 mean nothing
    };
    for (const Case& c : cases) {
        EXPECT_EQ(load_settings_need_reload(c.from, c.to), c.reload) << std::hex << c.from << " " << c.to;
        // With true as the first argument a reload is always pending, whatever the two values.
        EXPECT_TRUE(reload_pending_after_save(true, c.from, c.to));
    }
}

TEST(SettingsFile, CustomScaleTextIsTheShortestFloatText) {
    struct Case {
        float value;
        std::string_view text;
    };
    // Unlike the JSON form, this is the shortest text that reads back as the float itself. So 0.1f
    // gives "0.1", not 0.10000000149011612, and exponents carry no plus sign or ".0", as in 1e16
    // and 1e-5.
    const Case cases[] = {
        {1.0f, "1.0"}, {0.1f, "0.1"}, {2.5f, "2.5"}, {-2.0f, "-2.0"}, {0.0001f, "0.0001"},
        {123456.0f, "123456.0"}, {1e16f, "1e16"}, {1.5e17f, "1.5e17"}, {1e-5f, "1e-5"},
        {0.01f, "0.01"}, {9999999.0f, "9999999.0"},
    };
    for (const Case& c : cases) EXPECT_EQ(custom_scale_text(c.value), c.text) << c.value;
}

}  // namespace
}  // namespace mirrel::app
