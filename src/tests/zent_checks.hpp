/*
 * Header-only helpers that read a written Zent file with the strict test reader and return a gtest
 * AssertionResult. They fill an out-structure that tests compare afterward. read_skinned_zent
 * walks modl and skel and checks that bone parents, IK and constraint references and mesh weights
 * all point at bones of the same file. read_animation_zent collects each curve under anim by node
 * name and key property and checks that frame and value counts agree. Both return at the first
 * broken rule and leave the output partly filled.
 */
#pragma once
// Checks of written skinned-model and animation Zent files, read back by the strict test reader:
// what any program that loads them relies on.

#include "zent_test_reader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace doom::test {

// Bone names in file order, counts of IK handles, constraints and meshes, and material names, for
// tests to compare.
struct SkinnedZent {
    std::vector<std::string> bone_names;
    std::size_t ik_handles = 0;
    std::size_t constraints = 0;
    std::size_t meshes = 0;
    std::vector<std::string> materials;
};

// Every bone's "p" is -1 or another bone; every "wb" is below the bone count; IK handles and
// constraints refer to bones of the file.
inline ::testing::AssertionResult read_skinned_zent(const std::filesystem::path& path, SkinnedZent& out) {
    const auto read = zent_test::read_zent_file(path);
    if (!read.root) return ::testing::AssertionFailure() << path << ": " << read.error;
    const auto* modl = read.root->child("modl");
    const auto* skel = modl ? modl->child("skel") : nullptr;
    if (!skel) return ::testing::AssertionFailure() << path << ": no skeleton";
    const auto bones = skel->children_with("bone");
    std::vector<std::uint64_t> hashes;
    for (std::size_t i = 0; i < bones.size(); ++i) {
        out.bone_names.push_back(bones[i]->property("n")->text());
        hashes.push_back(bones[i]->hash);
        const std::uint64_t parent = bones[i]->property("p")->uint_at(0);
        // 0xFFFFFFFF is the -1 of the comment above, stored in 32 bits. Any other parent must be a
        // bone index other than the bone's own.
        if (parent != 0xFFFFFFFF && (parent >= bones.size() || parent == i))
            return ::testing::AssertionFailure() << "bone " << i << " has parent " << parent;
    }
    // An absent property passes; a present one must equal the hash of some bone read above.
    const auto is_bone = [&](const zent_test::ReadNode& node, const char* name) {
        const auto* p = node.property(name);
        return !p || std::find(hashes.begin(), hashes.end(), p->uint_at(0)) != hashes.end();
    };
    for (const auto* handle : skel->children_with("ikhd")) {
        for (const char* name : {"sb", "eb", "tb", "pb"})
            if (!is_bone(*handle, name)) return ::testing::AssertionFailure() << "IK handle " << name << " is no bone";
        ++out.ik_handles;
    }
    for (const auto* constraint : skel->children_with("cnst")) {
        for (const char* name : {"cb", "tb"})
            if (!is_bone(*constraint, name)) return ::testing::AssertionFailure() << "constraint " << name << " is no bone";
        ++out.constraints;
    }
    for (const auto* mesh : modl->children_with("mesh")) {
        const auto* wb = mesh->property("wb");
        // Every mesh must carry "wb", and each of its values is a bone index checked against the
        // bone count.
        if (!wb) return ::testing::AssertionFailure() << "mesh without weights";
        for (const std::uint64_t bone : wb->uints())
            if (bone >= bones.size()) return ::testing::AssertionFailure() << "weight on bone " << bone;
        ++out.meshes;
    }
    // Assumes each material has an "n" property; the reader's property() result is dereferenced
    // unchecked.
    for (const auto* material : modl->children_with("matl")) out.materials.push_back(material->property("n")->text());
    return ::testing::AssertionSuccess();
}

// The "kb"/"kv" of every curve by (node name, key property); every curve carries both, with as
// many frames as values.
using ZentCurves = std::map<std::pair<std::string, std::string>, std::pair<std::vector<std::uint64_t>, std::vector<float>>>;

// One "curv" node in file order: its node name, key property and frame count.
struct ZentCurveNode {
    std::string node;
    std::string property;
    std::size_t frames = 0;
    friend bool operator==(const ZentCurveNode&, const ZentCurveNode&) = default;
};

// order, when given, also records curves in file order, which the map loses. It can hold two
// curves with the same key where the map keeps only the later one.
inline ::testing::AssertionResult read_animation_zent(const std::filesystem::path& path, ZentCurves& out,
                                                      std::vector<ZentCurveNode>* order = nullptr) {
    const auto read = zent_test::read_zent_file(path);
    if (!read.root) return ::testing::AssertionFailure() << path << ": " << read.error;
    const auto* anim = read.root->child("anim");
    if (!anim) return ::testing::AssertionFailure() << path << ": no animation";
    for (const auto* curve : anim->children_with("curv")) {
        const auto* frames = curve->property("kb");
        const auto* values = curve->property("kv");
        if (!frames || !values) return ::testing::AssertionFailure() << "curve without kb or kv";
        const std::string kp = curve->property("kp")->text();
        // A "rq" curve takes four values per frame and any other one value. Three frames of "rq"
        // need 12 floats.
        const std::size_t width = kp == "rq" ? 4 : 1;
        if (values->floats().size() != frames->count * width)
            return ::testing::AssertionFailure() << "curve " << kp << " has " << frames->count << " frames and "
                                                 << values->floats().size() << " values";
        // A later curve with the same node name and key property replaces the earlier one in out.
        out[{curve->property("nn")->text(), kp}] = {frames->uints(), values->floats()};
        if (order) order->push_back({curve->property("nn")->text(), kp, frames->count});
    }
    return ::testing::AssertionSuccess();
}

}  // namespace doom::test
