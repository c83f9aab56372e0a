#pragma once
// Every reader of game entries must stop cleanly on data that ends early: each proper prefix of a
// good entry fails with an I/O error (never a crash, never a result built from part of the
// data), and the whole entry parses.

#include "asset_error.hpp"
#include "byte_reader.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace doom::test {

// `parse` takes a ByteCursor& and returns a Result with an AssetError.
template <typename Parse>
::testing::AssertionResult every_cut_fails_cleanly(const std::vector<std::uint8_t>& entry, Parse parse) {
    for (std::size_t size = 0; size < entry.size(); ++size) {
        ByteCursor cursor(std::vector<std::uint8_t>(entry.begin(), entry.begin() + static_cast<std::ptrdiff_t>(size)));
        const auto result = parse(cursor);
        if (result) return ::testing::AssertionFailure() << "the first " << size << " bytes parse";
        if (!asset_io_error(result.error()))
            return ::testing::AssertionFailure() << "the first " << size << " bytes give " << describe(result.error());
    }
    ByteCursor whole(entry);
    const auto result = parse(whole);
    if (!result) return ::testing::AssertionFailure() << "the whole entry gives " << describe(result.error());
    return ::testing::AssertionSuccess();
}

}  // namespace doom::test
