#version 450
#extension GL_GOOGLE_include_directive : require
// Meshes.

#include "preview_common.glsl"

layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal_in;
layout(location = 2) in vec2 uv_in;

layout(location = 0) out vec3 world_position;
layout(location = 1) out vec3 normal;
layout(location = 2) out vec2 uv;

void main() {
    vec4 world = camera.model_matrix * vec4(position, 1.0);
    gl_Position = camera.projection_matrix * camera.view_matrix * world;
    world_position = world.xyz;
    normal = (transpose(camera.inverse_model_matrix) * vec4(normal_in, 0.0)).xyz;
    uv = uv_in;
}
