#pragma once
// How the fuzzers of game entries turn an input into an entry: either the bytes as they are, or
// edits to a well-formed entry from the fixture builder, so that the fuzzer reaches the deep
// parts of a format without having to find its tables first. And the skeleton that skinned
// models and animations are read against.

#include "assets/skeleton_asset.hpp"

#include "kestrune/fixture/skeleton_entry.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace doom::fuzz {

// An odd first byte asks for edits: each following (position high, position low, value) triple
// overwrites one byte of `well_formed`. Otherwise the entry is the input as it is.
inline std::vector<std::uint8_t> entry_from_input(std::span<const std::uint8_t> input,
                                                  const std::vector<std::uint8_t>& well_formed) {
    if (input.empty() || (input[0] & 1) == 0 || well_formed.empty()) return {input.begin(), input.end()};
    std::vector<std::uint8_t> entry = well_formed;
    for (std::size_t i = 1; i + 2 < input.size(); i += 3) {
        const std::size_t at = (std::size_t{input[i]} << 8 | input[i + 1]) % entry.size();
        entry[at] = input[i + 2];
    }
    return entry;
}

// A skeleton of `count` bones in one chain, bone `nameless` without a name (so that the reader
// leaves it out and the indices after it move), given for any path.
inline SkeletonEntryLookup chain_skeleton(int count, int nameless) {
    std::vector<kestrune::fixture::SkeletonBone> bones;
    for (int i = 0; i < count; ++i)
        bones.push_back({i == nameless ? std::string() : "bone" + std::to_string(i), static_cast<std::int16_t>(i - 1)});
    return [bytes = kestrune::fixture::skeleton_entry(bones)](std::string_view) -> mirrel::Result<ByteCursor, AssetError> {
        return ByteCursor(bytes);
    };
}

}  // namespace doom::fuzz
