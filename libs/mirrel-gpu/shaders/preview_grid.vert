#version 450
#extension GL_GOOGLE_include_directive : require
// The ground grid: world-space lines, no model matrix.

#include "preview_common.glsl"

layout(location = 0) in vec3 position;
layout(location = 1) in vec3 colour_in;

layout(location = 0) out vec4 colour;

void main() {
    gl_Position = camera.projection_matrix * camera.view_matrix * vec4(position, 1.0);
    colour = vec4(colour_in, 1.0);
}
