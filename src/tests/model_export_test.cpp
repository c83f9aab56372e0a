/*
 * Checks model export at several levels: relative image paths, in-place scaling of a model,
 * reading a model with its materials resolved, where material images are written, which formats
 * get written, the export scale, and failures. ModelExportTest builds one rock model in a
 * TestInstall and calls the export functions directly. ExportRoadModelTest writes a game folder of
 * resources, loads it into a DoomAssetManager and exports rows by name, reading back each row's
 * status text. In both fixtures the install must be built (add_model or load_crate_install) before
 * anything is read or exported.
 */
#include "export/model_export.hpp"

#include "doom.hpp"
#include "assets/model_asset.hpp"
#include "test_install.hpp"

#include "kestrune/fixture/external_program.hpp"
#include "kestrune/fixture/material_text.hpp"
#include "kestrune/fixture/model_entry.hpp"

#include "mirrel/app/export.hpp"
#include "mirrel/app/message.hpp"
#include "mirrel/model/vertex_buffer.hpp"

#include "zent_test_reader.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace doom {
namespace {

namespace fs = std::filesystem;
using kestrune::fixture::MaterialText;
using kestrune::fixture::StaticModelMesh;
using kestrune::fixture::StaticModelVertex;
using mirrel::app::ModelMaterialProcessing;
using mirrel::app::ModelSettings;
using mirrel::model::Model;
using mirrel::model::Vec3;
using test::files_below;
using kestrune::fixture::read_file_text;
using test::TestInstall;

// The vertex lies in the z = 0 plane and repeats its x and y as its UV, so a vertex can be
// recognised by position after regrouping; material indexes the mesh's surface_materials.
StaticModelVertex vertex(float x, float y, std::uint8_t material = 0) {
    StaticModelVertex v;
    v.position = {x, y, 0};
    v.surface_uv = {x, y};
    v.material = material;
    return v;
}

// Two triangles, the first of material 0 and the second of material 1.
StaticModelMesh two_material_mesh(std::string first, std::string second) {
    StaticModelMesh mesh;
    // The expectations below name only the two surface materials, so this name is not expected to
    // become a material of the read model.
    mesh.material = "own name";
    mesh.surface_materials = {std::move(first), std::move(second)};
    // Vertices 0 to 2 use material 0 and vertices 3 to 5 use material 1; after regrouping by
    // material, the second mesh starts at (2, 0, 0) with faces {0, 1, 2}.
    mesh.vertices = {vertex(0, 0), vertex(1, 0), vertex(0, 1), vertex(2, 0, 1), vertex(3, 0, 1), vertex(2, 1, 1)};
    mesh.indices = {0, 1, 2, 3, 4, 5};
    return mesh;
}

// A missing want means no relative path is expected; an empty string means the two paths are the
// same. Trailing slashes and "." segments are expected to make no difference, an absolute image
// path under a relative folder comes back unchanged, and a relative image path under an absolute
// folder gives no result.
TEST(RelativePath, FromTheModelFolderToAnImage) {
    struct Case {
        const char* path;
        const char* base;
        std::optional<const char*> want;
    };
    const Case cases[] = {
        {"/e/models/m/_images/a.png", "/e/models/m", "_images/a.png"},
        {"/e/materials/x/a.png", "/e/models/m", "../../materials/x/a.png"},
        {"/e/models/m/a.png", "/e/models/m/", "a.png"},
        {"/e/./models/a.png", "/e/models", "a.png"},
        {"e/a.png", "e/a.png", ""},
        {"/e/a.png", "e/models", "/e/a.png"},  // only the image's path is absolute
        {"e/a.png", "/e/models", std::nullopt},
        {"e/x/a.png", "e/../y", std::nullopt},  // the folder climbs where the two differ
        {"../out/materials/a.png", "../out/models/m", "../../materials/a.png"},
    };
    for (const Case& c : cases) {
        const auto got = relative_path_from(c.path, c.base);
        if (!c.want) {
            EXPECT_FALSE(got) << c.path << " from " << c.base;
        } else {
            // ASSERT stops the test before the optional is dereferenced when a path was expected
            // but none came back.
            ASSERT_TRUE(got) << c.path << " from " << c.base;
            EXPECT_EQ(got->generic_string(), *c.want) << c.path << " from " << c.base;
        }
    }
}

// Scaling by 2 is expected to multiply everything that is a position or offset (bone positions,
// vertex positions, blend shape targets, hair particles, IK target offsets, vector constraint
// offsets) and to leave local scale, normals, UVs and rotation offsets as they are; for example
// local_position (0, 0, 3) becomes (0, 0, 6).
TEST(ScaleModel, PositionsAreScaledAndDirectionsKept) {
    Model model;
    mirrel::model::Bone bone;
    bone.local_position = {0, 0, 3};
    bone.world_position = {1, 1, 1};
    bone.local_scale = {1, 1, 1};
    model.bones.push_back(bone);
    mirrel::model::Mesh mesh;
    mesh.vertices = mirrel::model::vertex_buffer_with_capacity(1, 1, 1, 1);
    // The buffer is given room first; create_vertex then adds the vertex at index 0 that the
    // setters below fill in.
    mirrel::model::vertex_buffer_create_vertex(mesh.vertices);
    mirrel::model::set_vertex_position(mesh.vertices, 0, {1, 0, 0});
    mirrel::model::set_vertex_normal(mesh.vertices, 0, {0, 0, 1});
    mirrel::model::set_vertex_uv(mesh.vertices, 0, 0, 0.5f, 0.25f);
    // The target moves vertex 0 by (0, 1, 0) and is expected to read (0, 2, 0) after scaling.
    mesh.blend_shapes.push_back({"smile", {{0, Vec3{0, 1, 0}}}, 1.0f});
    model.meshes.push_back(mesh);
    // Both hair particles are expected to be scaled, including (0, 0, 1), which looks like a
    // direction: hair particles are all treated as positions.
    model.hairs.push_back({std::nullopt, {1}, {{1, 2, 3}, {0, 0, 1}}, std::nullopt});
    mirrel::model::IkHandle handle;
    handle.target_offset = Vec3{0, 4, 0};
    model.ik_handles.push_back(handle);
    mirrel::model::Constraint offset;
    offset.offset = mirrel::model::OffsetVector{{1, 0, 0}};
    mirrel::model::Constraint rotation;
    rotation.offset = mirrel::model::OffsetRotation{{0, 0, 0, 1}};
    model.constraints = {offset, rotation};

    scale_model(model, 2.0f);
    EXPECT_EQ(model.bones[0].local_position, (Vec3{0, 0, 6}));
    EXPECT_EQ(model.bones[0].world_position, (Vec3{2, 2, 2}));
    EXPECT_EQ(model.bones[0].local_scale, (Vec3{1, 1, 1}));
    const auto& vertices = model.meshes[0].vertices;
    EXPECT_EQ(mirrel::model::vertex_position(vertices, 0), (Vec3{2, 0, 0}));
    EXPECT_EQ(mirrel::model::vertex_normal(vertices, 0), (Vec3{0, 0, 1}));
    EXPECT_EQ(mirrel::model::vertex_uv(vertices, 0, 0), (std::array<float, 2>{0.5f, 0.25f}));
    EXPECT_EQ(model.meshes[0].blend_shapes[0].targets.at(0), (Vec3{0, 2, 0}));
    EXPECT_EQ(model.hairs[0].particles, (std::vector<Vec3>{{2, 4, 6}, {0, 0, 2}}));
    EXPECT_EQ(model.ik_handles[0].target_offset, (Vec3{0, 8, 0}));
    EXPECT_EQ(std::get<mirrel::model::OffsetVector>(model.constraints[0].offset).value, (Vec3{2, 0, 0}));
    EXPECT_EQ(std::get<mirrel::model::OffsetRotation>(model.constraints[1].offset).value,
              (mirrel::model::Quat{0, 0, 0, 1}));
}

// Fixture around a TestInstall; add_model must run before model_folder or read, which look the
// entry up.
class ModelExportTest : public ::testing::Test {
protected:
    // A model with one mesh of two materials; "models/mat/stone" is a material asset using two
    // images, the other name is no asset at all.
    void add_model() {
        install.add_image("art/stone_d.tga");
        install.add_image("art/stone_n.tga", 20);
        install.add_material("models/mat/stone", MaterialText()
                                                     .texture("bumpmap", "art/stone_n.tga")
                                                     .texture("diffusemap", "art/stone_d.tga")
                                                     .text());
        // The mesh's two surface materials are the stone asset and "missing", which has no
        // material asset.
        install.add(DoomAssetKind::Model, "model", "models/props/rock.lwo",
                    kestrune::fixture::static_model_entry({two_material_mesh("models/mat/stone", "missing")}));
        // Writes the install to disk so the entries added above can be found.
        install.write();
    }

    // The folder depends on the current settings, so tests call this after changing them; in these
    // cases it lies at models/models/props below the export root.
    fs::path model_folder() {
        auto folder = model_export_directory(install.context.settings, install.entry("models/props/rock.lwo"));
        EXPECT_TRUE(folder);
        return *folder;
    }

    // Passing no folder reads without writing any image; with a folder, images are written as
    // model_material_processing says.
    mirrel::Result<Model, AssetError> read(std::optional<fs::path> folder) {
        return read_model(install.entry("models/props/rock.lwo"), install.context, install.assets, std::move(folder));
    }

    TestInstall install;
};

// Materials follow the order of surface material indices. The diffuse image is expected before the
// bump map although the material text lists the bump map first, and without a folder the file
// names are bare stems.
TEST_F(ModelExportTest, ReadModelResolvesMaterialsAndRegroupsTheMeshes) {
    add_model();
    const auto model = read(std::nullopt);
    ASSERT_TRUE(model) << describe(model.error());
    ASSERT_EQ(model->materials.size(), 2u);
    EXPECT_EQ(model->materials[0].name, "models/mat/stone");
    ASSERT_EQ(model->materials[0].textures.size(), 2u);
    EXPECT_EQ(model->materials[0].textures[0].file_name, "stone_d");
    EXPECT_EQ(model->materials[0].textures[1].file_name, "stone_n");
    EXPECT_EQ(model->materials[1].name, "missing");
    EXPECT_TRUE(model->materials[1].textures.empty());
    ASSERT_EQ(model->meshes.size(), 2u);
    EXPECT_EQ(model->meshes[0].material, 0u);
    EXPECT_EQ(model->meshes[1].material, 1u);
    EXPECT_EQ(mirrel::model::vertex_position(model->meshes[1].vertices, 0), (Vec3{2, 0, 0}));
    EXPECT_EQ(model->meshes[1].faces, (mirrel::model::FaceBuffer{{0, 1, 2}}));
    // The preview reads without a folder: nothing is written.
    EXPECT_FALSE(fs::exists(install.e()));
}

// With InModelFolder images go to _images beside the model; with InMaterialFolder they go to
// materials/<material name> and the model refers to them through "../../../", three steps up from
// models/models/props to the export root; with Skip nothing is written and the names stay stems.
TEST_F(ModelExportTest, MaterialImagesGoWhereTheSettingSays) {
    add_model();
    struct Case {
        ModelMaterialProcessing processing;
        std::vector<std::string> texture_names;  // as the model refers to them
        std::vector<std::string> images;         // written, below the export folder
    };
    const Case cases[] = {
        {ModelMaterialProcessing::InModelFolder,
         {"_images/stone_d.png", "_images/stone_n.png"},
         {"models/models/props/_images/stone_d.png", "models/models/props/_images/stone_n.png"}},
        {ModelMaterialProcessing::InMaterialFolder,
         {"../../../materials/models/mat/stone/stone_d.png", "../../../materials/models/mat/stone/stone_n.png"},
         {"materials/models/mat/stone/stone_d.png", "materials/models/mat/stone/stone_n.png"}},
        {ModelMaterialProcessing::Skip, {"stone_d", "stone_n"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(mirrel::app::variant_name(c.processing));
        // Clears the previous case's output so files_below lists only this case's files.
        fs::remove_all(install.e());
        install.context.settings.model_material_processing = c.processing;
        const fs::path folder = model_folder();
        const auto model = read(folder);
        ASSERT_TRUE(model) << describe(model.error());
        std::vector<std::string> names;
        for (const auto& texture : model->materials[0].textures) {
            // generic_string keeps forward slashes so the comparison holds on every platform.
            names.push_back(fs::path(texture.file_name).generic_string());
            // In the Skip case the names are stems with no file behind them, so existence is only
            // checked when images are expected.
            if (!c.images.empty()) {
                EXPECT_TRUE(fs::is_regular_file(folder / texture.file_name)) << texture.file_name;
            }
        }
        EXPECT_EQ(names, c.texture_names);
        EXPECT_EQ(files_below(install.e()), c.images);
    }
}

// model_settings is a bit mask of formats: Obj writes both a .mtl and an .obj, an empty mask
// writes nothing, and so does the lone 0x10 bit.
TEST_F(ModelExportTest, ModelIsWrittenOncePerSelectedFormat) {
    add_model();
    // Skipping material images keeps files_below limited to the model files.
    install.context.settings.model_material_processing = ModelMaterialProcessing::Skip;
    struct Case {
        std::uint32_t model_settings;
        bool hair_only;
        std::vector<std::string> files;
    };
    const Case cases[] = {
        {ModelSettings::Zent, false, {"rock.zent"}},
        {ModelSettings::Obj | ModelSettings::Zent, false, {"rock.mtl", "rock.obj", "rock.zent"}},
        {0, false, {}},
        {0x10, false, {}},
        // Hair without meshes is written as Zent only.
        {ModelSettings::Obj | ModelSettings::Fbx, true, {}},
        {ModelSettings::Obj | ModelSettings::Zent | ModelSettings::Fbx, true, {"rock.zent"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model_settings);
        fs::remove_all(install.e());
        install.context.settings.model_settings = c.model_settings;
        const fs::path folder = model_folder();
        auto model = read(folder);
        ASSERT_TRUE(model);
        if (c.hair_only) {
            // Replacing the meshes with a single hair gives a hair-only model, which is expected
            // to be written as Zent only and not at all when the Zent bit is unset.
            model->meshes.clear();
            model->hairs.push_back({std::nullopt, {1}, {{0, 0, 0}, {0, 0, 1}}, std::nullopt});
        }
        const auto written = export_model_files(install.context, install.entry("models/props/rock.lwo"),
                                                std::move(*model), folder);
        ASSERT_TRUE(written);
        EXPECT_EQ(files_below(folder), c.files);
    }
}

// The vertex at x = 1 is expected at x = 2 with auto scale and no custom value, at 0.5 when a
// custom scale of 0.5 is set with auto scale on, and at 1 with auto scale off, where the custom
// value is not applied; the normal stays (0, 0, 1) in every case.
TEST_F(ModelExportTest, PositionsAreWrittenAtTheExportScale) {
    add_model();
    install.context.settings.model_material_processing = ModelMaterialProcessing::Skip;
    install.context.settings.model_settings = ModelSettings::Obj;
    struct Case {
        bool auto_scale;
        std::optional<float> custom;
        const char* vertex;
    };
    const Case cases[] = {
        {true, std::nullopt, "v 2.000000 0.000000 0.000000\n"},
        {true, 0.5f, "v 0.500000 0.000000 0.000000\n"},
        {false, 0.5f, "v 1.000000 0.000000 0.000000\n"},
    };
    // The folder is not cleared between cases; each export overwrites rock.obj before it is read.
    for (const Case& c : cases) {
        install.context.settings.auto_scale = c.auto_scale;
        install.context.settings.custom_scale = c.custom;
        const fs::path folder = model_folder();
        auto model = read(folder);
        ASSERT_TRUE(model);
        ASSERT_TRUE(export_model_files(install.context, install.entry("models/props/rock.lwo"), std::move(*model), folder));
        const std::string obj = read_file_text(folder / "rock.obj");
        EXPECT_NE(obj.find(c.vertex), std::string::npos) << obj;
        EXPECT_NE(obj.find("vn 0.000000 0.000000 1.000000\n"), std::string::npos);
    }
}

// The model is read without a folder, so any file under the export root could only come from the
// failing exports, and none is expected.
TEST_F(ModelExportTest, WriteFailuresAndEmptyNamesFail) {
    add_model();
    install.context.settings.model_settings = ModelSettings::Obj | ModelSettings::Zent;
    auto model = read(std::nullopt);
    ASSERT_TRUE(model);

    // Writing into a folder that does not exist is expected to fail as a ModelWrite error of kind
    // NotFound rather than create the folder.
    const auto missing_folder = export_model_files(install.context, install.entry("models/props/rock.lwo"), *model,
                                                   install.e() / "not/created");
    ASSERT_FALSE(missing_folder);
    const auto* failure = std::get_if<export_failure::ModelWrite>(&missing_folder.error());
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->error.kind, mirrel::IoErrorKind::NotFound);

    // A default ResourceEntry has no name to derive a file name from, so the export fails with
    // NoFileName.
    ResourceEntry unnamed;
    const auto no_name = export_model_files(install.context, unnamed, *model, install.e());
    ASSERT_FALSE(no_name);
    EXPECT_TRUE(std::holds_alternative<export_failure::NoFileName>(no_name.error()));
    EXPECT_EQ(files_below(install.e()), std::vector<std::string>{});
}

// ---------------------------------------------------------------------------------------------
// The whole road: a synthetic install loaded and exported through the asset manager.

class ExportRoadModelTest : public ::testing::Test {
protected:
    // Output goes below the temporary folder, unscaled, as OBJ plus Zent.
    ExportRoadModelTest() {
        settings.output_directory = e().string();
        settings.auto_scale = false;
        settings.model_settings = ModelSettings::Obj | ModelSettings::Zent;
    }

    fs::path e() const { return out.path() / "export"; }

    // Maps each asset's column 0 text (its name without extension, such as "models/props/crate")
    // to its row, exports the requested rows, then returns column 2 of each, the status text such
    // as "Exported" or "Error".
    std::map<std::string, std::string> export_named(const std::vector<std::string>& names) {
        std::vector<std::uint64_t> rows;
        std::map<std::string, std::uint64_t> row_of;
        // When two rows show the same name, the later row wins.
        for (std::uint64_t row = 0; row < manager.len(); ++row) row_of[manager.asset_info(row)[0].text] = row;
        for (const auto& name : names) {
            EXPECT_TRUE(row_of.contains(name)) << name;
            rows.push_back(row_of[name]);
        }
        // The statuses are read right after export_assets returns, so the test relies on the
        // export having finished by then.
        auto [sender, receiver] = mirrel::app::make_channel<mirrel::app::Message>();
        manager.export_assets(settings, sender, manager.prepare_export(rows));
        std::map<std::string, std::string> statuses;
        for (const auto& name : names) statuses[name] = manager.asset_info(row_of[name])[2].text;
        return statuses;
    }

    // A model of two materials: one with three images, one on the virtual texture.
    void load_crate_install() {
        kestrune::fixture::ResourcePair pair;
        pair.add("image", "art/crate_d.tga", test::rgba_image_entry(1));
        pair.add("image", "art/crate_n.tga", test::rgba_image_entry(2));
        pair.add("image", "art/crate_s.tga", test::rgba_image_entry(3));
        pair.add("material", "models/mat/crate", test::text_bytes(MaterialText()
                                                                      .texture("diffusemap", "art/crate_d.tga")
                                                                      .texture("bumpmap", "art/crate_n.tga")
                                                                      .texture("specularmap", "art/crate_s.tga")
                                                                      .text()));
        pair.add("material", "models/mat/screen",
                 test::text_bytes(MaterialText().virtual_mapping("1").texture("diffusemap", "art/none").text()));
        pair.add("model", "models/props/crate.lwo",
                 kestrune::fixture::static_model_entry({two_material_mesh("models/mat/crate", "models/mat/screen")}));
        game.write_vmtr("screens.vmtr", kestrune::fixture::VmtrText().texture(0, 0, 120, 120, "models/mat/screen").text());
        game.write_mega2("_vmtr_sq1.mega2", kestrune::fixture::Mega2File(4, 4).bytes());
        // load_files returns no value when loading succeeds.
        ASSERT_EQ(manager.load_files(settings, {game.write_resources("base/gameresources.index", pair)}), std::nullopt);
    }

    kestrune::fixture::GameFolder game;
    kestrune::fixture::TempDir out;
    mirrel::app::Settings settings;
    DoomAssetManager manager;
};

// Exporting the material writes its images under materials, while the model writes its own copies
// into _images beside it, four of them from the virtual texture. The expected order of the crate's
// images is diffuse, specular, bump, not the order of the material text.
TEST_F(ExportRoadModelTest, ModelAndMaterialExportWithImagesTheirFilesFind) {
    load_crate_install();

    const auto statuses = export_named({"models/props/crate", "models/mat/crate"});
    EXPECT_EQ(statuses, (std::map<std::string, std::string>{{"models/props/crate", "Exported"},
                                                            {"models/mat/crate", "Exported"}}));
    const fs::path folder = e() / "models/models/props";
    EXPECT_EQ(files_below(e()), (std::vector<std::string>{
                                    "materials/models/mat/crate/crate_d.png",
                                    "materials/models/mat/crate/crate_n.png",
                                    "materials/models/mat/crate/crate_s.png",
                                    "models/models/props/_images/crate_d.png",
                                    "models/models/props/_images/crate_n.png",
                                    "models/models/props/_images/crate_s.png",
                                    "models/models/props/_images/screen_vmtr_c.png",
                                    "models/models/props/_images/screen_vmtr_g.png",
                                    "models/models/props/_images/screen_vmtr_m.png",
                                    "models/models/props/_images/screen_vmtr_s.png",
                                    "models/models/props/crate.mtl",
                                    "models/models/props/crate.obj",
                                    "models/models/props/crate.zent",
                                }));

    const auto obj = kestrune::fixture::assimp_info(folder / "crate.obj");
    // In OBJ the material names have their slashes turned into underscores.
    EXPECT_EQ(obj.materials, (std::vector<std::string>{"models_mat_crate", "models_mat_screen"})) << obj.output;
    // assimp takes no texture of the usage OBJ has no slot for (the virtual texture's fourth layer).
    EXPECT_EQ(obj.textures, (std::vector<std::string>{"_images/crate_d.png", "_images/crate_s.png",
                                                      "_images/crate_n.png", "_images/screen_vmtr_c.png",
                                                      "_images/screen_vmtr_s.png", "_images/screen_vmtr_g.png"}))
        << obj.output;
    for (const auto& texture : obj.textures) EXPECT_TRUE(fs::is_regular_file(folder / texture)) << texture;

    const auto zent = zent_test::read_zent_file(folder / "crate.zent");
    ASSERT_TRUE(zent.root) << zent.error;
    const auto* modl = zent.root->child("modl");
    ASSERT_NE(modl, nullptr);
    std::vector<std::string> names;
    std::vector<std::string> files;
    // Each matl child carries its name in property "n" and one file child per image, whose
    // property "p" is the path relative to the model folder.
    for (const auto* matl : modl->children_with("matl")) {
        names.push_back(matl->property("n")->text());
        for (const auto* file : matl->children_with("file")) files.push_back(file->property("p")->text());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"models/mat/crate", "models/mat/screen"}));
    // Zent keeps all seven images, including screen_vmtr_m, which the OBJ read above lacks.
    EXPECT_EQ(files, (std::vector<std::string>{"_images/crate_d.png", "_images/crate_s.png", "_images/crate_n.png",
                                               "_images/screen_vmtr_c.png", "_images/screen_vmtr_s.png",
                                               "_images/screen_vmtr_g.png", "_images/screen_vmtr_m.png"}));
    for (const auto& file : files) EXPECT_TRUE(fs::is_regular_file(folder / file)) << file;
    EXPECT_EQ(modl->children_with("mesh").size(), 2u);
}

// Each case puts a folder where one image must be written; the row is expected to end as "Error",
// and an image written before the failing one is expected to stay on disk.
TEST_F(ExportRoadModelTest, WritesThatFailInTheExportFolderMakeTheRowAnError) {
    // Tests run as root, where file modes refuse nothing: a folder takes the path of a file.
    load_crate_install();
    struct Case {
        const char* occupied;
        const char* row;
        const char* written_before;  // stays
    };
    const Case cases[] = {
        {"materials/models/mat/crate/crate_n.png", "models/mat/crate", "materials/models/mat/crate/crate_d.png"},
        {"models/models/props/_images/crate_s.png", "models/props/crate", "models/models/props/_images/crate_d.png"},
        {"models/models/props/_images/screen_vmtr_g.png", "models/props/crate", nullptr},
    };
    for (const Case& c : cases) {
        fs::remove_all(e());
        // The folder takes the full path of the image file itself, so writing that file fails.
        fs::create_directories(e() / c.occupied);
        EXPECT_EQ(export_named({c.row}).at(c.row), "Error") << c.occupied;
        if (c.written_before) {
            EXPECT_TRUE(fs::is_regular_file(e() / c.written_before)) << c.written_before;
        }
    }
}

// Twelve models share one material under InMaterialFolder, so all of them write the same
// big_d.png; the test expects exactly one file there and its last pixel intact after all the
// writes.
TEST_F(ExportRoadModelTest, ModelsSharingAMaterialWriteItsImagesWhole) {
    // Models exported in parallel all write the material's images into its one folder.
    kestrune::fixture::ResourcePair pair;
    std::vector<std::uint8_t> pixels(64 * 64 * 4);
    // i * 31 % 251 gives bytes that vary from pixel to pixel, so a mixed or shortened file would
    // show in the pixel read back.
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 31 % 251);
    pair.add("image", "art/big_d.tga", kestrune::fixture::image_entry({3, 64, 64, pixels}));
    pair.add("material", "models/mat/shared",
             test::text_bytes(MaterialText().texture("diffusemap", "art/big_d.tga").text()));
    std::vector<std::string> names;
    for (int i = 0; i < 12; ++i) {
        const std::string name = "models/props/m" + std::to_string(i);
        pair.add("model", name + ".lwo",
                 kestrune::fixture::static_model_entry({two_material_mesh("models/mat/shared", "models/mat/shared")}));
        names.push_back(name);
    }
    settings.model_material_processing = ModelMaterialProcessing::InMaterialFolder;
    settings.model_settings = ModelSettings::Obj;
    ASSERT_EQ(manager.load_files(settings, {game.write_resources("base/gameresources.index", pair)}), std::nullopt);

    for (const auto& [name, status] : export_named(names)) EXPECT_EQ(status, "Exported") << name;
    EXPECT_EQ(files_below(e() / "materials"), std::vector<std::string>{"models/mat/shared/big_d.png"});
    // im.load() decodes the whole image, so a truncated file makes the script exit with a nonzero
    // code.
    const auto read_back = kestrune::fixture::run_python(
        "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\nim.load()\n"
        "print(im.size, im.convert('RGBA').getpixel((63, 63)))\n",
        {(e() / "materials/models/mat/shared/big_d.png").string()});
    ASSERT_EQ(read_back.exit_code, 0) << read_back.text;
    // Pixels are four bytes each, row by row: pixel (63, 63) starts at (63 * 64 + 63) * 4 = 16380.
    const std::size_t last = (63 * 64 + 63) * 4;
    EXPECT_EQ(read_back.text, "(64, 64) (" + std::to_string(pixels[last]) + ", " + std::to_string(pixels[last + 1]) +
                                  ", " + std::to_string(pixels[last + 2]) + ", " + std::to_string(pixels[last + 3]) +
                                  ")\n");
    // The model's material file points three folders up from models/models/props into the shared
    // material folder.
    EXPECT_NE(read_file_text(e() / "models/models/props/m3.mtl").find("map_Kd ../../../materials/models/mat/shared/big_d.png"),
              std::string::npos);
}

}  // namespace
}  // namespace doom
