#version 450
#extension GL_GOOGLE_include_directive : require
// Image quads in image pixels, no model matrix.

#include "preview_common.glsl"

layout(location = 0) in vec3 position;
layout(location = 1) in vec2 uv_in;

layout(location = 0) out vec2 uv;

void main() {
    gl_Position = camera.projection_matrix * camera.view_matrix * vec4(position, 1.0);
    uv = uv_in;
}
