#pragma once
// What the text model writers share besides TextOutput: the checks at the writer's door, the
// mapping of I/O and allocation failures, bone links and Euler angles (the FBX writer's too).

#include "mirrel/model/model_writer.hpp"
#include "mirrel/model/vertex_buffer.hpp"
#include "out_of_memory.hpp"
#include "text_output.hpp"

#include <filesystem>
#include <string_view>
#include <vector>

namespace mirrel::model::detail {

ModelWriteError io_error(IoError e);
Status<ModelWriteError> io(Status<IoError> status);
Result<AtomicFile, ModelWriteError> create_file(const std::filesystem::path& target);
// Two files that belong together (OBJ and MTL, scene and bind script): both are flushed before
// either is renamed into place, so a failed write (a full disk) replaces neither.
Status<ModelWriteError> commit_together(AtomicFile& first, AtomicFile& second);

// Every corner is looked up by index, so a face past the vertices is refused before any file
// exists.
Status<ModelWriteError> check_faces(const Model& model);
// For writers that look a bone up by an influence's index.
Status<ModelWriteError> check_influence_bones(const Model& model);

// A format of one text file: the model is judged first, then `write` fills the file, which
// replaces the target only when everything was written.
template <typename Write>
Status<ModelWriteError> write_text_model(const Model& model, const std::filesystem::path& path,
                                         std::string_view extension, Write write) {
    return catching_out_of_memory([&]() -> Status<ModelWriteError> {
        MIRREL_TRY(check_faces(model));
        std::filesystem::path file_path = path;
        file_path.replace_extension(extension);
        MIRREL_TRY_ASSIGN(AtomicFile file, create_file(file_path));
        TextOutput out(file);
        MIRREL_TRY(write(model, out));
        return io(file.commit());
    });
}

struct Link {
    std::uint16_t bone = 0;
    float weight = 0.0f;
};
// The weights of a vertex's influence slots summed per bone, in ascending bone order. Every
// slot counts, empty ones too (bone 0, weight 0). `links` is reused between vertices.
void vertex_links(const VertexBuffer& buffer, std::size_t vertex, std::vector<Link>& links);

// Rotations about x, y and z in radians, all in f32. Near the poles (the first row's x and y
// almost zero) z is taken as 0 and x absorbs the rest.
Vec3 euler_angles(const Quat& rotation);
// The same in degrees, converted in f32.
Vec3 euler_degrees(const Quat& rotation);

// Unicode white space removed at both ends.
std::string_view trim_white_space(std::string_view text);

// The mesh's material when its index names one.
const Material* mesh_material(const Model& model, const Mesh& mesh);

}  // namespace mirrel::model::detail
