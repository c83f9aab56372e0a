#include "mirrel/model/model_writer.hpp"
#include "model_fixture.hpp"

#include "kestrune/fixture/file_size_limit.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace model_test {
namespace {

// One triangle and many long material names: a small OBJ, and an MTL under the file's 8 KiB
// buffer, so all of it reaches the disk only at the end.
Model model_with_large_material_library() {
    Model model;
    model.meshes = {triangle_mesh()};
    model.meshes[0].material = 0;
    for (int i = 0; i < 30; ++i) model.materials.push_back({std::string(100, 'a' + i % 26), {}, {}});
    return model;
}

// 32 bones and 1000 vertices weighted to two of them each: a weight matrix that makes the script
// larger than the scene and passes the text output's 64 KiB step by a few KiB, so the script's
// last piece, under the file's 8 KiB buffer, reaches the disk only at the end.
Model model_with_large_weight_matrix() {
    Model model;
    model.bones.resize(32);
    std::vector<VertexFields> vertices(1000);
    for (std::size_t v = 0; v < vertices.size(); ++v)
        vertices[v].influences = {Influence{static_cast<std::uint16_t>(v % 32), 0.5f},
                                  Influence{static_cast<std::uint16_t>((v + 1) % 32), 0.5f}};
    model.meshes = {make_mesh(vertices, {{0, 1, 2}}, 0, 2, 0)};
    return model;
}

std::vector<std::string> names_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(TwoFileWritersTest, FailedLastWriteOfTheSecondFileKeepsTheEarlierPair) {
    struct Case {
        ModelFileType type;
        Model model;
        std::string first, second;
    };
    const Case cases[] = {
        {ModelFileType::Obj, model_with_large_material_library(), "m.obj", "m.mtl"},
        {ModelFileType::MayaAscii, model_with_large_weight_matrix(), "m.ma", "m_BIND.mel"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        const kestrune::fixture::TempDir probe;
        ASSERT_TRUE(model_to_file(c.model, probe.path() / "m", c.type).has_value());
        const auto first_size = std::filesystem::file_size(probe.path() / c.first);
        const auto second_size = std::filesystem::file_size(probe.path() / c.second);
        // Only the second file's last byte may pass the limit.
        ASSERT_LT(first_size + 1, second_size);

        const kestrune::fixture::TempDir dir;
        ASSERT_TRUE(model_to_file(golden_model(), dir.path() / "m", c.type).has_value());
        const std::string old_first = kestrune::fixture::read_file_text(dir.path() / c.first);
        const std::string old_second = kestrune::fixture::read_file_text(dir.path() / c.second);
        auto written = [&] {
            const kestrune::fixture::FileSizeLimit limit(second_size - 1);
            EXPECT_TRUE(limit.set());
            return model_to_file(c.model, dir.path() / "m", c.type);
        }();
        ASSERT_FALSE(written.has_value());
        EXPECT_EQ(written.error().kind, ModelWriteErrorKind::Io);
        EXPECT_EQ(written.error().io.os_code, EFBIG);
        EXPECT_EQ(kestrune::fixture::read_file_text(dir.path() / c.first), old_first);
        EXPECT_EQ(kestrune::fixture::read_file_text(dir.path() / c.second), old_second);
        std::vector<std::string> files{c.first, c.second};
        std::sort(files.begin(), files.end());
        EXPECT_EQ(names_in(dir.path()), files);
    }
}

}  // namespace
}  // namespace model_test
