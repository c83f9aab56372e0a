#pragma once
// A parsed search text. Parsing and matching come with the search bar; the record is here so that
// the asset manager interface can name it.

#include <array>
#include <cstdint>
#include <limits>
#include <string>

namespace mirrel::app {

struct SearchWord {
    enum class Kind : std::uint8_t { Empty, Include, Exclude };
    Kind kind = Kind::Empty;
    std::string word;  // lower-cased

    friend bool operator==(const SearchWord&, const SearchWord&) = default;
};

struct SearchDuration {
    std::uint64_t seconds = 0;
    std::uint32_t nanoseconds = 0;  // below 1000000000

    friend bool operator==(const SearchDuration&, const SearchDuration&) = default;
    friend auto operator<=>(const SearchDuration&, const SearchDuration&) = default;
};

struct SearchRange16 {
    std::uint16_t min = 0;
    std::uint16_t max = std::numeric_limits<std::uint16_t>::max();

    friend bool operator==(const SearchRange16&, const SearchRange16&) = default;
    bool contains(std::uint16_t v) const { return min <= v && v <= max; }
};

struct SearchTerm {
    std::array<SearchWord, 5> words;
    SearchDuration duration_min;
    SearchDuration duration_max{std::numeric_limits<std::uint64_t>::max(), 999999999};
    SearchRange16 bone_count;
    SearchRange16 mesh_count;
    SearchRange16 frame_count;
    SearchRange16 frame_rate;
    SearchRange16 width;
    SearchRange16 height;
    SearchRange16 channels;

    friend bool operator==(const SearchTerm&, const SearchTerm&) = default;
};

}  // namespace mirrel::app
