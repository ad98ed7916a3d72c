/*
 * Checks the frame ring through its return values and counters: capacity rounding, then the empty,
 * full and half-frame limits, then order across many wraps, on one thread and finally on two.
 * Frames that carry their own number are decoded again after popping, so a lost, repeated or torn
 * frame shows up as a mismatch. Push and Pop may move fewer frames than asked, so the loops
 * advance by the counts they return.
 */
#include "host/frame_ring.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using host::FrameRing;

// Frame i carries i split over its two samples, so order and pairing can be checked.
std::vector<int16_t> Numbered(size_t first, size_t count) {
    std::vector<int16_t> out;
    for (size_t i = first; i < first + count; ++i) {
        // Fifteen bits a sample keep both halves non-negative, so FrameNumber can join them
        // without sign extension: 40000 becomes 7232 and 1, and 7232 + 1 x 32768 is 40000 again.
        out.push_back(static_cast<int16_t>(i & 0x7FFF));
        out.push_back(static_cast<int16_t>((i >> 15) & 0x7FFF));
    }
    return out;
}

size_t FrameNumber(const int16_t* frame) {
    return static_cast<size_t>(frame[0]) | (static_cast<size_t>(frame[1]) << 15);
}

TEST(FrameRing, CapacityIsThePowerOfTwoAtOrAboveTheRequest) {
    EXPECT_EQ(FrameRing(5).Capacity(), 8u);
    EXPECT_EQ(FrameRing(8).Capacity(), 8u);
    EXPECT_EQ(FrameRing(1000).Capacity(), 1024u);
    EXPECT_EQ(FrameRing(0).Capacity(), 2u);
}

TEST(FrameRing, EmptyGivesNothingAndFullTakesNothing) {
    FrameRing ring(8);
    std::vector<int16_t> out(16, -1);
    EXPECT_EQ(ring.Pop(out), 0u);
    EXPECT_EQ(out[0], -1);

    EXPECT_EQ(ring.Push(Numbered(0, 5)), 5u);
    EXPECT_EQ(ring.Push(Numbered(5, 5)), 3u);  // only three fit
    EXPECT_EQ(ring.Size(), 8u);
    EXPECT_EQ(ring.Free(), 0u);
    EXPECT_EQ(ring.Push(Numbered(8, 1)), 0u);

    EXPECT_EQ(ring.Pop(out), 8u);
    for (size_t i = 0; i < 8; ++i) EXPECT_EQ(FrameNumber(&out[2 * i]), i);
    EXPECT_EQ(ring.Size(), 0u);
    EXPECT_EQ(ring.Consumed(), 8u);
}

TEST(FrameRing, HalfFramesAreNeitherTakenNorGiven) {
    FrameRing ring(8);
    const std::vector<int16_t> three = {1, 2, 3};
    EXPECT_EQ(ring.Push(three), 1u);
    std::vector<int16_t> out(3, 0);
    EXPECT_EQ(ring.Pop(out), 1u);
    EXPECT_EQ(out, (std::vector<int16_t>{1, 2, 0}));
}

// Chunk sizes that are prime to the capacity make every position wrap sooner or later.
TEST(FrameRing, KeepsOrderAcrossWraparound) {
    struct Case {
        size_t pushChunk;
        size_t popChunk;
    };
    for (const Case c : {Case{3, 5}, Case{7, 7}, Case{16, 1}, Case{1, 16}, Case{5, 3}}) {
        SCOPED_TRACE(testing::Message() << "push " << c.pushChunk << " pop " << c.popChunk);
        FrameRing ring(16);
        size_t produced = 0;
        size_t consumed = 0;
        std::vector<int16_t> out(c.popChunk * 2);
        while (consumed < 1000) {
            // Frames the full ring refused are numbered again on the next turn, because produced
            // grows only by what Push took.
            produced += ring.Push(Numbered(produced, c.pushChunk));
            const size_t got = ring.Pop(out);
            for (size_t i = 0; i < got; ++i) ASSERT_EQ(FrameNumber(&out[2 * i]), consumed + i);
            consumed += got;
            ASSERT_EQ(ring.Size(), produced - consumed);
        }
    }
}

TEST(FrameRing, TwoThreadsSeeEveryFrameOnceInOrder) {
    constexpr size_t TOTAL = 1 << 20;
    FrameRing ring(256);
    std::thread producer([&] {
        size_t next = 0;
        while (next < TOTAL) {
            const size_t chunk = std::min<size_t>(1 + next % 97, TOTAL - next);
            next += ring.Push(Numbered(next, chunk));
        }
    });
    size_t expected = 0;
    // A flag instead of ASSERT_EQ: a failed assertion would return with the producer still
    // joinable, and destroying that std::thread would end the whole test program.
    bool inOrder = true;
    std::vector<int16_t> out(2 * 61);
    while (expected < TOTAL) {
        const size_t got = ring.Pop(out);
        for (size_t i = 0; i < got; ++i) inOrder &= FrameNumber(&out[2 * i]) == expected + i;
        expected += got;
    }
    producer.join();
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(ring.Size(), 0u);
    EXPECT_EQ(ring.Consumed(), TOTAL);
}

}  // namespace
