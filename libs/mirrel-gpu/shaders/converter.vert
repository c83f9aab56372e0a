#version 450
// Two clockwise triangles covering the target. Clip-space y points up (the pipelines use a
// negative-height viewport), so texture row r lands on target row r.

layout(location = 0) out vec2 tex_coord;

const vec2 kPositions[6] = vec2[](vec2(-1.0, -1.0), vec2(-1.0, 1.0), vec2(1.0, -1.0),
                                  vec2(1.0, -1.0), vec2(-1.0, 1.0), vec2(1.0, 1.0));
const vec2 kTexCoords[6] = vec2[](vec2(0.0, 1.0), vec2(0.0, 0.0), vec2(1.0, 1.0),
                                  vec2(1.0, 1.0), vec2(0.0, 0.0), vec2(1.0, 0.0));

void main() {
    gl_Position = vec4(kPositions[gl_VertexIndex], 0.0, 1.0);
    tex_coord = kTexCoords[gl_VertexIndex];
}
