// Frame ring buffer: overwrite of the oldest frame, pre-buffering, the pop trailer, the
// pending-write and peek handshakes, and one producer against one consumer.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "media/ring_buffer.h"

namespace {

// Byte i of frame id is (id * 7 + i) mod 256, so frame 3 starts 21, 22, 23. Consecutive ids differ
// in each byte, which lets a comparison tell a frame from its neighbour in the ring.
std::vector<unsigned char> Frame(int id, int len) {
    std::vector<unsigned char> f(static_cast<size_t>(len));
    for (int i = 0; i < len; ++i) f[i] = static_cast<unsigned char>(id * 7 + i);
    return f;
}

// The id doubles as the timestamp, which is how PopId and the tests recognise a frame after it has
// passed through the ring. The result is Push's own: 0 when the frame was stored.
int PushFrame(CRingBuffer& ring, int id, int len, int type = 1) {
    auto f = Frame(id, len);
    return ring.Push(f.data(), len, type, id);
}

// Pops one frame and returns its timestamp (the id the frame was pushed with), -1 when none.
int PopId(CRingBuffer& ring) {
    // Frames up to 4088 bytes come out whole, since Pop keeps 8 bytes of the destination for its
    // trailer. An empty frame would also yield -1 here, so callers push at least one byte.
    std::vector<unsigned char> out(4096);
    int type = -1;
    double ts = -1;
    const int n = ring.Pop(out.data(), static_cast<int>(out.size()), &type, &ts);
    return n > 0 ? static_cast<int>(ts) : -1;
}

TEST(RingBuffer, FreshRingPopsNothingThenTheFramePushed) {
    CRingBuffer ring(30);
    std::vector<unsigned char> out(256, 0xEE);
    int type = -1;
    double ts = -1;
    EXPECT_EQ(ring.Pop(out.data(), 256, &type, &ts), 0);
    EXPECT_FALSE(ring.HasData());

    auto f = Frame(3, 100);
    ASSERT_EQ(ring.Push(f.data(), 100, 5, 1234.5), 0);
    EXPECT_TRUE(ring.HasData());
    EXPECT_EQ(ring.GetCount(), 1);
    ASSERT_EQ(ring.Pop(out.data(), 256, &type, &ts), 100);
    EXPECT_EQ(0, std::memcmp(out.data(), f.data(), 100));
    EXPECT_EQ(type, 5);
    // 1234.5 has an exact binary representation, so comparing doubles for equality is sound.
    EXPECT_EQ(ts, 1234.5);
    EXPECT_EQ(ring.GetCount(), 0);
}

TEST(RingBuffer, FullRingOverwritesTheOldestFrames) {
    CRingBuffer ring(30);
    // Each frame gets its own length (41 to 75), so a slot that kept an old length would show up
    // as well as one that kept old bytes.
    for (int id = 1; id <= 35; ++id) ASSERT_EQ(PushFrame(ring, id, 40 + id), 0);
    // A ring of 30 slots counts as full at 29 frames, so 35 pushes drop 35 - 29 = 6.
    EXPECT_EQ(ring.GetCount(), 29);
    EXPECT_TRUE(ring.IsFull());
    // Frames 1..6 were dropped; the rest come out in order with their own bytes.
    for (int id = 7; id <= 35; ++id) {
        std::vector<unsigned char> out(4096);
        int type = 0;
        double ts = 0;
        ASSERT_EQ(ring.Pop(out.data(), 4096, &type, &ts), 40 + id);
        EXPECT_EQ(static_cast<int>(ts), id);
        auto f = Frame(id, 40 + id);
        EXPECT_EQ(0, std::memcmp(out.data(), f.data(), f.size())) << "frame " << id;
    }
    EXPECT_EQ(PopId(ring), -1);
}

TEST(RingBuffer, PopCutsToTheDestinationAndWritesEightZeroBytes) {
    struct Case {
        int frameLen;
        int destSize;
        int expected;
    };
    const Case cases[] = {
        {100, 50, 42},                            // cut to size - 8
        {100, 108, 100},                          // exactly fits with the trailer
        {100, 107, 99},  {0, 16, 0}, {10, 8, 0},  // room only for the trailer
    };
    for (const auto& c : cases) {
        CRingBuffer ring(4);
        auto f = Frame(9, c.frameLen);
        ASSERT_EQ(ring.Push(f.data(), c.frameLen, 1, 0), 0);
        // The 32 spare bytes keep the check past the trailer inside the vector. For 100/50 the
        // payload ends at 42 and the trailer at 50, so out[50] is the first byte beyond the size
        // given to Pop.
        std::vector<unsigned char> out(static_cast<size_t>(c.destSize) + 32, 0xEE);
        int type = 0;
        double ts = 0;
        EXPECT_EQ(ring.Pop(out.data(), c.destSize, &type, &ts), c.expected)
            << c.frameLen << "/" << c.destSize;
        // An empty frame's vector may have a null data pointer, which must not reach memcmp.
        if (c.expected > 0) {
            EXPECT_EQ(0, std::memcmp(out.data(), f.data(), static_cast<size_t>(c.expected)));
        }
        for (int i = 0; i < 8; ++i) EXPECT_EQ(out[c.expected + i], 0) << "trailer byte " << i;
        EXPECT_EQ(out[c.expected + 8], 0xEE) << "nothing written past the trailer";
        // A cut frame still counts as consumed: the bytes that did not fit cannot be fetched by a
        // second Pop.
        EXPECT_EQ(ring.GetCount(), 0);
    }
}

TEST(RingBuffer, TooSmallDestinationReadsNothing) {
    CRingBuffer ring(4);
    ASSERT_EQ(PushFrame(ring, 1, 20), 0);
    // Seven bytes is one short of the trailer alone. Pop answers 0, as it does for an empty ring,
    // so the count is what shows that the frame is still there.
    unsigned char out[7];
    int type = 0;
    double ts = 0;
    EXPECT_EQ(ring.Pop(out, 7, &type, &ts), 0);
    EXPECT_EQ(ring.GetCount(), 1) << "the frame stays for a reader that has room";
    EXPECT_EQ(ring.Pop(nullptr, 0, &type, &ts), 20) << "a null destination gives the length";
    EXPECT_EQ(ring.GetCount(), 1);
}

TEST(RingBuffer, PreBufferingHoldsFramesUntilTheThreshold) {
    CRingBuffer ring(30);
    ASSERT_EQ(PushFrame(ring, 1, 10), 0);
    EXPECT_EQ(PopId(ring), 1);
    EXPECT_EQ(PopId(ring), -1);  // empty: pre-buffering back on
    // With a threshold of 3, frames 2 and 3 are stored but hidden from HasData, Pop,
    // GetReadyTimestamp and Peek; frame 4 makes all three available.
    ring.SetPreBuffer(3);
    EXPECT_EQ(ring.GetPreBuffer(), 3);
    ASSERT_EQ(PushFrame(ring, 2, 10), 0);
    ASSERT_EQ(PushFrame(ring, 3, 10), 0);
    EXPECT_FALSE(ring.HasData());
    EXPECT_EQ(PopId(ring), -1);
    double ts = 0;
    EXPECT_EQ(ring.GetReadyTimestamp(&ts), 0);
    // The nonzero start value proves that Peek itself sets the length to 0 when it has nothing to
    // show.
    int length = 7;
    EXPECT_EQ(ring.Peek(&length, nullptr, nullptr), nullptr);
    EXPECT_EQ(length, 0);
    ASSERT_EQ(PushFrame(ring, 4, 10), 0);
    EXPECT_TRUE(ring.HasData());
    EXPECT_EQ(ring.GetReadyTimestamp(&ts), 1);
    EXPECT_EQ(ts, 2.0);
    int type = 0;
    EXPECT_EQ(ring.GetHeadType(&type), 1);
    EXPECT_EQ(PopId(ring), 2);
    // Only two frames are left here, fewer than the threshold, yet they still come out: once
    // reached, the threshold does not apply again until the ring has run empty.
    EXPECT_EQ(PopId(ring), 3);
    EXPECT_EQ(PopId(ring), 4);
}

TEST(RingBuffer, ThresholdAndNameAreBounded) {
    CRingBuffer ring(30);
    // The limit is 29 because a ring of 30 never holds more; a higher threshold would never be met
    // and the reader would wait forever.
    ring.SetPreBuffer(100);
    EXPECT_EQ(ring.GetPreBuffer(), 29);
    EXPECT_STREQ(ring.GetName(), "CRingBuffer");
    // Empty and null names are ignored, so the default name stays.
    ring.SetName("");
    ring.SetName(nullptr);
    EXPECT_STREQ(ring.GetName(), "CRingBuffer");
    const std::string longName(150, 'n');
    ring.SetName(longName.c_str());
    // A name is cut to 99 characters.
    EXPECT_EQ(std::string(ring.GetName()), longName.substr(0, 99));
}

TEST(RingBuffer, WriteInPlaceCommitsOnlyThePendingBufferWithinItsCapacity) {
    CRingBuffer ring(8);
    // The buffer is filled by the caller and becomes a frame only at CommitWrite, so the count
    // stays 0 until then.
    unsigned char* buf = ring.GetWriteBuffer(64, 2);
    ASSERT_NE(buf, nullptr);
    std::memset(buf, 0x5A, 64);
    unsigned char other[64];
    EXPECT_EQ(ring.CommitWrite(other, 64, 2, 1), -1) << "not the pending buffer";
    // The buffer has 100 bytes of slack beyond the 64 requested, so 165 is the first length
    // refused.
    EXPECT_EQ(ring.CommitWrite(buf, 64 + 100 + 1, 2, 1), -1) << "longer than the buffer";
    EXPECT_EQ(ring.CommitWrite(buf, -1, 2, 1), -1);
    EXPECT_EQ(ring.GetCount(), 0);
    // The three refused commits left the buffer pending, so a correct one still succeeds.
    ASSERT_EQ(ring.CommitWrite(buf, 64, 2, 9), 0);
    EXPECT_EQ(ring.CommitWrite(buf, 64, 2, 9), -1) << "a buffer commits once";
    std::vector<unsigned char> out(128);
    int type = 0;
    double ts = 0;
    ASSERT_EQ(ring.Pop(out.data(), 128, &type, &ts), 64);
    EXPECT_EQ(out[0], 0x5A);
    EXPECT_EQ(out[63], 0x5A);
    EXPECT_EQ(type, 2);
    EXPECT_EQ(ts, 9.0);
}

TEST(RingBuffer, PeekAndReleaseRemoveTheOldestFrame) {
    CRingBuffer ring(8);
    ASSERT_EQ(PushFrame(ring, 1, 30, 0), 0);  // type 0 uses the other pool
    ASSERT_EQ(PushFrame(ring, 2, 31, 1), 0);
    int length = 0, type = -1;
    double ts = 0;
    // Peek lends the ring's own memory and leaves the frame in place; it is ReleasePeek with this
    // same pointer that removes it.
    unsigned char* p = ring.Peek(&length, &type, &ts);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(length, 30);
    EXPECT_EQ(type, 0);
    EXPECT_EQ(ts, 1.0);
    auto f = Frame(1, 30);
    EXPECT_EQ(0, std::memcmp(p, f.data(), 30));
    unsigned char other[4];
    EXPECT_EQ(ring.ReleasePeek(other), -1);
    EXPECT_EQ(ring.GetCount(), 2);
    EXPECT_EQ(ring.ReleasePeek(p), 0);
    // The first release ended the loan. A repeat must fail, or it would drop frame 2 unread.
    EXPECT_EQ(ring.ReleasePeek(p), -1);
    EXPECT_EQ(ring.GetCount(), 1);
    EXPECT_EQ(PopId(ring), 2);
}

TEST(RingBuffer, SlotsSwitchBuffersForLongerFramesAndOtherTypes) {
    // Every slot is reused with frames that grow past its slack and change pool: the bytes
    // must always be the frame's own.
    CRingBuffer ring(3);
    // 111 is one byte more than 10 plus the slack of 100, whereas 50 still fits. The drops to 10
    // and 5 check that a large buffer does not pass on its earlier, longer length.
    const int lens[] = {10, 50, 111, 400, 10, 3000, 5};
    int id = 0;
    for (int len : lens) {
        for (int type : {0, 1, 0}) {
            ++id;
            ASSERT_EQ(PushFrame(ring, id, len, type), 0);
            // Length plus 8 is the smallest destination from which Pop does not cut the frame.
            std::vector<unsigned char> out(static_cast<size_t>(len) + 8);
            int gotType = -1;
            double ts = 0;
            ASSERT_EQ(ring.Pop(out.data(), len + 8, &gotType, &ts), len);
            EXPECT_EQ(gotType, type);
            auto f = Frame(id, len);
            EXPECT_EQ(0, std::memcmp(out.data(), f.data(), static_cast<size_t>(len)));
        }
    }
}

TEST(RingBuffer, ResetDropsFramesAndPeekHeadReportsTheOldest) {
    CRingBuffer ring(5);
    ASSERT_EQ(PushFrame(ring, 1, 12), 0);
    ASSERT_EQ(PushFrame(ring, 2, 13), 0);
    double ts = 0;
    EXPECT_EQ(ring.PeekHead(&ts), 12);
    EXPECT_EQ(ts, 1.0);
    EXPECT_EQ(ring.Reset(), 0);
    EXPECT_EQ(ring.GetCount(), 0);
    EXPECT_EQ(PopId(ring), -1);
    // Reset leaves the ring usable, unlike FreeSlots below, after which Push has no buffer to
    // write to.
    ASSERT_EQ(PushFrame(ring, 3, 14), 0);
    EXPECT_EQ(PopId(ring), 3);

    ring.FreeSlots();
    EXPECT_EQ(ring.PeekHead(&ts), -1);
    EXPECT_EQ(PushFrame(ring, 4, 10), CRingBuffer::kNoBuffer);
}

// One producer and one consumer: every frame that comes out is whole, in order, and the
// consumer never sees a frame twice. Run under ThreadSanitizer to check the locking.
TEST(RingBuffer, OneProducerOneConsumer) {
    CRingBuffer ring(30);
    constexpr int kFrames = 20000;
    std::atomic<bool> done{false};
    std::thread producer([&] {
        std::vector<unsigned char> f(600);
        for (int id = 1; id <= kFrames; ++id) {
            // Lengths run from 16 to 515. Even the longest fits the consumer's 1024 bytes with the
            // trailer, and the shortest keeps the final byte clear of the id stored at the front.
            const int len = 16 + id % 500;
            for (int i = 0; i < len; ++i) f[i] = static_cast<unsigned char>(id + i);
            std::memcpy(f.data(), &id, sizeof id);
            ring.Push(f.data(), len, id % 3, id);
            if (id % 64 == 0) std::this_thread::yield();
        }
        done = true;
    });
    int last = 0, received = 0;
    bool ok = true;
    std::vector<unsigned char> out(1024);
    for (;;) {
        int type = 0;
        double ts = 0;
        const int n = ring.Pop(out.data(), 1024, &type, &ts);
        if (n <= 0) {
            // done is set after the last Push and is read before the count, so an empty ring seen
            // after done means that no frame can follow. With the reads swapped, a last frame
            // pushed between them could be missed.
            if (done && ring.GetCount() == 0) break;
            std::this_thread::yield();
            continue;
        }
        int id = 0;
        std::memcpy(&id, out.data(), sizeof id);
        // Length, timestamp, type and last byte all follow from the id in the payload: frame 1
        // must have 17 bytes, type 1 and a last byte of 17. A mix of two frames breaks one of
        // these relations.
        const bool whole = n == 16 + id % 500 && static_cast<int>(ts) == id && type == id % 3 &&
                           out[n - 1] == static_cast<unsigned char>(id + n - 1);
        // Gaps between ids are allowed, because a slow consumer loses frames to overwriting; a
        // repeated or older id is not.
        if (!whole || id <= last) {
            ok = false;
            break;
        }
        last = id;
        ++received;
    }
    producer.join();
    EXPECT_TRUE(ok) << "frame after " << last << " broken or out of order";
    EXPECT_GT(received, 0);
    // Overwriting takes the oldest frame, so however many were lost, the final one must arrive.
    EXPECT_EQ(last, kFrames) << "the newest frame is never the one dropped";
}

}  // namespace
