#pragma once
// The Vulkan format of each texture format; only built with Vulkan (MIRREL_HAVE_GPU).

#include "mirrel/texture/image.hpp"

#include <vulkan/vulkan.hpp>

namespace mirrel::texture {

// eUndefined for a format Vulkan has no equivalent of.
vk::Format texture_format_vk(TextureFormat format);

}  // namespace mirrel::texture
