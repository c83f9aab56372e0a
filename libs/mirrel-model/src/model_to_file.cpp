#include "mirrel/model/model_writer.hpp"

namespace mirrel::model {

Status<ModelWriteError> model_to_file(const Model& model, std::filesystem::path path,
                                      ModelFileType type) {
    const auto not_built = [](const char* what) {
        return err(ModelWriteError{ModelWriteErrorKind::NotBuilt, {}, what});
    };
    switch (type) {
        case ModelFileType::Obj: return write_model_obj(model, path);
        case ModelFileType::Zent: return write_model_zent(model, path);
        case ModelFileType::Smd: return write_model_smd(model, path);
        case ModelFileType::XnaLara: return write_model_xnalara(model, path);
        case ModelFileType::XModel: return write_model_xmodel(model, path);
        case ModelFileType::MayaAscii: return write_model_maya(model, path);
        case ModelFileType::Fbx: return not_built("FBX writer");
    }
    return not_built("unknown model file type");
}

}  // namespace mirrel::model
