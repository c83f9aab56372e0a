// Maya ASCII scene and, for models with bones, the MEL script that binds each mesh to its joints
// with a skin cluster and sets every vertex weight.
//
// Every text that comes from outside (the scene name, texture paths, node names) reaches the
// files inside an escaped double-quoted string or as a bare word of letters, digits and "_"
// only, so no name can end a statement or start a command in either file.

#include "mirrel/model/model_writer.hpp"
#include "text_writer.hpp"

#include <fmt/format.h>
#include <xxhash.h>

#include <cmath>
#include <string>
#include <vector>

namespace mirrel::model {
namespace {

using detail::TextOutput;

// Writes a model as a Maya ASCII scene, plus a MEL bind script when the model has bones.
// write_model_maya works out every node name once in scene_names. write_scene then emits the fixed
// header and preamble, a root transform named after the file stem, a transform and mesh shape for
// each mesh, the material networks with their links, and the joint hierarchy. write_script emits
// one bind procedure per mesh, which selects the mesh and its bones, makes a skin cluster and sets
// weights, then a procedure that calls each of them. Both files go through TextOutput with regular
// flushes and are committed together, or the scene alone when there are no bones.
constexpr std::string_view kSceneHeader =
    "//Maya ASCII 8.5 scene\n\n// Exported by MirrelLib\n// Please credit Halvenstok for use of this asset!\n\n";
// Each static_assert pins the literal's byte count, so any edit to the text stops compiling until
// the number is changed to match.
static_assert(kSceneHeader.size() == 101);

// Cameras, light linker, layers and the default lists every scene starts with.
constexpr std::string_view kPreamble =
    "requires maya \"8.5\";\n"
    "currentUnit -l centimeter -a degree -t film;\n"
    "fileInfo \"application\" \"maya\";\n"
    "fileInfo \"product\" \"Maya Unlimited 8.5\";\n"
    "fileInfo \"version\" \"8.5\";\n"
    "fileInfo \"cutIdentifier\" \"200612162224-692032\";\n"
    "createNode transform -s -n \"persp\";\n"
    "\tsetAttr \".v\" no;\n"
    "\tsetAttr \".t\" -type \"double3\" 48.186233840145825 37.816674066853686 41.0540421364379;\n"
    "\tsetAttr \".r\" -type \"double3\" -29.738352729603015 49.400000000000432 0;\n"
    "createNode camera -s -n \"perspShape\" -p \"persp\";\n"
    "\tsetAttr -k off \".v\" no;\n"
    "\tsetAttr \".fl\" 34.999999999999993;\n"
    "\tsetAttr \".coi\" 73.724849603665149;\n"
    "\tsetAttr \".imn\" -type \"string\" \"persp\";\n"
    "\tsetAttr \".fcp\" 10000;\n"
    "\tsetAttr \".den\" -type \"string\" \"persp_depth\";\n"
    "\tsetAttr \".man\" -type \"string\" \"persp_mask\";\n"
    "\tsetAttr \".hc\" -type \"string\" \"viewSet -p %camera\";\n"
    "createNode transform -s -n \"top\";\n"
    "\tsetAttr \".v\" no;\n"
    "\tsetAttr \".t\" -type \"double3\" 0 100.1 0;\n"
    "\tsetAttr \".r\" -type \"double3\" -89.999999999999986 0 0;\n"
    "createNode camera -s -n \"topShape\" -p \"top\";\n"
    "\tsetAttr -k off \".v\" no;\n"
    "\tsetAttr \".rnd\" no;\n"
    "\tsetAttr \".coi\" 100.1;\n"
    "\tsetAttr \".ow\" 30;\n"
    "\tsetAttr \".imn\" -type \"string\" \"top\";\n"
    "\tsetAttr \".den\" -type \"string\" \"top_depth\";\n"
    "\tsetAttr \".man\" -type \"string\" \"top_mask\";\n"
    "\tsetAttr \".hc\" -type \"string\" \"viewSet -t %camera\";\n"
    "\tsetAttr \".o\" yes;\n"
    "createNode transform -s -n \"front\";\n"
    "\tsetAttr \".v\" no;\n"
    "\tsetAttr \".t\" -type \"double3\" 0 0 100.1;\n"
    "createNode camera -s -n \"frontShape\" -p \"front\";\n"
    "\tsetAttr -k off \".v\" no;\n"
    "\tsetAttr \".rnd\" no;\n"
    "\tsetAttr \".coi\" 100.1;\n"
    "\tsetAttr \".ow\" 30;\n"
    "\tsetAttr \".imn\" -type \"string\" \"front\";\n"
    "\tsetAttr \".den\" -type \"string\" \"front_depth\";\n"
    "\tsetAttr \".man\" -type \"string\" \"front_mask\";\n"
    "\tsetAttr \".hc\" -type \"string\" \"viewSet -f %camera\";\n"
    "\tsetAttr \".o\" yes;\n"
    "createNode transform -s -n \"side\";\n"
    "\tsetAttr \".v\" no;\n"
    "\tsetAttr \".t\" -type \"double3\" 100.1 0 0;\n"
    "\tsetAttr \".r\" -type \"double3\" 0 89.999999999999986 0;\n"
    "createNode camera -s -n \"sideShape\" -p \"side\";\n"
    "\tsetAttr -k off \".v\" no;\n"
    "\tsetAttr \".rnd\" no;\n"
    "\tsetAttr \".coi\" 100.1;\n"
    "\tsetAttr \".ow\" 30;\n"
    "\tsetAttr \".imn\" -type \"string\" \"side\";\n"
    "\tsetAttr \".den\" -type \"string\" \"side_depth\";\n"
    "\tsetAttr \".man\" -type \"string\" \"side_mask\";\n"
    "\tsetAttr \".hc\" -type \"string\" \"viewSet -s %camera\";\n"
    "\tsetAttr \".o\" yes;\n"
    "createNode lightLinker -n \"lightLinker1\";\n"
    "\tsetAttr -s 9 \".lnk\";\n"
    "\tsetAttr -s 9 \".slnk\";\n"
    "createNode displayLayerManager -n \"layerManager\";\n"
    "createNode displayLayer -n \"defaultLayer\";\n"
    "createNode renderLayerManager -n \"renderLayerManager\";\n"
    "createNode renderLayer -n \"defaultRenderLayer\";\n"
    "\tsetAttr \".g\" yes;\n"
    "createNode script -n \"sceneConfigurationScriptNode\";\n"
    "\tsetAttr \".b\" -type \"string\" \"playbackOptions -min 1 -max 24 -ast 1 -aet 48 \";\n"
    "\tsetAttr \".st\" 6;\n"
    "select -ne :time1;\n"
    "\tsetAttr \".o\" 1;\n"
    "select -ne :renderPartition;\n"
    "\tsetAttr -s 2 \".st\";\n"
    "select -ne :renderGlobalsList1;\n"
    "select -ne :defaultShaderList1;\n"
    "\tsetAttr -s 2 \".s\";\n"
    "select -ne :postProcessList1;\n"
    "\tsetAttr -s 2 \".p\";\n"
    "select -ne :lightList1;\n"
    "select -ne :initialShadingGroup;\n"
    "\tsetAttr \".ro\" yes;\n"
    "select -ne :initialParticleSE;\n"
    "\tsetAttr \".ro\" yes;\n"
    "select -ne :hardwareRenderGlobals;\n"
    "\tsetAttr \".ctrs\" 256;\n"
    "\tsetAttr \".btrs\" 512;\n"
    "select -ne :defaultHardwareRenderGlobals;\n"
    "\tsetAttr \".fn\" -type \"string\" \"im\";\n"
    "\tsetAttr \".res\" -type \"string\" \"ntsc_4d 646 485 1.333\";\n"
    "select -ne :ikSystem;\n"
    "\tsetAttr -s 4 \".sol\";\n"
    "connectAttr \":defaultLightSet.msg\" \"lightLinker1.lnk[0].llnk\";\n"
    "connectAttr \":initialShadingGroup.msg\" \"lightLinker1.lnk[0].olnk\";\n"
    "connectAttr \":defaultLightSet.msg\" \"lightLinker1.lnk[1].llnk\";\n"
    "connectAttr \":initialParticleSE.msg\" \"lightLinker1.lnk[1].olnk\";\n"
    "connectAttr \":defaultLightSet.msg\" \"lightLinker1.slnk[0].sllk\";\n"
    "connectAttr \":initialShadingGroup.msg\" \"lightLinker1.slnk[0].solk\";\n"
    "connectAttr \":defaultLightSet.msg\" \"lightLinker1.slnk[1].sllk\";\n"
    "connectAttr \":initialParticleSE.msg\" \"lightLinker1.slnk[1].solk\";\n"
    "connectAttr \"layerManager.dli[0]\" \"defaultLayer.id\";\n"
    "connectAttr \"renderLayerManager.rlmi[0]\" \"defaultRenderLayer.rlid\";\n"
    "connectAttr \"lightLinker1.msg\" \":lightList1.ln\" -na;\n";
// The preamble fills light-linker slots 0 and 1; write_materials starts its own links at slot 2 so
// they do not collide with these.
static_assert(kPreamble.size() == 3916);

constexpr std::string_view kScriptHeader = "/*\n* Autodesk Maya Bind Script\n* Exported by MirrelLib\n*/\n\n";
static_assert(kScriptHeader.size() == 59);

// The text starts with "}" because it closes RunAdvancedScript, which write_script opens and fills
// with one catch call per mesh before appending this. NamespacePurge then runs before the bind
// calls, renaming each node to the last ":"-separated piece of its name.
constexpr std::string_view kScriptEnding =
    "}\n"
    "\n"
    "global proc NamespacePurge()\n"
    "{\n"
    "\tstring $allNodes[] = `ls`;\n"
    "\tfor($node in $allNodes) {\n"
    "\t\tstring $buffer[];\n"
    "\t\ttokenize $node \":\" $buffer;\n"
    "\t\tstring $newName = $buffer[size($buffer)-1];\n"
    "\t\tcatchQuiet(`rename $node $newName`);\n"
    "\t}\n"
    "}\n"
    "\n"
    "print(\"Currently binding the current model, please wait...\\n\");\n"
    "NamespacePurge();\n"
    "RunAdvancedScript();\n"
    "print(\"The model has been binded.\\n\");\n";
static_assert(kScriptEnding.size() == 372);

// A double-quoted string of a scene or script holding `text`.
std::string mel_string(std::string_view text) {
    // Every character is copied except the five below, which become two-character escapes; for
    // example a"b becomes "a\"b" with its outer quotes. Other control characters pass through as
    // they are.
    std::string out;
    // Two extra bytes for the quotes; escapes may still make the string grow beyond this.
    out.reserve(text.size() + 2);
    out.push_back('"');
    for (const char c : text) {
        switch (c) {
            case '\\': out.append("\\\\"); break;
            case '"': out.append("\\\""); break;
            case '\n': out.append("\\n"); break;
            case '\r': out.append("\\r"); break;
            case '\t': out.append("\\t"); break;
            default: out.push_back(c);
        }
    }
    out.push_back('"');
    return out;
}

// A node name that stands unquoted in a MEL command: letters, digits and "_" only.
bool bare_word(std::string_view name) {
    // The empty name is rejected, so a bare word always has at least one character and cannot
    // vanish from the command.
    if (name.empty()) return false;
    for (const char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return true;
}

// Every name the scene and the script refer to, worked out once so both files agree on each node's
// name.
struct SceneNames {
    std::string scene;                    // S: the file stem as UTF-8, escaped wherever it is written
    std::string hash;                     // H in lower-case hexadecimal, at least two digits
    std::vector<std::string> mesh_nodes;  // "MirrelMesh_{H}_{i}"
    std::vector<std::string> materials;   // M per material
    std::vector<std::string> bones;       // node name per bone
};

// The hash is the low 32 bits of the 64-bit XXH3 of the scene name's bytes, so the same stem
// always gives the same mesh node names. Material names go through sanitize_node_name. A bone
// without a name becomes "mirrel_bone_" followed by its index, so bone 3 gives mirrel_bone_3.
SceneNames scene_names(const Model& model, std::string scene) {
    SceneNames names;
    const auto hash = static_cast<std::uint32_t>(XXH3_64bits(scene.data(), scene.size()));
    names.scene = std::move(scene);
    names.hash = fmt::format("{:02x}", hash);
    for (std::size_t i = 0; i < model.meshes.size(); ++i)
        names.mesh_nodes.push_back(fmt::format("MirrelMesh_{}_{}", names.hash, i));
    for (const Material& material : model.materials) names.materials.push_back(sanitize_node_name(material.name));
    for (std::size_t i = 0; i < model.bones.size(); ++i) {
        const Bone& bone = model.bones[i];
        names.bones.push_back(bone.name ? sanitize_node_name(*bone.name) : fmt::format("mirrel_bone_{}", i));
    }
    return names;
}

// Emits mesh i as a transform under the scene root plus a child shape named "MeshShape_" and i.
// UVs and positions are written once per vertex, while colours, normals and edges are written once
// per triangle corner, so a mesh with 4 triangles writes 12 normals and 12 edges whatever its
// vertex count.
Status<ModelWriteError> write_mesh(const Model& model, const SceneNames& names, std::size_t i, TextOutput& out) {
    const Mesh& mesh = model.meshes[i];
    const VertexBuffer& vb = mesh.vertices;
    const std::string& node = names.mesh_nodes[i];
    // The -p parent is the root transform that write_scene creates before any mesh, so that node
    // must come first in the file.
    out.text("createNode transform -n \"").text(node).text("\" -p ").text(mel_string(names.scene)).text(";\n");
    out.text("\tsetAttr \".rp\" -type \"double3\" 0.000000 0.000000 0.000000;\n");
    out.text("\tsetAttr \".sp\" -type \"double3\" 0.000000 0.000000 0.000000;\n");
    // The shape name carries only the index, not the hash; write_materials connects shading groups
    // to exactly this name.
    out.text("createNode mesh -n \"MeshShape_").uint(i).text("\" -p \"").text(node).text("\";\n");
    out.text("\tsetAttr -k off \".v\";\n\tsetAttr \".vir\" yes;\n\tsetAttr \".vif\" yes;\n");
    out.text("\tsetAttr -s ").uint(vb.uv_layers).text(" \".uvst\";\n");
    // With no vertex data or no faces, the transform, the shape and the UV set count are still
    // written, but no geometry is.
    if (vb.data.empty() || mesh.faces.empty()) return {};

    const std::size_t vertices = vertex_buffer_len(vb);
    const std::size_t triangles = mesh.faces.size();
    // Index ranges come from maya_index_range, so 5 vertices give "0:4" and 1 vertex gives "0".
    const std::string vertex_range = maya_index_range(vertices);
    const std::string corner_range = maya_index_range(3 * triangles);
    for (std::uint32_t l = 0; l < vb.uv_layers; ++l) {
        out.text("\tsetAttr \".uvst[").uint(l).text("].uvsn\" -type \"string\" \"map").uint(l + 1).text("\";\n");
        out.text("\tsetAttr -s ").uint(vertices).text(" \".uvst[").uint(l).text("].uvsp[").text(vertex_range);
        out.text("]\" -type \"float2\"");
        for (std::size_t v = 0; v < vertices; ++v) {
            const auto uv = vertex_uv(vb, v, l);
            // V is flipped as 1 - v, so a UV of (0.25, 0.8) is written as 0.25 0.2.
            out.ch(' ').shortest(uv[0]).ch(' ').shortest(1.0f - uv[1]);
            // maybe_flush after each element keeps the buffer small on large meshes, and a write
            // error stops the mesh right there.
            MIRREL_TRY(detail::io(out.maybe_flush()));
        }
        out.text(";\n");
    }
    out.text("\tsetAttr \".cuvs\" -type \"string\" \"map1\";\n");
    out.text("\tsetAttr \".dcc\" -type \"string\" \"Ambient+Diffuse\";\n");
    // One colour set per layer. Colours are stored per corner, so the count is 3 times the
    // triangles, and each face lists its corners in the order 2, 1, 0.
    for (std::uint32_t k = 0; k < vb.colour_layers; ++k) {
        out.text("\tsetAttr \".ccls\" -type \"string\" \"colorSet").uint(k + 1).text("\";\n");
        out.text("\tsetAttr \".clst[").uint(k).text("].clsn\" -type \"string\" \"colorSet").uint(k + 1).text("\";\n");
        out.text("\tsetAttr -s ").uint(3 * triangles).text(" \".clst[").uint(k).text("].clsp\";\n");
        out.text("\tsetAttr \".clst[").uint(k).text("].clsp[").text(corner_range).text("]\"");
        for (const Face& face : mesh.faces) {
            for (std::size_t corner = 3; corner-- > 0;) {
                const auto c = vertex_colour(vb, face[corner], k);
                // Each 8-bit channel is scaled to 0..1, so 255 becomes 1 and 51 becomes 0.2.
                for (const std::uint8_t channel : c) out.ch(' ').shortest(static_cast<float>(channel) / 255.0f);
            }
            MIRREL_TRY(detail::io(out.maybe_flush()));
        }
        out.text(";\n");
    }
    out.text("\tsetAttr \".covm[0]\"  0 1 1;\n\tsetAttr \".cdvm[0]\"  0 1 1;\n");
    out.text("\tsetAttr -s ").uint(vertices).text(" \".vt\";\n\tsetAttr \".vt[").text(vertex_range).text("]\"");
    for (std::size_t v = 0; v < vertices; ++v) {
        const Vec3 p = vertex_position(vb, v);
        out.ch(' ').shortest(p.x).ch(' ').shortest(p.y).ch(' ').shortest(p.z);
        MIRREL_TRY(detail::io(out.maybe_flush()));
    }
    out.text(";\n");

    // Three edges per triangle, never shared: c to b, b to a, a to c.
    out.text("\tsetAttr -s ").uint(3 * triangles).text(" \".ed\";\n\tsetAttr \".ed[").text(corner_range).text("]\"");
    // Edge e of triangle t has index 3t+e, which is what the "f 3" lists of the face block refer
    // to below. Each edge is written as two vertex indices followed by 0.
    for (const Face& face : mesh.faces) {
        out.ch(' ').uint(face[2]).ch(' ').uint(face[1]).text(" 0 ").uint(face[1]).ch(' ').uint(face[0]);
        out.text(" 0 ").uint(face[0]).ch(' ').uint(face[2]).text(" 0");
        MIRREL_TRY(detail::io(out.maybe_flush()));
    }
    out.text(";\n");

    out.text("\tsetAttr -s ").uint(3 * triangles).text(" \".n\";\n\tsetAttr \".n[").text(corner_range);
    out.text("]\" -type \"float3\"");
    for (const Face& face : mesh.faces) {
        // Corners go in the order 2, 1, 0, the same order used for colours and UV indices, so
        // normal 3t+e belongs to corner 2-e of triangle t.
        for (std::size_t corner = 3; corner-- > 0;) {
            const Vec3 n = vertex_normal(vb, face[corner]);
            out.ch(' ').shortest(n.x).ch(' ').shortest(n.y).ch(' ').shortest(n.z);
        }
        MIRREL_TRY(detail::io(out.maybe_flush()));
    }
    out.text(";\n");

    out.text("\tsetAttr -s ").uint(triangles).text(" \".fc[").text(maya_index_range(triangles));
    out.text("]\" -type \"polyFaces\"");
    // Each face names its own three edges 3t, 3t+1 and 3t+2. UV indices are plain vertex indices,
    // because UVs were written once per vertex. Colour indices are corner numbers, because colours
    // were written once per corner.
    for (std::size_t t = 0; t < triangles; ++t) {
        const Face& face = mesh.faces[t];
        out.text(" f 3 ").uint(3 * t).ch(' ').uint(3 * t + 1).ch(' ').uint(3 * t + 2);
        for (std::uint32_t l = 0; l < vb.uv_layers; ++l) {
            out.text(" mu ").uint(l).text(" 3 ").uint(face[2]).ch(' ').uint(face[1]).ch(' ').uint(face[0]);
        }
        for (std::uint32_t k = 0; k < vb.colour_layers; ++k) {
            out.text(" mc ").uint(k).text(" 3 ").uint(3 * t).ch(' ').uint(3 * t + 1).ch(' ').uint(3 * t + 2);
        }
        MIRREL_TRY(detail::io(out.maybe_flush()));
    }
    out.text(";\n");
    out.text("\tsetAttr \".cd\" -type \"dataPolyComponent\" Index_Data Edge 0;\n");
    out.text("\tsetAttr \".cvd\" -type \"dataPolyComponent\" Index_Data Vertex 0;\n");
    out.text("\tsetAttr \".hfd\" -type \"dataPolyComponent\" Index_Data Face 0;\n");
    return {};
}

// Runs in three passes. First it creates every material's nodes: shading group, material info,
// lambert, texture placement, and a file node when there is a colour texture. Then it connects
// each material's nodes and adds them to the scene lists. Last it assigns meshes to shading
// groups. Every node name is the material name plus a fixed suffix, so all connections depend only
// on names.materials.
void write_materials(const Model& model, const SceneNames& names, TextOutput& out) {
    for (std::size_t j = 0; j < model.materials.size(); ++j) {
        const std::string& m = names.materials[j];
        out.text("createNode shadingEngine -n ").text(mel_string(m + "SG")).text(";\n");
        out.text("\tsetAttr \".ihi\" 0;\n\tsetAttr \".ro\" yes;\n");
        out.text("createNode materialInfo -n ").text(mel_string(m + "MI")).text(";\n");
        out.text("createNode lambert -n ").text(mel_string(m)).text(";\n");
        out.text("createNode place2dTexture -n ").text(mel_string(m + "P2DT")).text(";\n");
        if (const MaterialTextureRef* texture = colour_texture(model.materials[j])) {
            std::string path = texture->file_name;
            // Backslashes become forward slashes before escaping, so tex\a.png is stored as
            // tex/a.png.
            for (char& c : path)
                if (c == '\\') c = '/';
            out.text("createNode file -n ").text(mel_string(m + "FILE")).text(";\n");
            out.text("\tsetAttr \".ftn\" -type \"string\" ").text(mel_string(path)).text(";\n");
        }
    }
    for (std::size_t j = 0; j < model.materials.size(); ++j) {
        const std::string& m = names.materials[j];
        const std::string sg = mel_string(m + "SG.msg");
        // For example, material 0 uses slot 2 and material 1 uses slot 3.
        const std::size_t slot = j + 2;  // slots 0 and 1 belong to the preamble
        out.text("connectAttr \":defaultLightSet.msg\" \"lightLinker1.lnk[").uint(slot).text("].llnk\";\n");
        out.text("connectAttr ").text(sg).text(" \"lightLinker1.lnk[").uint(slot).text("].olnk\";\n");
        out.text("connectAttr \":defaultLightSet.msg\" \"lightLinker1.slnk[").uint(slot).text("].sllk\";\n");
        out.text("connectAttr ").text(sg).text(" \"lightLinker1.slnk[").uint(slot).text("].solk\";\n");
        out.text("connectAttr ").text(mel_string(m + ".oc")).ch(' ').text(mel_string(m + "SG.ss")).text(";\n");
        out.text("connectAttr ").text(sg).ch(' ').text(mel_string(m + "MI.sg")).text(";\n");
        out.text("connectAttr ").text(mel_string(m + ".msg")).ch(' ').text(mel_string(m + "MI.m")).text(";\n");
        const bool textured = colour_texture(model.materials[j]) != nullptr;
        if (textured) {
            out.text("connectAttr ").text(mel_string(m + "FILE.msg")).ch(' ').text(mel_string(m + "MI.t")).text(" -na;\n");
            out.text("connectAttr ").text(mel_string(m + "FILE.oc")).ch(' ').text(mel_string(m + ".c")).text(";\n");
            // Pairs of placement output and file input attributes. Most pairs share a name; three
            // pairs differ, and those rows must keep both names as they are.
            static constexpr std::pair<std::string_view, std::string_view> kPlacement[] = {
                {"c", "c"},     {"tf", "tf"},   {"rf", "rf"},   {"mu", "mu"},   {"mv", "mv"},   {"s", "s"},
                {"wu", "wu"},   {"wv", "wv"},   {"re", "re"},   {"of", "of"},   {"r", "ro"},    {"n", "n"},
                {"vt1", "vt1"}, {"vt2", "vt2"}, {"vt3", "vt3"}, {"vc1", "vc1"}, {"o", "uv"},    {"ofs", "fs"}};
            for (const auto& [from, to] : kPlacement) {
                out.text("connectAttr ").text(mel_string(fmt::format("{}P2DT.{}", m, from))).ch(' ');
                out.text(mel_string(fmt::format("{}FILE.{}", m, to))).text(";\n");
            }
        }
        // The SG, lambert and placement nodes exist for every material, so these three connections
        // are made whether or not it has a texture.
        out.text("connectAttr ").text(mel_string(m + "SG.pa")).text(" \":renderPartition.st\" -na;\n");
        out.text("connectAttr ").text(mel_string(m + ".msg")).text(" \":defaultShaderList1.s\" -na;\n");
        out.text("connectAttr ").text(mel_string(m + "P2DT.msg")).text(" \":defaultRenderUtilityList1.u\" -na;\n");
        // Only a FILE node that exists can join the texture list.
        if (textured) out.text("connectAttr ").text(mel_string(m + "FILE.msg")).text(" \":defaultTextureList1.tx\" -na;\n");
    }
    for (std::size_t i = 0; i < model.meshes.size(); ++i) {
        const Mesh& mesh = model.meshes[i];
        // A mesh is assigned only when it has UV layers and mesh_material accepts it; the shading
        // group is then picked by the mesh's material index.
        if (mesh.vertices.uv_layers == 0 || !detail::mesh_material(model, mesh)) continue;
        out.text("connectAttr \"MeshShape_").uint(i).text(".iog\" ");
        out.text(mel_string(names.materials[*mesh.material] + "SG.dsm")).text(" -na;\n");
    }
}

// Creates a "Joints" group and then one joint per bone in index order, setting local translation,
// rotation converted to Euler degrees, and scale.
void write_joints(const Model& model, const SceneNames& names, TextOutput& out) {
    out.text("createNode transform -n \"Joints\";\n\tsetAttr \".ove\" yes;\n");
    for (std::size_t i = 0; i < model.bones.size(); ++i) {
        const Bone& bone = model.bones[i];
        // Only an earlier bone exists when this one is created; anything else hangs under Joints.
        const bool has_parent = bone.parent >= 0 && static_cast<std::size_t>(bone.parent) < i;
        out.text("createNode joint -n ").text(mel_string(names.bones[i])).text(" -p ");
        // Bone names always reach the file quoted, while the literal "Joints" needs no escaping.
        out.text(has_parent ? mel_string(names.bones[static_cast<std::size_t>(bone.parent)]) : "\"Joints\"").text(";\n");
        out.text("\taddAttr -ci true -sn \"liw\" -ln \"lockInfluenceWeights\" -bt \"lock\" -min 0 -max 1 -at \"bool\";\n");
        out.text("\tsetAttr \".uoc\" yes;\n\tsetAttr \".ove\" yes;\n");
        const Vec3& t = bone.local_position;
        out.text("\tsetAttr \".t\" -type \"double3\" ").shortest(t.x).ch(' ').shortest(t.y).ch(' ').shortest(t.z);
        out.text(";\n\tsetAttr \".mnrl\" -type \"double3\" -360 -360 -360;\n");
        out.text("\tsetAttr \".mxrl\" -type \"double3\" 360 360 360;\n\tsetAttr \".radi\"   1.0;\n");
        const Vec3 r = detail::euler_degrees(bone.local_rotation);
        out.text("\tsetAttr \".r\" -type \"double3\" ").shortest(r.x).ch(' ').shortest(r.y).ch(' ').shortest(r.z);
        const Vec3& s = bone.local_scale;
        out.text(";\n\tsetAttr \".scale\" -type \"double3\" ").shortest(s.x).ch(' ').shortest(s.y).ch(' ');
        out.shortest(s.z).text(";\n");
    }
}

// The order matters: the root transform must exist before meshes name it as parent, and MeshShape
// nodes must exist before write_materials connects them. The final flush reports any write error
// still pending.
Status<ModelWriteError> write_scene(const Model& model, const SceneNames& names, TextOutput& out) {
    out.text(kSceneHeader).text(kPreamble);
    out.text("createNode transform -n ").text(mel_string(names.scene)).text(";\n\tsetAttr \".ove\" yes;\n");
    for (std::size_t i = 0; i < model.meshes.size(); ++i) {
        MIRREL_TRY(write_mesh(model, names, i, out));
        MIRREL_TRY(detail::io(out.maybe_flush()));
    }
    write_materials(model, names, out);
    // Without bones no Joints group is written, and write_model_maya writes no script either.
    if (!model.bones.empty()) write_joints(model, names, out);
    return detail::io(out.flush());
}

// The bind procedure of one mesh. The weight matrix holds one row per vertex and one column per
// bone the mesh names; it is written row by row as it is computed.
Status<ModelWriteError> write_bind_function(const Model& model, const SceneNames& names, std::size_t i,
                                            std::vector<std::int32_t>& column_of, TextOutput& out) {
    // column_of maps a bone index to its column in this mesh's matrix. It must hold -1 for every
    // bone on entry and is set back to -1 for the bones used here before returning, so the next
    // mesh can reuse it.
    const VertexBuffer& vb = model.meshes[i].vertices;
    const std::size_t vertices = vertex_buffer_len(vb);
    const std::string& node = names.mesh_nodes[i];
    out.text("global proc ").text(node).text("_BindFunc()\n{\n\tselect -r ").text(node).text(";\n");

    // The bones in first-seen order; empty slots name bone 0 too.
    std::vector<std::uint16_t> bones;
    // For example, influences (4, 1) on vertex 0 and (1, 7) on vertex 1 give bones [4, 1, 7] and
    // columns 4→0, 1→1, 7→2.
    for (std::size_t v = 0; v < vertices; ++v)
        for (std::uint32_t k = 0; k < vb.maximum_influence; ++k) {
            const std::uint16_t bone = vertex_influence(vb, v, k).bone;
            if (column_of[bone] >= 0) continue;
            column_of[bone] = static_cast<std::int32_t>(bones.size());
            bones.push_back(bone);
        }
    for (const std::uint16_t bone : bones) {
        const std::string& name = names.bones[bone];
        // A name made of letters, digits and "_" is written bare; any other name is written as an
        // escaped quoted string.
        out.text("\tselect -add ").text(bare_word(name) ? name : mel_string(name)).text(";\n");
    }
    // The skin cluster is limited to the mesh's maximum influence count, taken from the vertex
    // buffer.
    out.text("\tnewSkinCluster \"-toSelectedBones -mi ").uint(vb.maximum_influence);
    out.text(" -omi true -dr 5.0 -rui false\";\n");
    out.text("\tstring $clu = findRelatedSkinCluster(\"").text(node).text("\");\n");

    // The weight matrix and the setAttr loop are written only when the mesh names two or more
    // bones.
    if (bones.size() >= 2) {
        out.text("\tmatrix $WM[").uint(vertices).text("][").uint(bones.size()).text("] = <<");
        std::vector<float> row(bones.size(), 0.0f);
        for (std::size_t v = 0; v < vertices; ++v) {
            for (std::uint32_t k = 0; k < vb.maximum_influence; ++k) {
                const Influence influence = vertex_influence(vb, v, k);
                // Weights that map to the same column add up, so a vertex listing bone 1 twice at
                // 0.25 and 0.25 gets 0.5 in that column.
                row[static_cast<std::size_t>(column_of[influence.bone])] += influence.weight;
            }
            // Rows are split by ";" and cells by ",", so 2 vertices with 3 bones look like
            // <<0,1,0;0.5,0.5,0>>.
            if (v > 0) out.ch(';');
            for (std::size_t p = 0; p < row.size(); ++p) {
                if (p > 0) out.ch(',');
                // Most cells are empty; skip the float formatting for them.
                if (row[p] == 0.0f && !std::signbit(row[p]))
                    out.ch('0');
                else
                    out.shortest(row[p]);
                // The cell is cleared right after it is written, so the same row buffer starts at
                // zero for the next vertex.
                row[p] = 0.0f;
            }
            MIRREL_TRY(detail::io(out.maybe_flush()));
        }
        out.text(">>;\n\tfor ($i = 0; $i < ").uint(vertices).text("; $i++) {");
        // For each vertex $i the loop sets weights 0..n-1 on weightList[$i] in a single setAttr,
        // one value $WM[$i][p] per column.
        out.text(" setAttr($clu + \".weightList[\" + $i + \"].weights[").text(maya_index_range(bones.size()));
        out.text("]\")");
        for (std::size_t p = 0; p < bones.size(); ++p) out.text(" $WM[$i][").uint(p).ch(']');
        out.text("; }\n");
    }
    out.text("}\n\n");
    // Only columns set for this mesh are cleared, which restores the all -1 state the next call
    // expects.
    for (const std::uint16_t bone : bones) column_of[bone] = -1;
    return {};
}

// column_of is shared across every mesh so it is allocated once; it is sized to the bone count,
// since check_influence_bones has already run on this model.
Status<ModelWriteError> write_script(const Model& model, const SceneNames& names, TextOutput& out) {
    out.text(kScriptHeader);
    std::vector<std::int32_t> column_of(model.bones.size(), -1);
    for (std::size_t i = 0; i < model.meshes.size(); ++i)
        MIRREL_TRY(write_bind_function(model, names, i, column_of, out));
    out.text("global proc RunAdvancedScript()\n{\n");
    // Each bind call runs inside catch, so an error binding one mesh does not stop the meshes
    // after it.
    for (const std::string& node : names.mesh_nodes) out.text("\tcatch(").text(node).text("_BindFunc());\n");
    out.text(kScriptEnding);
    return detail::io(out.flush());
}

}  // namespace

// The Maya index range for count elements: "0" for counts below two, otherwise "0:" and the last
// index, so 3 gives "0:2".
std::string maya_index_range(std::size_t count) {
    if (count < 2) return "0";
    return fmt::format("0:{}", count - 1);
}

Status<ModelWriteError> write_model_maya(const Model& model, const std::filesystem::path& path) {
    return detail::catching_out_of_memory([&]() -> Status<ModelWriteError> {
        MIRREL_TRY(detail::check_faces(model));
        // The script looks every influence's bone up by name.
        if (!model.bones.empty()) MIRREL_TRY(detail::check_influence_bones(model));

        const std::filesystem::path stem = path.stem();
        // An empty stem falls back to "mirrel_model"; otherwise the native stem is turned into
        // UTF-8 by utf8_lossy before it is hashed and written.
        const SceneNames names =
            scene_names(model, stem.empty() ? std::string("mirrel_model") : detail::utf8_lossy(stem.native()));
        std::filesystem::path scene_path = path;
        scene_path.replace_extension("ma");
        MIRREL_TRY_ASSIGN(AtomicFile scene, detail::create_file(scene_path));
        {
            TextOutput out(scene);
            MIRREL_TRY(write_scene(model, names, out));
        }
        // A model without bones gets only the scene file, committed on its own.
        if (model.bones.empty()) return detail::io(scene.commit());

        // Named after the stem as it is, so "a.b" gives "a.b_BIND.mel".
        std::filesystem::path script_name = stem.empty() ? std::filesystem::path("mirrel_model") : stem;
        script_name += "_BIND.mel";
        MIRREL_TRY_ASSIGN(AtomicFile script, detail::create_file(path.parent_path() / script_name));
        {
            TextOutput out(script);
            MIRREL_TRY(write_script(model, names, out));
        }
        // With bones, both files are committed through commit_together instead of one at a time.
        return detail::commit_together(scene, script);
    });
}

}  // namespace mirrel::model
