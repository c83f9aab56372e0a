/*
 * Checks the document builder through the binary writer and the strict test reader. It covers a
 * new document's fixed top-level frame, where the root id is read from, the model node's
 * properties, texture names derived from paths, and a texture object with its connection. Results
 * are compared as text from describe: one line per node, properties after the name, children
 * indented by two spaces.
 */
#include "mirrel/fbx/fbx_document.hpp"

#include "fbx_test_reader.hpp"
#include "kestrune/fixture/game_folder.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace mirrel::fbx {
namespace {

using fbx_test::describe;
using fbx_test::ReadNode;

class FbxDocumentTest : public ::testing::Test {
protected:
    // The document written and read back by the strict reader.
    std::vector<ReadNode> written(FbxDocument document) {
        const auto path = dir_.path() / "doc.fbx";
        // A failed write or read is recorded as a test failure and yields an empty list.
        auto status = write_fbx_file(path, std::move(document.nodes));
        EXPECT_TRUE(status) << (status ? "" : status.error().detail);
        fbx_test::ReadResult read = fbx_test::read_fbx_file(path);
        EXPECT_TRUE(read.nodes) << read.error;
        return read.nodes.value_or(std::vector<ReadNode>{});
    }

    kestrune::fixture::TempDir dir_;
};

TEST_F(FbxDocumentTest, NewDocumentIsTheFixedFrame) {
    FbxDocument document = fbx_document_new();
    EXPECT_EQ(fbx_document_root_id(document), 0);
    // The counter is already at 1 after construction, so the first object id handed out is 1; the
    // texture test expects L 1.
    EXPECT_EQ(document.id_counter->load(), 1);
    EXPECT_EQ(fbx_objects(document).name, "Objects");
    EXPECT_EQ(fbx_connections(document).name, "Connections");
    EXPECT_EQ(document.nodes[document.takes].name, "Takes");
    EXPECT_EQ(document.nodes[document.documents].name, "Documents");

    const std::vector<ReadNode> nodes = written(std::move(document));
    std::string tree;
    for (const ReadNode& node : nodes) tree += describe(node);
    EXPECT_EQ(tree, R"(FBXHeaderExtension
  FBXHeaderVersion I 1003
  FBXVersion I 7400
  EncryptionType I 0
CreationTimeStamp
  Version I 1000
  Year I 2019
  Month I 4
  Day I 26
  Hour I 10
  Minute I 39
  Second I 36
  Millisecond I 240
FileId R "(\xb3*\xeb\xb6$\xcc\xc2\xbf\xc8\xb0*\xa9+\xfc\xf1"
CreationTime S "1970-01-01 10:00:00:000"
Creator S "Exported by MirrelLib"
GlobalSettings
  Version I 1000
  Properties70
    P S "UpAxis" S "int" S "Integer" S "" I 1
    P S "FrontAxis" S "int" S "Integer" S "" I 2
Documents
  Count I 1
  Document L 318825901 S "Scene" S "Scene"
    RootNode L 0
References
Definitions
  Version I 100
  Count I 8
  ObjectType S "GlobalSettings"
    Count I 1
  ObjectType S "NodeAttribute"
    Count I 1
  ObjectType S "Geometry"
    Count I 1
    PropertyTemplate S "FbxMesh"
  ObjectType S "Model"
    Count I 1
    PropertyTemplate S "FbxNode"
  ObjectType S "Pose"
    Count I 1
  ObjectType S "Deformer"
    Count I 1
  ObjectType S "Material"
    Count I 1
    PropertyTemplate S "FbxSurfacePhong"
  ObjectType S "Texture"
    Count I 1
    PropertyTemplate S "FbxFileTexture"
Objects
Connections
Takes
  Current S ""
)");
    // The empty lists hold just their null record (the reader checks where nulls are).
    const ReadNode* references = fbx_test::top(nodes, "References");
    ASSERT_NE(references, nullptr);
    // References is 13 + 10 for its name + its 13-byte null record = 36.
    EXPECT_EQ(references->end - references->start, 36u);
}

TEST_F(FbxDocumentTest, RootIdIsReadBackOnlyFromA64BitInteger) {
    FbxDocument document = fbx_document_new();
    // children[1] is Document, after Count, and its first child is RootNode.
    FbxNode& root = document.nodes[document.documents].children[1].children[0];
    root.properties[0].value = std::int64_t{42};
    EXPECT_EQ(fbx_document_root_id(document), 42);
    // The root id is taken only from a 64-bit integer value. An int32 holding the same number
    // reads as 0.
    root.properties[0].value = std::int32_t{42};
    EXPECT_EQ(fbx_document_root_id(document), 0);
}

TEST_F(FbxDocumentTest, NullModelChildren) {
    FbxDocument document = fbx_document_new();
    FbxNode& model = fbx_node_add_child(fbx_objects(document), "Model");
    fbx_add_model_node(model);
    const auto nodes = written(std::move(document));
    EXPECT_EQ(describe(fbx_test::top(nodes, "Objects")->children.at(0)), R"(Model
  Version I 232
  Properties70
    P S "PreRotation" S "Vector3D" S "Vector" S "" D -90 D 0 D 0
    P S "RotationActive" S "bool" S "" S "" I 1
    P S "InheritType" S "enum" S "" S "" I 1
    P S "ScalingMax" S "Vector3D" S "Vector" S "" D 0 D 0 D 0
    P S "DefaultAttributeIndex" S "int" S "Integer" S "" I 0
)");
}

TEST_F(FbxDocumentTest, TextureNamesComeFromTheLastComponentsStem) {
    struct Case {
        const char* path;
        const char* name;
    };
    // Either separator splits the path, and a trailing separator is ignored. Only the last
    // extension is dropped, so "stone.v2.tga" keeps "stone.v2". An empty or ".." last component
    // yields "not_found".
    const Case cases[] = {
        {"_images/crate_d.png", "crate_d"},
        {"..\\textures\\stone.v2.tga", "stone.v2"},
        {"folder/noext", "noext"},
        {"folder/.hidden", ".hidden"},
        {"trailing/", "trailing"},
        {"", "not_found"},
        {"images/..", "not_found"},
        {"bad\xff.png", "bad\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) EXPECT_EQ(fbx_texture_name(c.path), c.name) << c.path;
}

TEST_F(FbxDocumentTest, TextureObjectAndItsConnection) {
    struct Case {
        const char* path;
        const char* name;
        const char* file_name;  // as described: a backslash shows as \x5c
        const char* relative;
    };
    const Case cases[] = {
        {"..\\maps\\rock_n.png", "rock_n", "../maps/rock_n.png", "..\\x5cmaps\\x5crock_n.png"},
        {"", "not_found", "", ""},
    };
    // Id 1 is the first drawn from the new document's counter. FileName turns backslashes into
    // slashes, while RelativeFilename keeps the path as given. The connection is "OP" from texture
    // 1 to object 9 under the property name passed in.
    for (const Case& c : cases) {
        FbxDocument document = fbx_document_new();
        fbx_add_texture_node(document, c.path, 9, "NormalMap");
        const auto nodes = written(std::move(document));
        ASSERT_EQ(fbx_test::top(nodes, "Objects")->children.size(), 1u);
        ASSERT_EQ(fbx_test::top(nodes, "Connections")->children.size(), 1u);
        EXPECT_EQ(describe(fbx_test::top(nodes, "Objects")->children[0]) +
                      describe(fbx_test::top(nodes, "Connections")->children[0]),
                  fmt::format(R"(Texture L 1 S "{0}\x00\x01Texture" S ""
  Type S "TextureVideoClip"
  Version I 202
  TextureName S "{0}\x00\x01Texture"
  Properties70
    P S "CurrentTextureBlendMode" S "enum" S "" S "" I 0
    P S "UVSet" S "KString" S "" S "" S "map1"
    P S "UseMaterial" S "bool" S "" S "" I 1
  Media S "{0}\x00\x01Video"
  FileName S "{1}"
  RelativeFilename S "{2}"
C S "OP" L 1 L 9 S "NormalMap"
)",
                              c.name, c.file_name, c.relative))
            << c.path;
    }
}

}  // namespace
}  // namespace mirrel::fbx
