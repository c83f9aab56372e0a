#pragma once
// The skeleton lookup that the skinned model and animation readers are tested with: one
// skeleton entry from the fixture builder, found under one path, and every path asked for.

#include "assets/skeleton_asset.hpp"

#include "kestrune/fixture/skeleton_entry.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace doom::test {

struct OneSkeleton {
    std::string path;
    std::vector<kestrune::fixture::SkeletonBone> bones;
    std::vector<std::string> asked;

    SkeletonEntryLookup lookup() {
        return [this](std::string_view asked_path) -> mirrel::Result<ByteCursor, AssetError> {
            asked.emplace_back(asked_path);
            if (asked_path != path) return mirrel::err(AssetError{asset_error::Invalid{}});
            return ByteCursor(kestrune::fixture::skeleton_entry(bones));
        };
    }
};

}  // namespace doom::test
