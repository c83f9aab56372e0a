#pragma once
// Writing an Animation to files. Zent is the one animation format.

#include "mirrel/animation/animation.hpp"
#include "mirrel/zent/zent_property.hpp"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

namespace mirrel::animation {

enum class AnimationFileType : std::uint8_t { Zent = 0 };

using AnimationWriteError = zent::ZentError;

// Writes `folder`/`name` with the extension "zent" (an extension of `name` is replaced),
// through a temporary file renamed into place.
Status<AnimationWriteError> write_animation_zent(const Animation& animation,
                                                 const std::filesystem::path& folder,
                                                 std::string_view name);

// One write per listed type on the pool; the first failure stops types not yet started and is
// returned.
Status<AnimationWriteError> animation_to_file_par(const Animation& animation,
                                                  const std::filesystem::path& folder,
                                                  std::string_view name,
                                                  std::span<const AnimationFileType> types);

}  // namespace mirrel::animation
