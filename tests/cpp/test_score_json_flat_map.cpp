#include "score_json/flat_map.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <unordered_map>

#include "score_json/note_fields.h"

namespace {

using qs::chart_json::FlatMap;
using qs::chart_json::FlatSet;
using qs::chart_json::IdHash;
using qs::chart_json::Spot;
using qs::chart_json::SpotHash;

// Every key in one probe chain: lookups must still tell keys apart.
struct OneSlot {
    std::size_t operator()(std::int64_t) const noexcept { return 7; }
};

// The table against a node-based map through growth, for a well-mixed hash and for one
// that sends every key to the same slot.
template <class Hash>
void check_against_node_map() {
    FlatMap<std::int64_t, std::size_t, Hash> flat;
    std::unordered_map<std::int64_t, std::size_t> expected;
    for (std::size_t i = 0; i < 600; ++i) {
        // Negative ids, repeats, and the -1 "no link" value among them.
        const std::int64_t id = static_cast<std::int64_t>(i % 450) * 37 - 1000;
        bool added = false;
        flat.get_or_add(id, added) = i;
        EXPECT_EQ(added, expected.count(id) == 0) << id;
        expected[id] = i;
    }
    EXPECT_EQ(flat.size(), expected.size());
    for (const auto& [id, value] : expected) {
        const std::size_t* found = flat.find(id);
        ASSERT_NE(found, nullptr) << id;
        EXPECT_EQ(*found, value) << id;
    }
    EXPECT_EQ(flat.find(5), nullptr);
    EXPECT_EQ(flat.find(-999), nullptr);
}

TEST(ChartJsonFlatMap, AgreesWithANodeMap) {
    check_against_node_map<IdHash>();
    check_against_node_map<OneSlot>();
}

TEST(ChartJsonFlatMap, SetsOfSpots) {
    FlatSet<Spot, SpotHash> spots;
    EXPECT_FALSE(spots.contains(Spot{0, 2}));
    EXPECT_TRUE(spots.insert(Spot{0, 2}));
    EXPECT_FALSE(spots.insert(Spot{0, 2}));
    EXPECT_TRUE(spots.insert(Spot{0, 3}));
    EXPECT_TRUE(spots.insert(Spot{480, 2}));
    EXPECT_TRUE(spots.contains(Spot{480, 2}));
    EXPECT_FALSE(spots.contains(Spot{480, 3}));
    EXPECT_EQ(spots.size(), 3u);
    // An empty table answers without a slot array.
    const FlatSet<Spot, SpotHash> empty;
    EXPECT_FALSE(empty.contains(Spot{0, 2}));
}

}  // namespace
