/*
 * Translates the library's TextureFormat values into the matching Vulkan vk::Format for code that
 * creates GPU images. The translation is one switch with a case for each named format, so the
 * result depends only on the input. Uncompressed, packed, depth/stencil, BC, ETC2 and EAC formats
 * all map to their Vulkan counterparts. Anything outside the listed cases falls through to
 * eUndefined.
 */
#include "mirrel/texture/gpu_texture_format.hpp"

namespace mirrel::texture {

// The switch has no default label, so a compiler that warns on unhandled enumerators will flag a
// TextureFormat added without a case here. Without that warning, a new value would silently return
// eUndefined.
vk::Format texture_format_vk(TextureFormat f) {
    using F = vk::Format;
    using T = TextureFormat;
    switch (f) {
        case T::R8Unorm: return F::eR8Unorm;
        case T::R8Snorm: return F::eR8Snorm;
        case T::R8Uint: return F::eR8Uint;
        case T::R8Sint: return F::eR8Sint;
        case T::R16Uint: return F::eR16Uint;
        case T::R16Sint: return F::eR16Sint;
        case T::R16Unorm: return F::eR16Unorm;
        case T::R16Snorm: return F::eR16Snorm;
        case T::R16Float: return F::eR16Sfloat;
        case T::Rg8Unorm: return F::eR8G8Unorm;
        case T::Rg8Snorm: return F::eR8G8Snorm;
        case T::Rg8Uint: return F::eR8G8Uint;
        case T::Rg8Sint: return F::eR8G8Sint;
        case T::R32Uint: return F::eR32Uint;
        case T::R32Sint: return F::eR32Sint;
        case T::R32Float: return F::eR32Sfloat;
        case T::Rg16Uint: return F::eR16G16Uint;
        case T::Rg16Sint: return F::eR16G16Sint;
        case T::Rg16Unorm: return F::eR16G16Unorm;
        case T::Rg16Snorm: return F::eR16G16Snorm;
        case T::Rg16Float: return F::eR16G16Sfloat;
        case T::Rgba8Unorm: return F::eR8G8B8A8Unorm;
        case T::Rgba8UnormSrgb: return F::eR8G8B8A8Srgb;
        case T::Rgba8Snorm: return F::eR8G8B8A8Snorm;
        case T::Rgba8Uint: return F::eR8G8B8A8Uint;
        case T::Rgba8Sint: return F::eR8G8B8A8Sint;
        case T::Bgra8Unorm: return F::eB8G8R8A8Unorm;
        case T::Bgra8UnormSrgb: return F::eB8G8R8A8Srgb;
        // The packed formats list their channels from the high bits down: red is in the low
        // bits, as in the DXGI formats they stand for.
        case T::Rgb9e5Ufloat: return F::eE5B9G9R9UfloatPack32;
        case T::Rgb10a2Uint: return F::eA2B10G10R10UintPack32;
        case T::Rgb10a2Unorm: return F::eA2B10G10R10UnormPack32;
        case T::Rg11b10Ufloat: return F::eB10G11R11UfloatPack32;
        case T::R64Uint: return F::eR64Uint;
        case T::Rg32Uint: return F::eR32G32Uint;
        case T::Rg32Sint: return F::eR32G32Sint;
        case T::Rg32Float: return F::eR32G32Sfloat;
        case T::Rgba16Uint: return F::eR16G16B16A16Uint;
        case T::Rgba16Sint: return F::eR16G16B16A16Sint;
        case T::Rgba16Unorm: return F::eR16G16B16A16Unorm;
        case T::Rgba16Snorm: return F::eR16G16B16A16Snorm;
        case T::Rgba16Float: return F::eR16G16B16A16Sfloat;
        case T::Rgba32Uint: return F::eR32G32B32A32Uint;
        case T::Rgba32Sint: return F::eR32G32B32A32Sint;
        case T::Rgba32Float: return F::eR32G32B32A32Sfloat;
        // Stencil-only and depth formats map to Vulkan's combined depth/stencil enumerators.
        // Whether the device supports them is not checked here.
        case T::Stencil8: return F::eS8Uint;
        case T::Depth16Unorm: return F::eD16Unorm;
        // Depth24Plus picks the 32-bit packed layout whose top 8 bits are unused, so each texel
        // still takes four bytes.
        case T::Depth24Plus: return F::eX8D24UnormPack32;
        case T::Depth24PlusStencil8: return F::eD24UnormS8Uint;
        case T::Depth32Float: return F::eD32Sfloat;
        case T::Depth32FloatStencil8: return F::eD32SfloatS8Uint;
        // BC1 maps to the RGBA block variants, which keep the block's 1-bit alpha rather than
        // dropping it as the RGB variants would.
        case T::Bc1RgbaUnorm: return F::eBc1RgbaUnormBlock;
        case T::Bc1RgbaUnormSrgb: return F::eBc1RgbaSrgbBlock;
        case T::Bc2RgbaUnorm: return F::eBc2UnormBlock;
        case T::Bc2RgbaUnormSrgb: return F::eBc2SrgbBlock;
        case T::Bc3RgbaUnorm: return F::eBc3UnormBlock;
        case T::Bc3RgbaUnormSrgb: return F::eBc3SrgbBlock;
        case T::Bc4RUnorm: return F::eBc4UnormBlock;
        case T::Bc4RSnorm: return F::eBc4SnormBlock;
        case T::Bc5RgUnorm: return F::eBc5UnormBlock;
        case T::Bc5RgSnorm: return F::eBc5SnormBlock;
        // The plain "Float" BC6H format is the signed one, hence the Sfloat block.
        case T::Bc6hRgbUfloat: return F::eBc6HUfloatBlock;
        case T::Bc6hRgbFloat: return F::eBc6HSfloatBlock;
        case T::Bc7RgbaUnorm: return F::eBc7UnormBlock;
        case T::Bc7RgbaUnormSrgb: return F::eBc7SrgbBlock;
        case T::Etc2Rgb8Unorm: return F::eEtc2R8G8B8UnormBlock;
        case T::Etc2Rgb8UnormSrgb: return F::eEtc2R8G8B8SrgbBlock;
        case T::Etc2Rgb8a1Unorm: return F::eEtc2R8G8B8A1UnormBlock;
        case T::Etc2Rgb8a1UnormSrgb: return F::eEtc2R8G8B8A1SrgbBlock;
        case T::Etc2Rgba8Unorm: return F::eEtc2R8G8B8A8UnormBlock;
        case T::Etc2Rgba8UnormSrgb: return F::eEtc2R8G8B8A8SrgbBlock;
        case T::EacR11Unorm: return F::eEacR11UnormBlock;
        case T::EacR11Snorm: return F::eEacR11SnormBlock;
        case T::EacRg11Unorm: return F::eEacR11G11UnormBlock;
        case T::EacRg11Snorm: return F::eEacR11G11SnormBlock;
    }
    // Reached only for a value that names no enumerator, such as an integer cast into
    // TextureFormat. Callers get eUndefined rather than an error.
    return F::eUndefined;
}

}  // namespace mirrel::texture
