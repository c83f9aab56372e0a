#version 450
#extension GL_GOOGLE_include_directive : require
// Bone lines, placed like the meshes.

#include "preview_common.glsl"

layout(location = 0) in vec3 position;

void main() {
    gl_Position = camera.projection_matrix * camera.view_matrix * camera.model_matrix *
                  vec4(position, 1.0);
}
