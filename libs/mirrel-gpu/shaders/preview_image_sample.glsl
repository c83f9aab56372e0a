// The image quads' texture (set 1).

#include "preview_common.glsl"

layout(set = 1, binding = 0) uniform texture2D t_albedo;
layout(set = 1, binding = 1) uniform sampler s_albedo;

layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 out_color;

vec4 sample_image() {
    return texture(sampler2D(t_albedo, s_albedo), uv);
}
