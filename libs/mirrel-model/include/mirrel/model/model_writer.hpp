#pragma once
// Writing a Model to files: the dispatch by ModelFileType and the writers built so far.

#include "mirrel/core/io_error.hpp"
#include "mirrel/core/result.hpp"
#include "mirrel/model/model.hpp"
#include "mirrel/model/model_file_type.hpp"

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>

namespace mirrel::model {

enum class ModelWriteErrorKind : std::uint8_t {
    Io,
    OutOfMemory,
    // The file would pass a limit of its format (a Zent length beyond 4 GiB).
    TooLarge,
    // The model breaks its own invariants: a face, bone or blend-shape index out of range.
    IndexOutOfRange,
};

struct ModelWriteError {
    ModelWriteErrorKind kind = ModelWriteErrorKind::Io;
    IoError io;          // set for Io
    std::string detail;  // what was out of range, or which type is missing
};

// Writes `model` as `type`. `path` is the folder joined with the base name; each writer sets
// its own extension (and companion files). Every file goes through a temporary file that is
// renamed into place, so a failed write leaves no partial file and replaces nothing.
Status<ModelWriteError> model_to_file(const Model& model, std::filesystem::path path,
                                      ModelFileType type);

// OBJ with its MTL companion ("obj", "mtl").
Status<ModelWriteError> write_model_obj(const Model& model, const std::filesystem::path& path);
// Zent ("zent"): the one format that carries everything the model holds.
Status<ModelWriteError> write_model_zent(const Model& model, const std::filesystem::path& path);
// SMD reference file ("smd"). A model without bones gets one root node, the parent of every corner.
Status<ModelWriteError> write_model_smd(const Model& model, const std::filesystem::path& path);
// XNALara ASCII ("mesh.ascii").
Status<ModelWriteError> write_model_xnalara(const Model& model, const std::filesystem::path& path);
// XModel export text ("xmodel_export").
Status<ModelWriteError> write_model_xmodel(const Model& model, const std::filesystem::path& path);
// Maya ASCII scene ("ma") and, for a model with bones, the bind script "<stem>_BIND.mel" beside
// it; both files appear together or neither does.
Status<ModelWriteError> write_model_maya(const Model& model, const std::filesystem::path& path);
// "0" for fewer than two elements, else "0:<count - 1>".
std::string maya_index_range(std::size_t count);
// Binary FBX 7.4 ("fbx"): skeleton, Lambert materials with diffuse and normal textures, meshes
// with their layers, and a skin with bind pose for every weighted mesh of a model with bones.
Status<ModelWriteError> write_model_fbx(const Model& model, const std::filesystem::path& path);

// The Zent property name of one texture or colour slot of a material. `fallback_counter` and
// `used` belong to one material and start at 0 and empty.
std::string zent_material_slot_name(std::uint32_t& fallback_counter, std::set<std::string>& used,
                                    MaterialTextureRefUsage usage);

// Trims Unicode white space, then turns every character but ASCII letters, digits and "-"
// into "_" (one per character).
std::string sanitize_identifier(std::string_view text);
// A scene node name (Maya, FBX): trimmed, through sanitize_file_name, inner white space as "_",
// and "_" in front of a leading digit or a MEL keyword ("do", "while", ...). Empty stays empty.
std::string sanitize_node_name(std::string_view text);
// Trims Unicode white space, then turns line feeds, carriage returns and "#" into "_".
std::string sanitize_text_line(std::string_view text);

}  // namespace mirrel::model
