// Shared by the preview's shaders: the camera block (set 0 binding 0, 352 bytes), the albedo
// texture (set 1) and the sRGB encoding.

layout(set = 0, binding = 0) uniform CameraUniform {
    vec3 target_c;
    mat4 view_matrix;
    mat4 inverse_view_matrix;
    mat4 projection_matrix;
    mat4 model_matrix;
    mat4 inverse_model_matrix;
    uint default_shaded;  // 1: plain grey shading
    uint srgb;            // 1: re-encode sampled colours to sRGB
} camera;

float linear_to_srgb(float c) {
    return c <= 0.0031308 ? 12.92 * c : 1.055 * pow(max(c, 0.0), 1.0 / 2.4) - 0.055;
}

vec3 linear_to_srgb(vec3 c) {
    return vec3(linear_to_srgb(c.r), linear_to_srgb(c.g), linear_to_srgb(c.b));
}
