#pragma once
// The process's one GPU device with its queue and compiled shaders, created on first use and kept
// until the process ends. The image converter (worker threads) and the preview (GUI thread) share
// it.

#include "mirrel/core/result.hpp"

#include <vulkan/vulkan.hpp>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace mirrel::gpu {

// Every shader module's entry point: GLSL has one `main` per module, so each entry point of the
// converter and the preview is a module of its own, named after the entry point.
inline constexpr const char* kShaderEntryPoint = "main";

// The converter's full-screen quad. Fragment bindings (set 0): 1 the source texture, 2 its
// sampler; the options block (`OptionsUniform`, 28 bytes) is a fragment push constant.
struct ConverterShaders {
    vk::ShaderModule vs_main;
    vk::ShaderModule fs_main;
};

// The preview's shaders. Set 0 binding 0 is the camera block (352 bytes), set 1 binding 0 the
// albedo texture and binding 1 its sampler.
struct PreviewShaders {
    vk::ShaderModule vs_main;         // meshes: position 0, normal 1, uv 2
    vk::ShaderModule fs_main;         // lit on the front side
    vk::ShaderModule fs_main_nocull;  // lit on both sides
    vk::ShaderModule vs_grid_main;    // position 0, colour 1
    vk::ShaderModule fs_grid_main;
    vk::ShaderModule vs_bone_main;  // position 0
    vk::ShaderModule fs_bone_main;
    vk::ShaderModule vs_image_main;  // position 0, uv 1
    vk::ShaderModule fs_image_main;
    vk::ShaderModule fs_image_grayscale;  // single-channel images shown grey
};

struct GpuInstance {
    vk::Instance instance;
    vk::PhysicalDevice physical_device;
    vk::Device device;
    vk::Queue queue;  // submit only through gpu_queue_submit
    std::uint32_t queue_family = 0;
    ConverterShaders converter_shader;
    PreviewShaders preview_shader;

    // What the device allows; every user checks its requests against these before calling
    // Vulkan, which reports no misuse of its own.
    vk::PhysicalDeviceLimits limits;
    vk::PhysicalDeviceMemoryProperties memory;
    vk::DeviceSize max_buffer_size = 0;  // largest single buffer or allocation
    std::string device_name;

    // Export workers and the GUI thread submit to the one queue.
    mutable std::mutex queue_mutex;
};

// Why no instance could be made (no Vulkan loader, no device, a device without a feature).
struct GpuUnavailable {
    std::string reason;
};

// The process-wide instance. The first call creates it while later callers wait; after that the
// call is one atomic load. A failed creation stores nothing and is tried again by the next call.
Result<const GpuInstance*, GpuUnavailable> gpu_instance_get();

// Creates a new instance. Callers use gpu_instance_get; this is public for tests only.
Result<std::unique_ptr<GpuInstance>, GpuUnavailable> gpu_instance_init();

// Submits one batch under the queue lock, signalling `fence` when done.
vk::Result gpu_queue_submit(const GpuInstance& gpu, const vk::SubmitInfo& submit, vk::Fence fence);

// A memory type allowed by `type_bits` that has all of `required` and whose heap can hold `size`
// bytes, preferring one that also has `preferred`. None when the device has no such type. (A
// preferred heap can be far smaller than the rest, as a GPU's host-visible window into its own
// memory is: a request too large for it goes to another type.)
std::optional<std::uint32_t> gpu_find_memory_type(const GpuInstance& gpu, std::uint32_t type_bits,
                                                  vk::MemoryPropertyFlags required,
                                                  vk::MemoryPropertyFlags preferred = {},
                                                  vk::DeviceSize size = 0);

}  // namespace mirrel::gpu
