#version 450

layout(location = 0) out vec4 out_color;

void main() {
    out_color = vec4(0.153, 0.608, 0.831, 1.0);
}
