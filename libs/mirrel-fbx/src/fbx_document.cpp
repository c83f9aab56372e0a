/*
 * Builds the fixed frame of an FBX document as a list of top-level nodes in file order. It records
 * the indices of Documents, Objects, Connections and Takes so later code can reach them directly.
 * Every node shares the document's id counter, so ids drawn by fbx_node_add_id_property are unique
 * within one document, and the scene root draws first. Helpers then add P records, object names,
 * Null model children and texture objects, each with its connection. fbx_document_root_id reads
 * the root id back from the fixed place fbx_add_documents puts it.
 */
#include "mirrel/fbx/fbx_document.hpp"

#include "mirrel/core/utf8.hpp"

#include <array>
#include <memory>
#include <utility>

namespace mirrel::fbx {
namespace {

// The fixed values every written file carries: readers take them as they are.
constexpr std::array<std::uint8_t, 16> kFileId = {0x28, 0xB3, 0x2A, 0xEB, 0xB6, 0x24, 0xCC, 0xC2,
                                                  0xBF, 0xC8, 0xB0, 0x2A, 0xA9, 0x2B, 0xFC, 0xF1};
// A fixed id for the scene Document node, not drawn from the counter.
constexpr std::int64_t kSceneDocumentId = 318825901;

// Each top-level node gets the document's counter handle. The returned reference lasts only until
// the next add_top, so each helper finishes with one node before adding the next.
FbxNode& add_top(FbxDocument& document, std::string_view name) {
    return document.nodes.emplace_back(fbx_node_new(name, document.id_counter));
}


void fbx_add_header_extension(FbxDocument& document) {
    FbxNode& header = add_top(document, "FBXHeaderExtension");
    fbx_add_i32_child(header, "FBXHeaderVersion", 1003);
    fbx_add_i32_child(header, "FBXVersion", 7400);
    fbx_add_i32_child(header, "EncryptionType", 0);

    FbxNode& stamp = add_top(document, "CreationTimeStamp");
    // The stamp is the same constant set of values in every file.
    static constexpr std::pair<std::string_view, std::int32_t> kStamp[] = {
        {"Version", 1000}, {"Year", 2019},   {"Month", 4},   {"Day", 26},
        {"Hour", 10},      {"Minute", 39},   {"Second", 36}, {"Millisecond", 240}};
    for (const auto& [name, value] : kStamp) fbx_add_i32_child(stamp, name, value);
}

void fbx_add_file_id_and_creator(FbxDocument& document) {
    fbx_push_raw(add_top(document, "FileId"), kFileId);
    fbx_push_text(add_top(document, "CreationTime"), "1970-01-01 10:00:00:000");
    fbx_push_text(add_top(document, "Creator"), "Exported by MirrelLib");
}

void fbx_add_global_settings(FbxDocument& document) {
    FbxNode& settings = add_top(document, "GlobalSettings");
    fbx_add_i32_child(settings, "Version", 1000);
    FbxNode& properties = fbx_node_add_child(settings, "Properties70");
    fbx_push_i32(fbx_add_p_record(properties, "UpAxis", "int", "Integer", ""), 1);
    fbx_push_i32(fbx_add_p_record(properties, "FrontAxis", "int", "Integer", ""), 2);
}

void fbx_add_documents(FbxDocument& document) {
    // Recorded before add_top, so it is the index of Documents (6 here).
    document.documents = document.nodes.size();
    FbxNode& documents = add_top(document, "Documents");
    fbx_add_i32_child(documents, "Count", 1);
    // Document is the second child of Documents, after Count; fbx_document_root_id looks for it
    // there.
    FbxNode& scene = fbx_node_add_child(documents, "Document");
    fbx_push_i64(scene, kSceneDocumentId);
    fbx_push_text(scene, "Scene");
    fbx_push_text(scene, "Scene");
    // RootNode is Document's only child, and its id is its first property; it is drawn before any
    // object exists.
    fbx_node_add_id_property(fbx_node_add_child(scene, "RootNode"));
}

void fbx_add_definitions(FbxDocument& document) {
    FbxNode& definitions = add_top(document, "Definitions");
    fbx_add_i32_child(definitions, "Version", 100);
    // The counts are constants, whatever "Objects" ends up holding; readers do not rely on them.
    fbx_add_i32_child(definitions, "Count", 8);
    static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
        {"GlobalSettings", ""}, {"NodeAttribute", ""}, {"Geometry", "FbxMesh"},
        {"Model", "FbxNode"},   {"Pose", ""},          {"Deformer", ""},
        {"Material", "FbxSurfacePhong"}, {"Texture", "FbxFileTexture"}};
    // Each ObjectType gets Count 1 and a PropertyTemplate only where a template name is given.
    for (const auto& [type, template_name] : kTypes) {
        FbxNode& object_type = fbx_node_add_child(definitions, "ObjectType");
        fbx_push_text(object_type, type);
        fbx_add_i32_child(object_type, "Count", 1);
        if (!template_name.empty()) fbx_add_text_child(object_type, "PropertyTemplate", template_name);
    }
}

// The last component, "/" and "\" both separating; empty and "." components do not count.
std::string_view last_component(std::string_view path) {
    std::string_view last;
    std::size_t at = 0;
    // Running to at == size also visits a trailing empty component. Trace of "a/b/": "a", then
    // "b", then the empty tail is skipped, giving "b"; "a/." gives "a". ".." counts and is
    // returned.
    while (at <= path.size()) {
        std::size_t end = path.find_first_of("/\\", at);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view component = path.substr(at, end - at);
        if (!component.empty() && component != ".") last = component;
        at = end + 1;
    }
    return last;
}

}  // namespace

FbxDocument fbx_document_new() {
    FbxDocument document;
    document.id_counter = std::make_shared<std::atomic<std::int64_t>>(0);
    // The frame has exactly twelve top-level nodes, so one allocation holds them all.
    document.nodes.reserve(12);
    fbx_add_header_extension(document);
    fbx_add_file_id_and_creator(document);
    fbx_add_global_settings(document);
    fbx_add_documents(document);
    add_top(document, "References");
    fbx_add_definitions(document);
    // Each index is taken just before its node is appended, giving Objects 9, Connections 10 and
    // Takes 11.
    document.objects = document.nodes.size();
    add_top(document, "Objects");
    document.connections = document.nodes.size();
    add_top(document, "Connections");
    document.takes = document.nodes.size();
    fbx_add_text_child(add_top(document, "Takes"), "Current", "");
    return document;
}

// The bounds-checked at() throws std::out_of_range if the recorded index no longer fits; the child
// checks return 0 for a tree with a different shape.
std::int64_t fbx_document_root_id(const FbxDocument& document) {
    const FbxNode& documents = document.nodes.at(document.documents);
    if (documents.children.size() < 2 || documents.children[1].children.empty()) return 0;
    const FbxNode& root = documents.children[1].children[0];
    if (root.properties.empty()) return 0;
    // get_if yields null when the first value is not the int64 alternative, which gives 0.
    const auto* id = std::get_if<std::int64_t>(&root.properties[0].value);
    return id ? *id : 0;
}

// For example, ("stone", "Texture") gives 5 + 2 + 7 = 14 bytes.
std::string fbx_object_name(std::string_view name, std::string_view class_name) {
    std::string out;
    out.reserve(name.size() + 2 + class_name.size());
    out.append(name);
    out.push_back('\x00');
    out.push_back('\x01');
    out.append(class_name);
    return out;
}

FbxNode& fbx_add_p_record(FbxNode& properties70, std::string_view name, std::string_view type,
                          std::string_view label, std::string_view flags) {
    FbxNode& p = fbx_node_add_child(properties70, "P");
    // Four text fields plus up to three values, as a Vector3D record takes.
    p.properties.reserve(7);
    fbx_push_text(p, name);
    fbx_push_text(p, type);
    fbx_push_text(p, label);
    fbx_push_text(p, flags);
    return p;
}

void fbx_add_model_node(FbxNode& model) {
    fbx_add_i32_child(model, "Version", 232);
    FbxNode& properties = fbx_node_add_child(model, "Properties70");
    FbxNode& pre_rotation = fbx_add_p_record(properties, "PreRotation", "Vector3D", "Vector", "");
    fbx_push_f64(pre_rotation, -90.0);
    fbx_push_f64(pre_rotation, 0.0);
    fbx_push_f64(pre_rotation, 0.0);
    fbx_push_i32(fbx_add_p_record(properties, "RotationActive", "bool", "", ""), 1);
    fbx_push_i32(fbx_add_p_record(properties, "InheritType", "enum", "", ""), 1);
    FbxNode& scaling_max = fbx_add_p_record(properties, "ScalingMax", "Vector3D", "Vector", "");
    for (int i = 0; i < 3; ++i) fbx_push_f64(scaling_max, 0.0);
    fbx_push_i32(fbx_add_p_record(properties, "DefaultAttributeIndex", "int", "Integer", ""), 0);
}

std::string fbx_texture_name(std::string_view texture_path) {
    const std::string_view file_name = last_component(texture_path);
    // ".." names a parent folder, not a file, so it counts as no file name.
    if (file_name.empty() || file_name == "..") return "not_found";
    const std::size_t dot = file_name.rfind('.');
    // A name whose one dot leads it (".png") has no extension.
    const std::string_view stem = dot == std::string_view::npos || dot == 0 ? file_name : file_name.substr(0, dot);
    // The name is written as text, so bad bytes become U+FFFD rather than passing through.
    return to_utf8_lossy(stem);
}

void fbx_add_texture_node(FbxDocument& document, std::string_view texture_path, std::int64_t material_id,
                          std::string_view property_name) {
    const std::string name = fbx_texture_name(texture_path);
    FbxNode& texture = fbx_node_add_child(fbx_objects(document), "Texture");
    // The id is drawn first so it becomes the texture's first property, and it is kept for the
    // connection below.
    const std::int64_t texture_id = fbx_node_add_id_property(texture);
    // The same name appears with the Texture class here and in TextureName, and with the Video
    // class in Media.
    fbx_push_text(texture, fbx_object_name(name, "Texture"));
    fbx_push_text(texture, "");
    fbx_add_text_child(texture, "Type", "TextureVideoClip");
    fbx_add_i32_child(texture, "Version", 202);
    fbx_add_text_child(texture, "TextureName", fbx_object_name(name, "Texture"));
    FbxNode& properties = fbx_node_add_child(texture, "Properties70");
    fbx_push_i32(fbx_add_p_record(properties, "CurrentTextureBlendMode", "enum", "", ""), 0);
    fbx_push_text(fbx_add_p_record(properties, "UVSet", "KString", "", ""), "map1");
    fbx_push_i32(fbx_add_p_record(properties, "UseMaterial", "bool", "", ""), 1);
    fbx_add_text_child(texture, "Media", fbx_object_name(name, "Video"));
    // FileName gets forward slashes only, while RelativeFilename keeps the path exactly as given.
    std::string forward(texture_path);
    for (char& c : forward)
        if (c == '\\') c = '/';
    fbx_add_text_child(texture, "FileName", forward);
    fbx_add_text_child(texture, "RelativeFilename", texture_path);

    // Child id first, then parent, then the material property the texture feeds.
    FbxNode& connection = fbx_node_add_child(fbx_connections(document), "C");
    fbx_push_text(connection, "OP");
    fbx_push_i64(connection, texture_id);
    fbx_push_i64(connection, material_id);
    fbx_push_text(connection, property_name);
}

}  // namespace mirrel::fbx
