// Mesh shading: ambient plus a light at the eye, tinted by the albedo texture.

#include "preview_common.glsl"

layout(set = 1, binding = 0) uniform texture2D t_albedo;
layout(set = 1, binding = 1) uniform sampler s_albedo;

layout(location = 0) in vec3 world_position;
layout(location = 1) in vec3 normal;
layout(location = 2) in vec2 uv;

layout(location = 0) out vec4 out_color;

vec4 shade(bool culling) {
    const float ambient = 0.1;
    vec3 n = normalize(normal);
    vec3 eye = camera.inverse_view_matrix[3].xyz;
    vec3 l = normalize(eye - world_position);
    float diffuse = culling ? max(dot(n, l), 0.0) : max(abs(dot(n, l)), 0.0);
    float light = ambient + diffuse;
    vec3 colour;
    if (camera.default_shaded == 1u) {
        colour = vec3(light * 0.603);
    } else {
        vec3 albedo = texture(sampler2D(t_albedo, s_albedo), uv).rgb;
        colour = camera.srgb == 1u ? light * linear_to_srgb(albedo) : light * albedo;
    }
    return vec4(colour, 1.0);
}
