#pragma once
// What `assimp info` reports of a written model file: meshes, materials, texture references and
// the node hierarchy. Without `raw` the import runs assimp's post-processing with validation.

#include "kestrune/fixture/external_program.hpp"

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace model_test {

struct AssimpInfo {
    bool read = false;                      // exit status 0 and a full report
    std::vector<std::string> meshes;        // "name vertices bones faces"
    std::vector<std::string> materials;     // the named materials
    std::vector<std::string> texture_refs;  // for SMD, the material name of each group
    std::vector<std::string> hierarchy;     // node names, tree drawing and mesh lists stripped
    std::string hierarchy_text;             // the tree as printed
    std::string output;
};

inline AssimpInfo assimp_info(const std::filesystem::path& file, bool raw) {
    AssimpInfo info;
    std::vector<std::string> argv = {"assimp", "info", file.string()};
    if (raw) argv.push_back("-r");
    const kestrune::fixture::ProgramOutput run = kestrune::fixture::run_program(argv);
    info.output = run.text;
    info.read = run.exit_code == 0 && run.text.find("Node hierarchy:") != std::string::npos;
    if (!info.read) return info;
    const std::regex mesh_line(R"(^\s+\d+ \((.*)\): \[(\d+) / (\d+) / (\d+) \|)");
    const std::regex material_line(R"(^\s+'(.*)' \(prop\))");
    const std::regex reference_line(R"(^\s+'(.*)'$)");
    std::istringstream lines(run.text);
    std::string section;
    for (std::string line; std::getline(lines, line);) {
        if (line.empty()) continue;
        if (line[0] != ' ' && section != "Node hierarchy:") {
            section = line;
            continue;
        }
        std::smatch m;
        if (section.rfind("Meshes:", 0) == 0 && std::regex_search(line, m, mesh_line)) {
            info.meshes.push_back(m[1].str() + " " + m[2].str() + " " + m[3].str() + " " + m[4].str());
        } else if (section == "Named Materials:" && std::regex_search(line, m, material_line)) {
            info.materials.push_back(m[1].str());
        } else if (section == "Texture Refs:" && std::regex_search(line, m, reference_line)) {
            info.texture_refs.push_back(m[1].str());
        } else if (section == "Node hierarchy:") {
            info.hierarchy_text += line + "\n";
            for (const char* mark : {"\xE2\x94\x94\xE2\x95\xB4", "\xE2\x94\x9C\xE2\x95\xB4", "\xE2\x94\x82"})
                for (std::size_t at; (at = line.find(mark)) != std::string::npos;) line.erase(at, std::string(mark).size());
            if (const std::size_t meshes = line.find(" (mesh"); meshes != std::string::npos) line.erase(meshes);
            const std::size_t begin = line.find_first_not_of(' ');
            info.hierarchy.push_back(begin == std::string::npos ? std::string() : line.substr(begin));
        }
    }
    return info;
}

}  // namespace model_test
