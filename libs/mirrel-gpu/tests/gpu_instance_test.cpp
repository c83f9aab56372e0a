/*
 * Tests the GPU instance on a machine with a Vulkan device. Concurrent first calls to
 * gpu_instance_get must share one instance, and that instance must carry a device, queue, limits
 * and every shader module, with a queue that accepts a submission. With no driver,
 * gpu_instance_init must return an error instead of ending the process. gpu_find_memory_type is
 * checked against a hand-built memory layout that needs no device.
 */
#include "mirrel/gpu/gpu_instance.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace mirrel::gpu {
namespace {

TEST(GpuInstance, ConcurrentFirstCallsShareOneInstance) {
    // Eight threads race the first call; a failed call leaves its entry null, which the checks
    // below catch.
    constexpr int kThreads = 8;
    std::vector<const GpuInstance*> seen(kThreads, nullptr);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&seen, i] {
            auto got = gpu_instance_get();
            if (got) seen[i] = *got;
        });
    }
    for (auto& t : threads) t.join();
    ASSERT_NE(seen[0], nullptr);
    for (const GpuInstance* p : seen) EXPECT_EQ(p, seen[0]);

    // A later call must return the cached pointer rather than make a new instance.
    auto again = gpu_instance_get();
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, seen[0]);
}

TEST(GpuInstance, HoldsDeviceQueueAndEveryShaderModule) {
    auto got = gpu_instance_get();
    ASSERT_TRUE(got) << got.error().reason;
    const GpuInstance& gpu = **got;
    EXPECT_TRUE(gpu.device);
    EXPECT_TRUE(gpu.queue);
    EXPECT_GT(gpu.max_buffer_size, 0u);
    // 4096 is the smallest maxImageDimension2D the Vulkan specification lets a device report.
    EXPECT_GE(gpu.limits.maxImageDimension2D, 4096u);
    const vk::ShaderModule modules[] = {
        gpu.converter_shader.vs_main,      gpu.converter_shader.fs_main,
        gpu.preview_shader.vs_main,        gpu.preview_shader.fs_main,
        gpu.preview_shader.fs_main_nocull, gpu.preview_shader.vs_grid_main,
        gpu.preview_shader.fs_grid_main,   gpu.preview_shader.vs_bone_main,
        gpu.preview_shader.fs_bone_main,   gpu.preview_shader.vs_image_main,
        gpu.preview_shader.fs_image_main,  gpu.preview_shader.fs_image_grayscale,
    };
    for (vk::ShaderModule m : modules) EXPECT_TRUE(m);
}

TEST(GpuInstance, SubmitsOneBatchAndSignalsItsFence) {
    auto got = gpu_instance_get();
    ASSERT_TRUE(got);
    const GpuInstance& gpu = **got;
    vk::UniqueFence fence = gpu.device.createFenceUnique({});
    // A submit with no command buffers still signals its fence, which checks the queue and
    // gpu_queue_submit without recording any commands.
    const vk::SubmitInfo empty{};
    EXPECT_EQ(gpu_queue_submit(gpu, empty, *fence), vk::Result::eSuccess);
    EXPECT_EQ(gpu.device.waitForFences(*fence, VK_TRUE, UINT64_MAX), vk::Result::eSuccess);
}

// Sets environment variables for the scope and restores them after.
class ScopedEnv {
public:
    void set(const char* name, const char* value) {
        const char* old = std::getenv(name);
        saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
        ::setenv(name, value, 1);
    }
    ~ScopedEnv() {
        // Restoring in reverse order means a name set twice ends with the value it had before the
        // first set.
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second)
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                ::unsetenv(it->first.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(GpuInstance, MissingDriverIsReportedNotFatal) {
    ScopedEnv env;
    // Both the older and the newer loader variable name a driver file that does not exist, so the
    // loader finds no driver.
    env.set("VK_ICD_FILENAMES", "/nonexistent/kestrune_icd.json");
    env.set("VK_DRIVER_FILES", "/nonexistent/kestrune_icd.json");
    // gpu_instance_init is called rather than gpu_instance_get, so the shared instance the other
    // tests use is neither created nor replaced here.
    auto created = gpu_instance_init();
    ASSERT_FALSE(created);
    EXPECT_FALSE(created.error().reason.empty());
}

TEST(GpuInstance, MemoryTypeIsOneWhoseHeapHoldsTheRequest) {
    // A discrete GPU's layout: a 256 MiB host-visible window into device memory beside system
    // memory, and device memory alone.
    using MP = vk::MemoryPropertyFlagBits;
    constexpr vk::DeviceSize kMiB = 1024 * 1024;
    GpuInstance gpu;
    gpu.memory.memoryHeapCount = 3;
    gpu.memory.memoryHeaps[0].size = 256 * kMiB;
    gpu.memory.memoryHeaps[1].size = 16384 * kMiB;
    gpu.memory.memoryHeaps[2].size = 8192 * kMiB;
    gpu.memory.memoryTypeCount = 3;
    gpu.memory.memoryTypes[0] = {MP::eDeviceLocal | MP::eHostVisible | MP::eHostCoherent, 0};
    gpu.memory.memoryTypes[1] = {MP::eHostVisible | MP::eHostCoherent, 1};
    gpu.memory.memoryTypes[2] = {MP::eDeviceLocal, 2};
    struct Case {
        vk::DeviceSize size;
        std::optional<std::uint32_t> type;
    };
    // Up to 256 MiB, type 0 has both flags and its heap fits; at 300 MiB its heap is too small and
    // host-visible type 1 is the fallback; 16385 MiB exceeds every host-visible heap.
    for (const Case c : {Case{0, 0u}, Case{100 * kMiB, 0u}, Case{256 * kMiB, 0u}, Case{300 * kMiB, 1u},
                         Case{16384 * kMiB, 1u}, Case{16385 * kMiB, std::nullopt}}) {
        EXPECT_EQ(gpu_find_memory_type(gpu, 0b111, MP::eHostVisible, MP::eDeviceLocal, c.size), c.type)
            << c.size;
    }
    // Mask 0b110 excludes type 0, leaving device-local type 2 with its 8192 MiB heap.
    EXPECT_EQ(gpu_find_memory_type(gpu, 0b110, MP::eDeviceLocal, {}, 300 * kMiB), 2u);
}

}  // namespace
}  // namespace mirrel::gpu
