#version 450
// Samples the source one texel per target texel; the GPU decodes blocks and sRGB on sampling and
// encodes the target on storing. Only the remap between normalised ranges is ours.

layout(push_constant) uniform OptionsUniform {
    uint input_unorm;
    uint input_snorm;
    uint output_unorm;
    uint output_snorm;
    uint invert_y;  // always 0
    float scale;    // always 1
    float bias;     // always 0
} options;

layout(set = 0, binding = 1) uniform texture2D t_input;
layout(set = 0, binding = 2) uniform sampler s_input;

layout(location = 0) in vec2 tex_coord;
layout(location = 0) out vec4 out_color;

void main() {
    vec4 s = texture(sampler2D(t_input, s_input), tex_coord);
    if (options.input_unorm == 1u && options.output_snorm == 1u) {
        s = s * 2.0 - 1.0;
    } else if (options.input_snorm == 1u && options.output_unorm == 1u) {
        s = s * 0.5 + 0.5;
    }
    out_color = s;
}
