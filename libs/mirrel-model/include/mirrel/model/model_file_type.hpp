#pragma once
// The model export formats. The numeric values are stored in settings and must not change.

#include <cstdint>

namespace mirrel::model {

enum class ModelFileType : std::uint8_t { Obj = 0, Smd, XnaLara, XModel, Zent, MayaAscii, Fbx };

}  // namespace mirrel::model
