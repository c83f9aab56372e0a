/*
 * Finds and opens a Vulkan device for the process and keeps the handles, shader modules and limits
 * that the rest of the GPU code reads from GpuInstance. create_instance first loads the loader. It
 * then makes an instance, with a debug messenger when validation is asked for, ranks the physical
 * devices, checks the chosen one's features and creates one graphics queue. Until the result takes
 * the half-made handles over, Partial holds them. gpu_instance_init wraps that with error handling
 * on a dispatcher of its own. gpu_instance_get makes the single process-wide instance once, under
 * a lock, and points the default dispatcher at it before publishing it.
 */
#include "mirrel/gpu/gpu_instance.hpp"

#include "converter_frag.hpp"
#include "converter_vert.hpp"
#include "preview_bone_frag.hpp"
#include "preview_bone_vert.hpp"
#include "preview_frag.hpp"
#include "preview_grid_frag.hpp"
#include "preview_grid_vert.hpp"
#include "preview_image_frag.hpp"
#include "preview_image_grayscale_frag.hpp"
#include "preview_image_vert.hpp"
#include "preview_nocull_frag.hpp"
#include "preview_vert.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <span>
#include <vector>

// Defines the storage of vulkan.hpp's default dynamic dispatcher, which gpu_instance_get fills in;
// vulkan.hpp needs this macro in exactly one translation unit.
VULKAN_HPP_DEFAULT_DISPATCH_LOADER_DYNAMIC_STORAGE

namespace mirrel::gpu {
namespace {

// The loader library stays open for the process: the instance is never released.
vk::DynamicLoader* vulkan_loader(std::string& failure) {
    // The mutex makes concurrent first calls create a single loader; after a failed load the
    // pointer stays null, so a later call tries again.
    static std::mutex mutex;
    static std::unique_ptr<vk::DynamicLoader> loader;
    std::lock_guard lock(mutex);
    if (!loader) {
        try {
            loader = std::make_unique<vk::DynamicLoader>();
        } catch (const std::exception& e) {
            // Only the failure path writes failure; on success the caller's string is left
            // untouched.
            failure = fmt::format("the Vulkan loader could not be loaded ({})", e.what());
            return nullptr;
        }
    }
    return loader.get();
}

bool validation_requested() {
    // Only the exact value "1" turns validation on; "true", "yes" or an empty value leave it off.
    const char* value = std::getenv("MIRREL_VULKAN_VALIDATION");
    return value != nullptr && std::strcmp(value, "1") == 0;
}

// Prints what the validation layer reports, as it words it, so that a test run's output shows
// every "Validation Error".
VKAPI_ATTR VkBool32 VKAPI_CALL print_debug_message(VkDebugUtilsMessageSeverityFlagBitsEXT,
                                                   VkDebugUtilsMessageTypeFlagsEXT,
                                                   const VkDebugUtilsMessengerCallbackDataEXT* data,
                                                   void*) {
    // Either pointer may be null, and then nothing is printed; flushing at once keeps each report
    // in order with other output even if the process ends soon after.
    if (data != nullptr && data->pMessage != nullptr) {
        std::fprintf(stderr, "vulkan: %s\n", data->pMessage);
        std::fflush(stderr);
    }
    // VK_FALSE tells the layer not to abort the call that produced the message, which is what
    // Vulkan expects of application callbacks.
    return VK_FALSE;
}

// Discrete GPUs first, then integrated, other, virtual and software devices.
int device_rank(vk::PhysicalDeviceType type) {
    switch (type) {
        case vk::PhysicalDeviceType::eDiscreteGpu: return 0;
        case vk::PhysicalDeviceType::eIntegratedGpu: return 1;
        case vk::PhysicalDeviceType::eOther: return 2;
        case vk::PhysicalDeviceType::eVirtualGpu: return 3;
        case vk::PhysicalDeviceType::eCpu: return 4;
    }
    // A type value outside the listed enumerators ranks with eOther.
    return 2;
}

std::optional<std::uint32_t> graphics_queue_family(vk::PhysicalDevice device,
                                                   const vk::DispatchLoaderDynamic& d) {
    auto families = device.getQueueFamilyProperties(d);
    // Returns the lowest family index that has a queue and graphics support; for families
    // [transfer-only, graphics and compute] the result is 1.
    for (std::uint32_t i = 0; i < families.size(); ++i) {
        if (families[i].queueCount > 0 && (families[i].queueFlags & vk::QueueFlagBits::eGraphics))
            return i;
    }
    return std::nullopt;
}

vk::ShaderModule make_module(vk::Device device, std::span<const std::uint32_t> words,
                             const vk::DispatchLoaderDynamic& d) {
    // codeSize is in bytes while words holds 32-bit SPIR-V words, hence size_bytes: 100 words give
    // 400 bytes.
    return device.createShaderModule(
        vk::ShaderModuleCreateInfo{.codeSize = words.size_bytes(), .pCode = words.data()}, nullptr,
        d);
}

// Owns what a failed creation must release; a finished instance takes everything over.
struct Partial {
    // Must be set before any handle below is stored, because the destructor dispatches through it.
    const vk::DispatchLoaderDynamic* d = nullptr;
    vk::Instance instance;
    vk::DebugUtilsMessengerEXT messenger;
    vk::Device device;

    // Releases in reverse order of creation: the device and the messenger belong to the instance
    // and must go before it. Null handles are skipped, so a failure at any step frees just what
    // exists.
    ~Partial() {
        if (device) device.destroy(nullptr, *d);
        if (messenger) instance.destroyDebugUtilsMessengerEXT(messenger, nullptr, *d);
        if (instance) instance.destroy(nullptr, *d);
    }
};

// Fills d in three stages: with vkGetInstanceProcAddr for global calls, then with the instance,
// then with the device, each before the first call of its level. Vulkan failures arrive as
// vk::SystemError thrown by vulkan.hpp and reach gpu_instance_init; on any early return or throw
// Partial frees what was made.
Result<std::unique_ptr<GpuInstance>, GpuUnavailable> create_instance(vk::DispatchLoaderDynamic& d) {
    std::string failure;
    vk::DynamicLoader* loader = vulkan_loader(failure);
    if (loader == nullptr) return err(GpuUnavailable{failure});
    auto get_instance_proc =
        loader->getProcAddress<PFN_vkGetInstanceProcAddr>("vkGetInstanceProcAddr");
    if (get_instance_proc == nullptr)
        return err(GpuUnavailable{"the Vulkan loader has no vkGetInstanceProcAddr"});
    d.init(get_instance_proc);

    // Validation comes from the environment (VK_INSTANCE_LAYERS); when asked for, a messenger
    // makes sure its reports reach stderr.
    std::vector<const char*> extensions;
    std::vector<const char*> layers;
    const bool validation = validation_requested();
    if (validation) {
        // The extension is requested only when the loader lists it, so asking for validation where
        // it is absent still creates an instance.
        for (const auto& e : vk::enumerateInstanceExtensionProperties(nullptr, d)) {
            if (std::strcmp(e.extensionName, VK_EXT_DEBUG_UTILS_EXTENSION_NAME) == 0)
                extensions.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
        }
        for (const auto& l : vk::enumerateInstanceLayerProperties(d)) {
            // Likewise the layer is enabled only when it is installed.
            if (std::strcmp(l.layerName, "VK_LAYER_KHRONOS_validation") == 0)
                layers.push_back("VK_LAYER_KHRONOS_validation");
        }
    }

    Partial partial;
    partial.d = &d;
    const vk::ApplicationInfo app{.pApplicationName = "kestrune",
                                  .applicationVersion = VK_MAKE_API_VERSION(0, 2, 3, 9),
                                  .pEngineName = "mirrel",
                                  .engineVersion = VK_MAKE_API_VERSION(0, 2, 3, 9),
                                  .apiVersion = VK_API_VERSION_1_1};
    partial.instance = vk::createInstance(
        vk::InstanceCreateInfo{
            .pApplicationInfo = &app,
            .enabledLayerCount = static_cast<std::uint32_t>(layers.size()),
            .ppEnabledLayerNames = layers.data(),
            .enabledExtensionCount = static_cast<std::uint32_t>(extensions.size()),
            .ppEnabledExtensionNames = extensions.data()},
        nullptr, d);
    d.init(partial.instance);
    // extensions can only ever hold the debug-utils name, so it is non-empty exactly when the
    // messenger functions are available.
    if (!extensions.empty()) {
        using Severity = vk::DebugUtilsMessageSeverityFlagBitsEXT;
        using Type = vk::DebugUtilsMessageTypeFlagBitsEXT;
        // Warnings and errors of every message type reach print_debug_message; info and verbose
        // severities are not requested.
        partial.messenger = partial.instance.createDebugUtilsMessengerEXT(
            vk::DebugUtilsMessengerCreateInfoEXT{
                .messageSeverity = Severity::eWarning | Severity::eError,
                .messageType = Type::eGeneral | Type::eValidation | Type::ePerformance,
                .pfnUserCallback = print_debug_message},
            nullptr, d);
    }

    // The first device by rank that can draw at all; it must then have every feature we need.
    struct Candidate {
        vk::PhysicalDevice device;
        std::uint32_t family;
        int rank;
    };
    std::vector<Candidate> candidates;
    for (auto device : partial.instance.enumeratePhysicalDevices(d)) {
        const auto properties = device.getProperties(d);
        // The instance asks for Vulkan 1.1, so devices reporting an older API are passed over.
        if (properties.apiVersion < VK_API_VERSION_1_1) continue;
        auto family = graphics_queue_family(device, d);
        if (!family) continue;
        candidates.push_back({device, *family, device_rank(properties.deviceType)});
    }
    if (candidates.empty()) return err(GpuUnavailable{"no Vulkan 1.1 device that can draw"});
    // stable_sort keeps enumeration order among equal ranks: for devices listed as [integrated,
    // discrete, discrete], the first discrete one is chosen.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.rank < b.rank; });
    const Candidate chosen = candidates.front();

    const auto properties = chosen.device.getProperties(d);
    const auto features = chosen.device.getFeatures(d);
    // Only the chosen device is checked; if it lacks a feature, creation ends with an error rather
    // than moving to the next candidate.
    if (!features.textureCompressionBC)
        return err(GpuUnavailable{
            fmt::format("{} cannot sample BC textures", properties.deviceName.data())});
    if (!features.fillModeNonSolid)
        return err(GpuUnavailable{
            fmt::format("{} cannot draw line polygons", properties.deviceName.data())});

    // One queue at the highest priority; gpu_queue_submit serialises every submission to it.
    const float priority = 1.0f;
    const vk::DeviceQueueCreateInfo queue_info{
        .queueFamilyIndex = chosen.family, .queueCount = 1, .pQueuePriorities = &priority};
    // Only the two features just checked are enabled: fillModeNonSolid allows line polygon modes
    // in pipelines and textureCompressionBC allows sampling BC formats.
    const vk::PhysicalDeviceFeatures enabled{.fillModeNonSolid = VK_TRUE,
                                             .textureCompressionBC = VK_TRUE};
    partial.device =
        chosen.device.createDevice(vk::DeviceCreateInfo{.queueCreateInfoCount = 1,
                                                        .pQueueCreateInfos = &queue_info,
                                                        .pEnabledFeatures = &enabled},
                                   nullptr, d);
    d.init(partial.device);

    auto gpu = std::make_unique<GpuInstance>();
    gpu->physical_device = chosen.device;
    gpu->queue_family = chosen.family;
    gpu->queue = partial.device.getQueue(chosen.family, 0, d);
    gpu->limits = properties.limits;
    gpu->memory = chosen.device.getMemoryProperties(d);
    gpu->device_name = properties.deviceName.data();

    // The largest single allocation; Vulkan 1.3 devices also state a largest buffer.
    vk::PhysicalDeviceMaintenance3Properties maintenance3;
    vk::PhysicalDeviceMaintenance4Properties maintenance4;
    vk::PhysicalDeviceProperties2 properties2{.pNext = &maintenance3};
    if (properties.apiVersion >= VK_API_VERSION_1_3) maintenance3.pNext = &maintenance4;
    chosen.device.getProperties2(&properties2, d);
    gpu->max_buffer_size = maintenance3.maxMemoryAllocationSize;
    // A zero maxBufferSize is ignored; otherwise the smaller limit wins, so an allocation limit of
    // 4 GiB and a buffer limit of 2 GiB give max_buffer_size 2 GiB.
    if (properties.apiVersion >= VK_API_VERSION_1_3 && maintenance4.maxBufferSize > 0)
        gpu->max_buffer_size = std::min(gpu->max_buffer_size, maintenance4.maxBufferSize);

    const vk::Device device = partial.device;
    // Each module is built from the word arrays of the included shader headers, with make_module
    // dispatching through d.
    gpu->converter_shader = {make_module(device, converter_vert, d),
                             make_module(device, converter_frag, d)};
    gpu->preview_shader = {
        .vs_main = make_module(device, preview_vert, d),
        .fs_main = make_module(device, preview_frag, d),
        .fs_main_nocull = make_module(device, preview_nocull_frag, d),
        .vs_grid_main = make_module(device, preview_grid_vert, d),
        .fs_grid_main = make_module(device, preview_grid_frag, d),
        .vs_bone_main = make_module(device, preview_bone_vert, d),
        .fs_bone_main = make_module(device, preview_bone_frag, d),
        .vs_image_main = make_module(device, preview_image_vert, d),
        .fs_image_main = make_module(device, preview_image_frag, d),
        .fs_image_grayscale = make_module(device, preview_image_grayscale_frag, d),
    };

    // Handing over is the last step: the handles move into gpu and Partial's copies are nulled, so
    // its destructor releases nothing once creation has succeeded.
    gpu->instance = partial.instance;
    gpu->device = partial.device;
    partial.instance = nullptr;
    partial.messenger = nullptr;  // lives as long as the instance
    partial.device = nullptr;
    return gpu;
}

}  // namespace

// Returns a new instance on each call, independent of the one gpu_instance_get publishes. Only
// vk::SystemError and std::bad_alloc become GpuUnavailable; other exceptions pass through.
Result<std::unique_ptr<GpuInstance>, GpuUnavailable> gpu_instance_init() {
    // A dispatcher of its own: an instance made here (a test's) must not disturb the functions
    // the process-wide instance dispatches through.
    vk::DispatchLoaderDynamic d;
    try {
        return create_instance(d);
    } catch (const vk::SystemError& e) {
        return err(GpuUnavailable{fmt::format("Vulkan refused: {}", e.what())});
    } catch (const std::bad_alloc&) {
        return err(GpuUnavailable{"out of memory while creating the GPU instance"});
    }
}

Result<const GpuInstance*, GpuUnavailable> gpu_instance_get() {
    static std::atomic<const GpuInstance*> slot{nullptr};
    static std::mutex creation;
    // Double-checked creation: this acquire load pairs with the release store below, so a thread
    // that sees the pointer also sees a fully built instance and dispatcher without taking the
    // mutex. The second load runs under the mutex, where relaxed ordering is enough, and catches a
    // creation finished while this thread waited.
    if (const GpuInstance* ready = slot.load(std::memory_order_acquire)) return ready;
    std::lock_guard lock(creation);
    if (const GpuInstance* ready = slot.load(std::memory_order_relaxed)) return ready;

    auto created = gpu_instance_init();
    // A failure publishes nothing, so the next call attempts the whole creation again.
    if (!created) return err(std::move(created).error());
    // Every later vulkan.hpp call dispatches through the default dispatcher: point it at this
    // instance and device before anyone can see them.
    try {
        std::string failure;
        vk::DynamicLoader* loader = vulkan_loader(failure);
        // Loads the instance- and device-level functions of these handles into the default
        // dispatcher, which every call made without an explicit dispatcher uses.
        VULKAN_HPP_DEFAULT_DISPATCHER.init((*created)->instance, (*created)->device, *loader);
    } catch (const std::exception& e) {
        return err(GpuUnavailable{fmt::format("Vulkan dispatch failed: {}", e.what())});
    }
    // Kept for the rest of the process, never released.
    const GpuInstance* instance = created->release();
    slot.store(instance, std::memory_order_release);
    return instance;
}

vk::Result gpu_queue_submit(const GpuInstance& gpu, const vk::SubmitInfo& submit, vk::Fence fence) {
    // Vulkan requires access to a queue to be externally synchronised, so every submission from
    // any thread takes queue_mutex.
    std::lock_guard lock(gpu.queue_mutex);
    return gpu.queue.submit(1, &submit, fence);
}

// Scans the types allowed by type_bits in index order, skipping those missing a required flag or
// whose heap is smaller than size. The first remaining type with every preferred flag is returned;
// otherwise the first remaining type is, or nullopt if none remains. Example: required
// host-visible, preferred device-local and 300 MiB skip a device-local type on a 256 MiB heap and
// fall back to a host-visible type on a larger heap.
std::optional<std::uint32_t> gpu_find_memory_type(const GpuInstance& gpu, std::uint32_t type_bits,
                                                  vk::MemoryPropertyFlags required,
                                                  vk::MemoryPropertyFlags preferred,
                                                  vk::DeviceSize size) {
    std::optional<std::uint32_t> fallback;
    for (std::uint32_t i = 0; i < gpu.memory.memoryTypeCount; ++i) {
        // Bit i of type_bits allows memory type i.
        if ((type_bits & (1u << i)) == 0) continue;
        const auto flags = gpu.memory.memoryTypes[i].propertyFlags;
        if ((flags & required) != required) continue;
        if (size > gpu.memory.memoryHeaps[gpu.memory.memoryTypes[i].heapIndex].size) continue;
        if ((flags & preferred) == preferred) return i;
        if (!fallback) fallback = i;
    }
    return fallback;
}

}  // namespace mirrel::gpu
