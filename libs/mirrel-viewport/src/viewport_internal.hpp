#pragma once
// The scene builders the renderer's operations share across its modules.

#include "mirrel/viewport/viewport_renderer.hpp"

#include <memory>
#include <string>
#include <vector>

namespace mirrel::gpu {
struct GpuInstance;
}

namespace mirrel::viewport::detail {

SceneError io_failure(IoError error);
SceneError out_of_memory(std::uint64_t bytes);

// Every check an upload needs before a backend sees it: formats the preview cannot sample,
// frames, extent against the device, the top level's bytes. On success the upload reads exactly
// the first frame's level 0.
Result<TextureUpload, SceneError> check_texture_upload(const ViewportBackend& backend,
                                                       const texture::Image& image,
                                                       SamplerAddress address);

// A model texture: `image`, or the 4 x 4 grey default when it is null.
Result<BackendHandle, SceneError> create_preview_texture(ViewportBackend& backend,
                                                         const texture::Image* image);

Result<RenderImage, SceneError> upload_render_image(ViewportBackend& backend,
                                                    const texture::Image& image);

// `textures` ends with the default texture, which meshes without a usable material take.
Result<RenderMesh, SceneError> create_render_mesh(ViewportBackend& backend, const model::Mesh& mesh,
                                                  const std::vector<BackendHandle>& textures,
                                                  bool culled);

Result<RenderSkeleton, SceneError> create_render_skeleton(ViewportBackend& backend,
                                                          const std::vector<model::Bone>& bones);

#if MIRREL_HAVE_GPU
// Fixed objects that cannot be made leave a backend whose frames fail.
std::unique_ptr<ViewportBackend> make_vulkan_backend(const gpu::GpuInstance& gpu);
#endif

}  // namespace mirrel::viewport::detail
