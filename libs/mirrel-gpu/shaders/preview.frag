#version 450
#extension GL_GOOGLE_include_directive : require
// Meshes lit on the front side.

#include "preview_shading.glsl"

void main() {
    out_color = shade(true);
}
