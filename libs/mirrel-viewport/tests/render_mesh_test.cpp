// Meshes, hair, textures and bones of a model scene, on the recording backend.

#include "viewport_test_support.hpp"

#include <gtest/gtest.h>

namespace mirrel::viewport {
namespace {

using namespace testing;
using F = texture::ImageFormat;

// Checks how a model becomes a ModelScene on the recording backend. Vertices are packed to
// position, normal and first UV, faces whose indices run past the vertices are dropped, and each
// mesh gets its material's texture or a shared grey default. Hairs become unculled triangle
// meshes, bones become line pairs, and the up axis sets the model matrix. The builders
// build_render_vertices, drawable_faces and build_bone_lines are tested both directly and through
// preview_model. The last tests show that a failed preview keeps the previous scene and that the
// null backend refuses scenes with its own message.
const ModelScene& model_scene(const ViewportRenderer& r) {
    return std::get<ModelScene>(r.scene.value);
}

// Builds one triangle of three vertices, each with a normal and a UV; material is the optional
// index into the images passed to preview_model.
model::Mesh triangle(std::optional<std::size_t> material = std::nullopt) {
    model::Mesh m = mesh_of({{{0, 0, 0}, {0, 0, 1}, 0.25f, 0.75f},
                             {{1, 0, 0}, {0, 0, 1}, 0.5f, 0.5f},
                             {{0, 1, 0}, {0, 0, 1}, 1.0f, 0.0f}},
                            {{0, 1, 2}});
    m.material = material;
    return m;
}

TEST(RenderVertices, PackPositionNormalAndFirstUvLayer) {
    struct Case {
        std::uint32_t uv_layers, colour_layers, influences;
        float u, v;  // expected
    };
    // Without a UV layer every vertex gets (0, 0); with several, the first is taken. Colours and
    // influences after the UVs must not leak in.
    const Case cases[] = {{0, 1, 1, 0.0f, 0.0f}, {1, 0, 0, 3.0f, 4.0f}, {2, 2, 3, 3.0f, 4.0f}};
    for (const Case& c : cases) {
        // Each vertex has UV (3, 4) in every layer it has. The expected output is eight floats per
        // vertex: position, normal, then u and v.
        const model::Mesh m = mesh_of({{{1, 2, 3}, {0, 1, 0}, 3, 4}, {{5, 6, 7}, {1, 0, 0}, 3, 4}},
                                      {}, c.uv_layers, c.colour_layers, c.influences);
        auto built = build_render_vertices(m.vertices);
        ASSERT_TRUE(built);
        EXPECT_EQ(*built, (std::vector<float>{1, 2, 3, 0, 1, 0, c.u, c.v,  //
                                              5, 6, 7, 1, 0, 0, c.u, c.v}))
            << c.uv_layers << " uv layers";
    }
}

TEST(RenderVertices, PartialTrailingVertexIsNotCounted) {
    model::Mesh m = mesh_of({{{1, 2, 3}, {0, 1, 0}}}, {}, 0);
    // Ten extra bytes are less than one vertex, so only the one whole vertex of eight floats is
    // packed.
    m.vertices.data.resize(m.vertices.data.size() + 10);
    auto built = build_render_vertices(m.vertices);
    ASSERT_TRUE(built);
    EXPECT_EQ(built->size(), 8u);
}

TEST(RenderMesh, FacesPastTheVerticesAreLeftOut) {
    // With three vertices, the faces that use index 3 or 0xFFFFFFFF are dropped, and the others
    // keep their order.
    const model::FaceBuffer faces = {{0, 1, 2}, {0, 1, 3}, {2, 1, 0}, {0xFFFFFFFF, 0, 1}};
    EXPECT_EQ(drawable_faces(faces, 3), (std::vector<model::Face>{{0, 1, 2}, {2, 1, 0}}));

    ViewportRenderer r = recording_renderer();
    model::Model m;
    m.meshes.push_back(triangle());
    m.meshes[0].faces = faces;
    m.meshes.push_back(triangle());
    m.meshes[1].faces = {{0, 1, 7}};  // nothing left to draw
    ASSERT_TRUE(preview_model(r, "m", m, {}));
    const ModelScene& s = model_scene(r);
    ASSERT_EQ(s.meshes.size(), 2u);
    EXPECT_EQ(s.meshes[0].face_count, 2u);
    EXPECT_EQ(s.meshes[0].vertex_count, 3u);
    // The index buffer holds the two kept faces, three indices each.
    EXPECT_EQ(values_of<std::uint32_t>(recorded<RecordedGeometry>(s.meshes[0].geometry).indices),
              (std::vector<std::uint32_t>{0, 1, 2, 2, 1, 0}));
    // Vertex counts are kept even when faces are dropped; the mesh with no drawable face gets no
    // geometry at all.
    EXPECT_EQ(s.meshes[1].face_count, 0u);
    EXPECT_EQ(s.meshes[1].vertex_count, 3u);
    EXPECT_FALSE(s.meshes[1].geometry);
}

TEST(RenderMesh, EmptyMeshesKeepTheirCountsAndGetNoBuffers) {
    ViewportRenderer r = recording_renderer();
    model::Model m;
    m.meshes.push_back(mesh_of({}, {{0, 1, 2}}));
    m.meshes.push_back(mesh_of({{{0, 0, 0}, {0, 0, 1}}, {{1, 0, 0}, {0, 0, 1}}}, {}));
    ASSERT_TRUE(preview_model(r, "m", m, {}));
    const int textures = recorder(r).textures_created;
    // The first mesh has a face but no vertices, and the second has vertices but no faces, so
    // neither gets a geometry.
    EXPECT_EQ(recorder(r).geometries_created, 0);
    const ModelScene& s = model_scene(r);
    // A mesh without vertices reports zero faces, because its face (0, 1, 2) lies past them.
    EXPECT_EQ(s.meshes[0].vertex_count, 0u);
    EXPECT_EQ(s.meshes[0].face_count, 0u);
    EXPECT_EQ(s.meshes[1].vertex_count, 2u);
    EXPECT_FALSE(s.meshes[0].geometry);
    EXPECT_FALSE(s.meshes[1].geometry);
    EXPECT_EQ(textures, 1);  // the default texture only
}

TEST(RenderMesh, TextureComesFromTheMaterialOrTheGreyDefault) {
    ViewportRenderer r = recording_renderer();
    model::Model m;
    m.meshes.push_back(triangle(0));  // its image
    m.meshes.push_back(triangle(1));  // an absent entry
    m.meshes.push_back(triangle(2));  // an integer image: cannot be sampled
    m.meshes.push_back(triangle(4));  // equal to the list's length
    m.meshes.push_back(triangle());   // no material
    m.meshes.push_back(triangle(3));  // a block-compressed sRGB image
    std::vector<std::optional<texture::Image>> images;
    images.push_back(solid_image(F::R8G8B8A8Unorm, 2, 2, {10, 20, 30, 40}));
    images.push_back(std::nullopt);
    images.push_back(solid_image(F::R8G8B8A8Uint, 2, 2, {1, 1, 1, 1}));
    images.push_back(solid_image(F::Bc1UnormSrgb, 1, 1, std::vector<std::uint8_t>(8, 0)));
    ASSERT_TRUE(preview_model(r, "m", m, std::move(images)));

    const ModelScene& s = model_scene(r);
    // The 2 x 2 image is uploaded as its four pixels and sampled with Repeat, unlike the
    // ClampToEdge used by an image preview.
    const auto& textured = recorded<RecordedTexture>(s.meshes[0].texture);
    EXPECT_EQ(textured.bytes, (std::vector<std::uint8_t>{10, 20, 30, 40, 10, 20, 30, 40,  //
                                                         10, 20, 30, 40, 10, 20, 30, 40}));
    EXPECT_EQ(textured.address, SamplerAddress::Repeat);
    // The default texture is 4 x 4 RGBA8, with 161 in every colour channel and 255 in alpha.
    const auto& grey = recorded<RecordedTexture>(s.meshes[1].texture);
    EXPECT_EQ(grey.width, 4u);
    EXPECT_EQ(grey.format, texture::TextureFormat::Rgba8Unorm);
    ASSERT_EQ(grey.bytes.size(), 64u);
    for (std::size_t i = 0; i < grey.bytes.size(); ++i)
        EXPECT_EQ(grey.bytes[i], i % 4 == 3 ? 255 : 161) << i;
    // An absent entry, an unsamplable image, an index equal to the list length and no material at
    // all share that one default texture.
    for (std::size_t mesh : {1, 2, 3, 4}) EXPECT_EQ(s.meshes[mesh].texture, s.meshes[1].texture);
    EXPECT_EQ(recorded<RecordedTexture>(s.meshes[5].texture).format,
              texture::TextureFormat::Bc1RgbaUnormSrgb);
    // One sRGB image among linear ones re-encodes every textured mesh.
    EXPECT_TRUE(s.srgb);
    // The scene's sRGB flag also reaches the camera uniform.
    EXPECT_EQ(r.camera.uniform.srgb, 1u);
}

TEST(RenderMesh, HairIsDrawnUnculledWithTwoTrianglesPerSegment) {
    ViewportRenderer r = recording_renderer();
    model::Model m;
    m.meshes.push_back(triangle());
    model::Hair hair;
    // Strands of 2 and 1 segments need 3 + 2 particles. Each segment gives two triangles of three
    // unshared vertices, so 3 segments give 6 faces and 18 vertices.
    hair.segments = {2, 1};
    hair.particles = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}, {0, 2, 0}};
    m.hairs.push_back(hair);
    ASSERT_TRUE(preview_model(r, "m", m, {}));
    const ModelScene& s = model_scene(r);
    ASSERT_EQ(s.meshes.size(), 2u);
    // The hair is appended after the triangle mesh, and only the hair is drawn unculled.
    EXPECT_TRUE(s.meshes[0].culled);
    EXPECT_FALSE(s.meshes[1].culled);
    EXPECT_EQ(s.meshes[1].face_count, 6u);
    EXPECT_EQ(s.meshes[1].vertex_count, 18u);
}

TEST(RenderSkeleton, BonesRunLastToFirstToTheirParentsOrTheOrigin) {
    std::vector<model::Bone> bones(3);
    bones[0].world_position = {1, 2, 3};
    bones[1].world_position = {4, 5, 6};
    bones[1].parent = 0;
    bones[2].world_position = {7, 8, 9};
    bones[2].parent = 3;  // past the bones: drawn like a root
    // Each bone gives a line of two points, last bone first. Bone 2's parent 3 is past the list,
    // so it runs to the origin; bone 1 runs to bone 0, and bone 0, with no parent, runs to the
    // origin.
    EXPECT_EQ(build_bone_lines(bones), (std::vector<float>{7, 8, 9, 0, 0, 0,  //
                                                           4, 5, 6, 1, 2, 3,  //
                                                           1, 2, 3, 0, 0, 0}));

    ViewportRenderer r = recording_renderer();
    model::Model m;
    m.bones = bones;
    ASSERT_TRUE(preview_model(r, "m", m, {}));
    const RenderSkeleton& sk = model_scene(r).skeleton;
    EXPECT_EQ(sk.bone_count, 3u);
    // The uploaded geometry holds exactly the builder's lines.
    EXPECT_EQ(values_of<float>(recorded<RecordedGeometry>(sk.bones).vertices),
              build_bone_lines(bones));

    // A model without bones leaves no bone geometry and a bone count of zero.
    ASSERT_TRUE(preview_model(r, "m", model::Model{}, {}));
    EXPECT_FALSE(model_scene(r).skeleton.bones);
    EXPECT_EQ(model_scene(r).skeleton.bone_count, 0u);
}

TEST(PreviewModel, UpAxisTurnsTheModelToYUp) {
    struct Case {
        std::uint8_t up_axis;
        model::Vec3 in, out;
    };
    // Up axis 2 maps +Z to +Y and +Y to -Z; axis 1 leaves points unchanged; axis 0 maps (1, 2, 3)
    // to (2, -1, 3).
    const Case cases[] = {{2, {0, 0, 1}, {0, 1, 0}},
                          {2, {0, 1, 0}, {0, 0, -1}},
                          {1, {1, 2, 3}, {1, 2, 3}},
                          {0, {1, 2, 3}, {2, -1, 3}}};
    for (const Case& c : cases) {
        ViewportRenderer r = recording_renderer();
        model::Model m;
        m.up_axis = c.up_axis;
        ASSERT_TRUE(preview_model(r, "m", m, {}));
        // The model matrix is column-major, with element (row, col) at col * 4 + row, and p is a
        // point with w = 1.
        const Matrix4& mm = r.camera.uniform.model_matrix;
        const float p[4] = {c.in.x, c.in.y, c.in.z, 1};
        float q[3] = {};
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 4; ++col) q[row] += mm[col * 4 + row] * p[col];
        EXPECT_EQ((model::Vec3{q[0], q[1], q[2]}), c.out) << int(c.up_axis);
        // A model preview always leaves image mode.
        EXPECT_EQ(r.camera.image_mode, 0u);
        EXPECT_EQ(r.name, "m");
    }
}

TEST(PreviewModel, FailureLeavesTheRendererAsItWas) {
    ViewportRenderer r = recording_renderer();
    ASSERT_TRUE(preview_image(r, "before", rgba_image(4, 4)));
    const std::size_t writes = recorder(r).camera_writes.size();
    model::Model m;
    m.meshes.push_back(triangle());

    // Device refuses the objects; then a mesh larger than the device allows.
    recorder(r).refuse_objects = true;
    // With objects refused, preview_model returns an out-of-memory I/O error.
    auto failed = preview_model(r, "m", m, {});
    ASSERT_FALSE(failed);
    EXPECT_EQ(std::get<scene_error::Io>(failed.error()).error.kind, IoErrorKind::OutOfMemory);
    recorder(r).refuse_objects = false;
    recorder(r).device_limits.max_buffer_size = 64;  // the triangle needs 96 bytes of vertices
    // Three vertices of eight 4-byte floats exceed the 64-byte limit, which gives the same error
    // kind.
    failed = preview_model(r, "m", m, {});
    ASSERT_FALSE(failed);
    EXPECT_EQ(std::get<scene_error::Io>(failed.error()).error.kind, IoErrorKind::OutOfMemory);

    // Neither failure touched the image scene, its name, the camera mode or the camera block.
    EXPECT_TRUE(std::holds_alternative<RenderImage>(r.scene.value));
    EXPECT_EQ(r.name, "before");
    EXPECT_EQ(r.camera.image_mode, 1u);
    EXPECT_EQ(recorder(r).camera_writes.size(), writes);
}

TEST(NullBackend, ScenesFailAsUnsupportedAndFramesAreEmpty) {
    // The string given to the null backend should appear in the refusal message.
    ViewportRenderer r = create_viewport_renderer(make_null_backend("no device"));
    auto image = preview_image(r, "i", rgba_image(4, 4));
    ASSERT_FALSE(image);
    const IoError& io = std::get<scene_error::Io>(image.error()).error;
    EXPECT_EQ(io.kind, IoErrorKind::Unsupported);
    EXPECT_NE(io.message.find("no device"), std::string::npos);
    auto model = preview_model(r, "m", model::Model{}, {});
    ASSERT_FALSE(model);
    EXPECT_EQ(std::get<scene_error::Io>(model.error()).error.kind, IoErrorKind::Unsupported);
    std::vector<MaterialImage> images;
    images.push_back({model::MaterialTextureRefUsage::Albedo, rgba_image(4, 4)});
    preview_material(r, "mat", std::move(images));
    // preview_material does not fail as a whole: the entry stays, but without an image.
    EXPECT_FALSE(std::get<RenderMaterial>(r.scene.value).images.at(0).image);
    // With no device, a frame is zero by zero and has no pixels.
    const Frame frame = render_viewport(r);
    EXPECT_EQ(frame.width, 0u);
    EXPECT_EQ(frame.height, 0u);
    EXPECT_TRUE(frame.pixels.empty());
}

}  // namespace
}  // namespace mirrel::viewport
