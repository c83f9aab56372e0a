#pragma once
// The frame every FBX file starts from (header extension, file id, creator, global settings,
// scene document, definitions, and the empty object, connection and take lists), and the
// builders the model writer fills it with.

#include "mirrel/fbx/fbx_node.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mirrel::fbx {

struct FbxDocument {
    std::vector<FbxNode> nodes;  // the top level
    FbxIdCounter id_counter;     // starts at 0; the scene root draws the first id
    // Positions in `nodes`.
    std::size_t objects = 0;
    std::size_t connections = 0;
    std::size_t takes = 0;
    std::size_t documents = 0;
};

// The twelve top-level nodes of the frame; the next id drawn is 1.
FbxDocument fbx_document_new();

inline FbxNode& fbx_objects(FbxDocument& document) { return document.nodes[document.objects]; }
inline FbxNode& fbx_connections(FbxDocument& document) { return document.nodes[document.connections]; }

// The scene root's id as the document holds it (RootNode's first value), 0 if that is not a
// 64-bit integer.
std::int64_t fbx_document_root_id(const FbxDocument& document);

// An object's name property: name, the bytes 00 01, then the class ("stone" + "Texture").
std::string fbx_object_name(std::string_view name, std::string_view class_name);

// A "P" record (name, type, label, flags) appended to a "Properties70" node; the caller pushes
// its values.
FbxNode& fbx_add_p_record(FbxNode& properties70, std::string_view name, std::string_view type,
                          std::string_view label, std::string_view flags);

// The standard children of a Null model: "Version" and its "Properties70". Its PreRotation
// (-90, 0, 0) turns the model's Z up into the file's Y up; the model writer's bind matrices
// carry the same turn.
void fbx_add_model_node(FbxNode& model);

// The texture object's name for a path: the last component ("/" and "\" both separate) without
// its final extension, ill-formed UTF-8 replaced; "not_found" when there is no file name.
std::string fbx_texture_name(std::string_view texture_path);

// A texture object for `texture_path` in "Objects", connected ("OP") to the material's
// `property_name` ("DiffuseColor", "NormalMap").
void fbx_add_texture_node(FbxDocument& document, std::string_view texture_path, std::int64_t material_id,
                          std::string_view property_name);

}  // namespace mirrel::fbx
