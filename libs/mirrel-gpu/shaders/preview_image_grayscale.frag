#version 450
#extension GL_GOOGLE_include_directive : require
// Single-channel images shown grey and opaque.

#include "preview_image_sample.glsl"

void main() {
    vec4 s = sample_image();
    out_color = camera.srgb == 1u ? vec4(linear_to_srgb(s.rrr), 1.0) : vec4(s.rrr, 1.0);
}
