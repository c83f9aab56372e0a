#version 450
#extension GL_GOOGLE_include_directive : require

#include "preview_image_sample.glsl"

void main() {
    vec4 s = sample_image();
    out_color = camera.srgb == 1u ? vec4(linear_to_srgb(s.rgb), s.a) : s;
}
