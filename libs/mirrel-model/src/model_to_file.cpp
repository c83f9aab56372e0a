/*
 * Sends a model export to the writer for the requested file type, passing the model and path
 * through unchanged. Each writer does its own file naming and reports its own errors.
 */
#include "mirrel/model/model_writer.hpp"

namespace mirrel::model {

Status<ModelWriteError> model_to_file(const Model& model, std::filesystem::path path,
                                      ModelFileType type) {
    // With no default label, every enumerator is listed, and a value outside them drops through to
    // the error below.
    switch (type) {
        case ModelFileType::Obj: return write_model_obj(model, path);
        case ModelFileType::Zent: return write_model_zent(model, path);
        case ModelFileType::Smd: return write_model_smd(model, path);
        case ModelFileType::XnaLara: return write_model_xnalara(model, path);
        case ModelFileType::XModel: return write_model_xmodel(model, path);
        case ModelFileType::MayaAscii: return write_model_maya(model, path);
        case ModelFileType::Fbx: return write_model_fbx(model, path);
    }
    // A code from outside the enumeration (a cast from stored data).
    return err(ModelWriteError{ModelWriteErrorKind::Io, {IoErrorKind::Unsupported, "unknown model file type", 0}, {}});
}

}  // namespace mirrel::model
