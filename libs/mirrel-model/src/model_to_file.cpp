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
        case ModelFileType::Smd: return not_built("SMD writer");
        case ModelFileType::XnaLara: return not_built("XNALara writer");
        case ModelFileType::XModel: return not_built("XModel writer");
        case ModelFileType::MayaAscii: return not_built("Maya ASCII writer");
        case ModelFileType::Fbx: return write_model_fbx(model, path);
    }
    return not_built("unknown model file type");
}

}  // namespace mirrel::model
