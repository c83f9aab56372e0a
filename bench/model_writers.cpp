// Time and peak memory to write one large model in every model format, and the time to write
// one long animation as Zent. The tree formats build their whole document first, so their peak
// is what a user's export of a big model costs.
// Usage: bench_model_writers [vertices] [output folder]

#include "bench_support.hpp"

#include "mirrel/animation/animation_writer.hpp"
#include "mirrel/model/model_writer.hpp"
#include "mirrel/model/vertex_buffer.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace mirrel::model;
namespace fs = std::filesystem;

Model big_model(std::size_t vertex_count) {
    Model model = model_with_capacity(64, 2);
    model.bones.resize(64);
    for (std::size_t m = 0; m < 2; ++m) {
        Mesh mesh;
        mesh.name = fmt::format("mesh{}", m);
        mesh.vertices = vertex_buffer_with_capacity(vertex_count / 2, 1, 2, 4);
        for (std::size_t i = 0; i < vertex_count / 2; ++i) {
            const std::size_t v = vertex_buffer_create_vertex(mesh.vertices);
            const float f = static_cast<float>(i);
            // The z term 1 / (f + 1) stays finite at i = 0 and differs for every vertex, so no two
            // positions repeat.
            set_vertex_position(mesh.vertices, v, {f * 0.001f, f * -0.37f, 1.0f / (f + 1.0f)});
            // Every vertex shares the normal (1, 2, 3) / sqrt(14), which has unit length.
            set_vertex_normal(mesh.vertices, v, {0.267261f, 0.534522f, 0.801784f});
            set_vertex_uv(mesh.vertices, v, 0, f * 1e-5f, 1.0f - f * 1e-5f);
            // Four influences of 0.25 each add up to a weight of 1, and the bone index (i + k) %
            // 64 always stays within the 64 bones made above.
            for (std::size_t k = 0; k < 4; ++k)
                set_vertex_influence(mesh.vertices, v, k, {static_cast<std::uint16_t>((i + k) % 64), 0.25f});
            set_vertex_colour(mesh.vertices, v, 0, {1, 2, 3, 4});
        }
        const auto n = static_cast<std::uint32_t>(vertex_count / 2);
        // Builds a strip of overlapping triangles, so n vertices give n - 2 faces: 500000 vertices
        // make 250000 per mesh, hence 249998 faces each and 499996 in all. The i + 2 < n test
        // gives no faces when n is below 3.
        for (std::uint32_t i = 0; i + 2 < n; i += 1) mesh.faces.push_back({i, i + 1, i + 2});
        model.meshes.push_back(std::move(mesh));
    }
    model.materials = {{"skin", {{"skin_d.png", "skin", 1, MaterialTextureRefUsage::Albedo}}, {}}};
    // Only the first mesh is given the single material; the second keeps whatever a default Mesh
    // holds.
    model.meshes[0].material = 0;
    return model;
}

// Resident memory in MB: the current amount, or the peak since the last reset (Linux only).
std::optional<double> resident_mb(const char* field) {
    // status_kib yields KiB, so dividing by 1024 gives the figure that is printed.
    const std::optional<std::uint64_t> kib = bench::status_kib(field);
    if (!kib) return std::nullopt;
    return static_cast<double>(*kib) / 1024.0;
}
// Lowers the peak to the current amount, so the next reading is the peak of one writer.
bool reset_peak() {
    // Where this file cannot be opened or written, the flush fails. The caller then leaves out the
    // peak, because it would still hold the peaks of earlier writers.
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    return static_cast<bool>(clear.flush());
}

template <typename F>
double seconds(F&& f) {
    return bench::time_ms(f) / 1e3;
}

}  // namespace

int main(int argc, char** argv) {
    // Text that is not a number parses as 0 vertices, which builds two empty meshes with no faces.
    const std::size_t vertices = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 500000;
    // remove_all at the end deletes this folder and everything in it, including a folder named on
    // the command line.
    const fs::path folder = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path() / "kestrune-bench-models";
    fs::create_directories(folder);
    const Model model = big_model(vertices);
    std::size_t triangles = 0;
    for (const Mesh& mesh : model.meshes) triangles += mesh.faces.size();

    struct Format {
        ModelFileType type;
        const char* label;
        std::vector<const char*> files;
    };
    const Format formats[] = {
        {ModelFileType::Obj, "obj", {"big.obj", "big.mtl"}},
        {ModelFileType::Smd, "smd", {"big.smd"}},
        {ModelFileType::XnaLara, "xnalara", {"big.mesh.ascii"}},
        {ModelFileType::XModel, "xmodel", {"big.xmodel_export"}},
        {ModelFileType::Zent, "zent", {"big.zent"}},
        {ModelFileType::MayaAscii, "maya", {"big.ma", "big_BIND.mel"}},
        {ModelFileType::Fbx, "fbx", {"big.fbx"}},
    };
    // This is read once, after the model is built and before any writer runs. Subtracting it from
    // each peak leaves the memory that a single writer added on top of the model.
    const std::optional<double> model_mb = resident_mb("VmRSS:");
    for (const Format& format : formats) {
        const bool peak_known = reset_peak();
        bool ok = true;
        // model_to_file gets only the stem "big". The names in the format's file list must match
        // the files the writer creates, since only listed files that exist count toward the size.
        const double s = seconds([&] { ok = model_to_file(model, folder / "big", format.type).has_value(); });
        const std::optional<double> peak = peak_known ? resident_mb("VmHWM:") : std::nullopt;
        double mb = 0.0;
        for (const char* file : format.files)
            if (ok && fs::exists(folder / file)) mb += static_cast<double>(fs::file_size(folder / file)) / 1e6;
        fmt::print("{:<8} {} vertices, {} triangles: {:.3f} s, {:.1f} MB, {:.1f} MB/s", format.label, vertices,
                   triangles, s, mb, mb / s);
        if (peak && model_mb) fmt::print(", peak {:.0f} MB resident ({:.0f} MB above the model)", *peak, *peak - *model_mb);
        fmt::print("{}\n", ok ? "" : " (failed)");
    }

    using namespace mirrel::animation;
    Animation animation;
    // 200 bones, each with a translation curve and a rotation curve, give the 400 curves of 2000
    // keys that the label printed below states.
    for (int bone = 0; bone < 200; ++bone) {
        Curve move = curve_new(CurveKind::Translation, fmt::format("bone{}", bone), CurveMode::Absolute);
        Curve turn = curve_new(CurveKind::Rotation, fmt::format("bone{}", bone), CurveMode::Absolute);
        for (std::uint32_t frame = 0; frame < 2000; ++frame) {
            curve_push_vector3_key(move, {1, 2, 3}, frame);
            curve_push_quaternion_key(turn, {0, 0, 0, 1}, frame);
        }
        animation.curves.push_back(std::move(move));
        animation.curves.push_back(std::move(turn));
    }
    bool ok = true;
    const double s = seconds([&] { ok = write_animation_zent(animation, folder, "long").has_value(); });
    fmt::print("anim     400 curves x 2000 keys: {:.3f} s{}\n", s, ok ? "" : " (failed)");
    fs::remove_all(folder);
    // Only the animation write sets the exit status; a model format that fails shows only as
    // "(failed)" on its own line.
    return ok ? 0 : 1;
}
