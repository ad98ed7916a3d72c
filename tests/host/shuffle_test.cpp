#include "host/shuffle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace host {
namespace {

std::vector<std::string> Names(int count) {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) names.push_back("M" + std::to_string(i) + ".MOD");
    return names;
}

TEST(Shuffle, ASeedGivesTheSameOrderAndEveryModuleOnce) {
    std::vector<std::string> first = Names(20), second = Names(20), other = Names(20);
    ShufflePlaylist(first, 7);
    ShufflePlaylist(second, 7);
    ShufflePlaylist(other, 8);
    EXPECT_EQ(first, second);
    EXPECT_NE(first, other);
    EXPECT_NE(first, Names(20));
    std::vector<std::string> sorted = first;
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::string> expected = Names(20);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sorted, expected);
}

TEST(Shuffle, EveryModuleComesFirstForSomeSeed) {
    // Three modules, many seeds: each of the six orders turns up (no position is favoured away).
    std::set<std::vector<std::string>> orders;
    for (uint64_t seed = 0; seed < 200; ++seed) {
        std::vector<std::string> list = Names(3);
        ShufflePlaylist(list, seed);
        orders.insert(list);
    }
    EXPECT_EQ(orders.size(), 6u);
}

TEST(Shuffle, NoSeedTakesAFreshOneAndAGivenOneIsKept) {
    EXPECT_EQ(ShuffleSeed(123u), 123u);
    // Two fresh 64-bit seeds are equal with a chance of 2^-64.
    EXPECT_NE(ShuffleSeed(std::nullopt), ShuffleSeed(std::nullopt));
}

}  // namespace
}  // namespace host
