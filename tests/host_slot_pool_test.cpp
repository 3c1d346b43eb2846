// The pool that places host objects of one class side by side: places lie
// one after another in the order they are taken, never overlap, keep their
// alignment, and a place given back is the next one handed out, so the
// pool holds no more places than were live at once.
#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "vandrel_host/core/slot_pool.h"

namespace vandrel::host {
namespace {

uintptr_t addressOf(const void* place) { return reinterpret_cast<uintptr_t>(place); }

struct Layout {
    size_t bytes;
    size_t alignment;
    size_t slot;  // the distance from one place to the next
};

TEST(SlotPool, PlacesFollowEachOtherAlignedWithoutOverlap) {
    const Layout layouts[] = {
        // bytes alignment slot
        {1, 1, sizeof(void*)},  // room for the freed list's link
        {24, 8, 24},           {40, 8, 40}, {40, 16, 48}, {64, 64, 64}, {100, 32, 128},
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(testing::Message() << layout.bytes << " bytes aligned to " << layout.alignment);
        SlotPool pool(layout.bytes, layout.alignment);
        EXPECT_EQ(layout.slot, pool.slotBytes());
        std::vector<void*> places;
        for (int i = 0; i < 3000; ++i) places.push_back(pool.take());  // more than one block
        EXPECT_EQ(3000u, pool.liveCount());
        size_t adjacent = 0;
        std::set<uintptr_t> starts;
        for (size_t i = 0; i < places.size(); ++i) {
            EXPECT_EQ(0u, addressOf(places[i]) % layout.alignment) << "place " << i;
            starts.insert(addressOf(places[i]));
            if (i > 0 && addressOf(places[i]) == addressOf(places[i - 1]) + layout.slot) ++adjacent;
        }
        EXPECT_EQ(places.size(), starts.size()) << "a place was handed out twice";
        // Every place but the first of each new block follows the one before.
        EXPECT_GE(adjacent, places.size() - 3);
        for (auto next = starts.begin(); std::next(next) != starts.end(); ++next)
            ASSERT_GE(*std::next(next) - *next, layout.slot) << "places overlap";
        // Each place holds its bytes untouched by the others.
        for (size_t i = 0; i < places.size(); ++i)
            std::memset(places[i], static_cast<int>(i & 0xFF), layout.bytes);
        for (size_t i = 0; i < places.size(); ++i)
            for (size_t b = 0; b < layout.bytes; ++b)
                ASSERT_EQ(static_cast<unsigned char>(i & 0xFF), static_cast<unsigned char*>(places[i])[b])
                    << "place " << i << " byte " << b;
        for (void* place : places) pool.give(place);
        EXPECT_EQ(0u, pool.liveCount());
    }
}

TEST(SlotPool, PlacesGivenBackAreTakenAgainBeforeNewOnes) {
    SlotPool pool(48, 16);
    std::vector<void*> first;
    for (int i = 0; i < 5; ++i) first.push_back(pool.take());
    pool.give(first[1]);
    pool.give(first[3]);
    EXPECT_EQ(3u, pool.liveCount());
    // The last given back comes first.
    EXPECT_EQ(first[3], pool.take());
    EXPECT_EQ(first[1], pool.take());
    void* fresh = pool.take();
    EXPECT_EQ(addressOf(first[4]) + pool.slotBytes(), addressOf(fresh));
    pool.give(nullptr);  // nothing, as delete of null
    EXPECT_EQ(6u, pool.liveCount());
    for (void* place : first) pool.give(place);
    pool.give(fresh);
    // A long run of makes and frees keeps to the places it had.
    std::set<void*> seen;
    for (int round = 0; round < 1000; ++round) {
        void* a = pool.take();
        void* b = pool.take();
        seen.insert(a);
        seen.insert(b);
        pool.give(a);
        pool.give(b);
    }
    EXPECT_LE(seen.size(), 6u);
}

// A transfer as the backends make them: deleted through its base.
struct Counted {
    virtual ~Counted() = default;
    int64_t value = 0;
};
struct Pooled : Counted, PooledInOrder<Pooled> {
    int64_t more[3] = {};
};
struct Larger : Pooled {
    int64_t extra[8] = {};
};

TEST(SlotPool, AClassDerivingFromItTakesItsObjectsFromItsOwnPool) {
    SlotPool& pool = slotPoolOf<Pooled>();
    const size_t before = pool.liveCount();
    std::vector<std::unique_ptr<Counted>> made;
    for (int i = 0; i < 4; ++i) made.push_back(std::make_unique<Pooled>());
    EXPECT_EQ(before + 4, pool.liveCount());
    for (size_t i = 1; i < made.size(); ++i)
        EXPECT_EQ(addressOf(made[i - 1].get()) + pool.slotBytes(), addressOf(made[i].get()));
    Counted* second = made[1].get();
    made[1].reset();
    EXPECT_EQ(before + 3, pool.liveCount());
    made[1] = std::make_unique<Pooled>();
    EXPECT_EQ(second, made[1].get());
    // A class derived further has another size: it comes from the general
    // heap and goes back there.
    auto larger = std::make_unique<Larger>();
    EXPECT_EQ(before + 4, pool.liveCount());
    larger->extra[7] = 1;
    larger.reset();
    made.clear();
    EXPECT_EQ(before, pool.liveCount());
}

}  // namespace
}  // namespace vandrel::host
