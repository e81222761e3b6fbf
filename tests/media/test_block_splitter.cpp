// Re-chunking of a byte stream into fixed blocks (CFixDatalen).
#include <gtest/gtest.h>

#include <vector>

#include "media/block_splitter.h"

namespace {

// Checks how a byte stream fed to CFixDatalen in pieces comes out as blocks of a fixed length. The
// tests make a fixer with a Collector as owner, require Init to return 0, put slices of a known
// stream and look at what reached the callback or stayed pending. The Collector copies the bytes
// of each block for comparing contents, and keeps the raw pointer only for comparing addresses.
struct Collector {
    std::vector<std::vector<unsigned char>> blocks;
    std::vector<const unsigned char*> pointers;
    static void OnBlock(void* owner, const unsigned char* data, int len, uint64_t) {
        auto* self = static_cast<Collector*>(owner);
        self->blocks.emplace_back(data, data + len);
        self->pointers.push_back(data);
    }
};

// A stream whose every byte tells its position, so lost, repeated or reordered bytes show.
std::vector<unsigned char> Stream(size_t n) {
    std::vector<unsigned char> s(n);
    // The i / 251 term breaks the period of 256 that i * 131 alone would have: byte 0 is 0, byte
    // 256 is 1.
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<unsigned char>((i * 131 + i / 251) & 0xFF);
    return s;
}

TEST(FixDatalen, BlocksFollowTheInputStreamForAnySplit) {
    struct Case {
        const char* name;
        std::vector<int> puts;
        int blocks;   // blocks emitted in total
        int pending;  // bytes left pending at the end
    };
    // The counts follow from the sum: 4097 + 4095 + 1 + 8191 is 16384, four blocks with nothing
    // left. With 5000 and 19000, 904 bytes wait at offset 4096; 4096 + 904 + 19000 passes the
    // 20480-byte buffer, while 904 + 19000 does not.
    const Case cases[] = {
        {"one block in two parts", {1000, 3096}, 1, 0},
        {"small pieces", {100, 200, 300, 400, 500, 600, 700, 800}, 0, 3600},
        {"small pieces across a block", {1000, 1000, 1000, 1000, 1000}, 1, 904},
        {"exact blocks, nothing pending", {8192}, 2, 0},
        {"exact block after a remainder", {10, 4096}, 1, 10},
        {"odd sizes", {4097, 4095, 1, 8191}, 4, 0},
        // After the first block the pending bytes sit one block into the buffer; the next
        // piece does not fit behind them but fits the buffer once they move to its start.
        {"pending kept when the buffer has room", {5000, 19000}, 5, 3520},
        {"fits exactly to the buffer end", {4500, 15980}, 5, 0},
        {"empty puts", {0, 0, 4096, 0}, 1, 0},
    };
    for (const auto& c : cases) {
        Collector col;
        CFixDatalen fixer(&col, 4096, &Collector::OnBlock);
        ASSERT_EQ(fixer.Init(), 0);
        size_t total = 0;
        for (int n : c.puts) total += static_cast<size_t>(n);
        const auto input = Stream(total);
        size_t off = 0;
        for (int n : c.puts) {
            fixer.PutData(input.data() + off, n);
            fixer.EmitBlocks();
            off += static_cast<size_t>(n);
        }
        EXPECT_EQ(static_cast<int>(col.blocks.size()), c.blocks) << c.name;
        EXPECT_EQ(fixer.PendingLength(), c.pending) << c.name;
        size_t pos = 0;
        for (const auto& b : col.blocks) {
            ASSERT_EQ(b.size(), 4096u) << c.name;
            ASSERT_TRUE(std::equal(b.begin(), b.end(), input.begin() + static_cast<long>(pos))) << c.name;
            pos += b.size();
        }
        // Emitted plus pending must equal the input, which catches a lost tail that the block
        // comparison cannot see.
        EXPECT_EQ(pos + static_cast<size_t>(fixer.PendingLength()), total) << c.name << ": bytes lost";
    }
}

TEST(FixDatalen, WholeBlocksWithNothingPendingAreNotCopied) {
    Collector col;
    CFixDatalen fixer(&col, 4096, &Collector::OnBlock);
    ASSERT_EQ(fixer.Init(), 0);
    const auto input = Stream(8192);
    // No EmitBlocks call follows: PutData itself is expected to hand out both blocks, straight
    // from the caller's memory.
    fixer.PutData(input.data(), 8192);
    ASSERT_EQ(col.pointers.size(), 2u);
    EXPECT_EQ(col.pointers[0], input.data());
    EXPECT_EQ(col.pointers[1], input.data() + 4096);
}

TEST(FixDatalen, MoreThanTheBufferHoldsIsDroppedWithThePendingBytes) {
    Collector col;
    CFixDatalen fixer(&col, 4096, &Collector::OnBlock);
    ASSERT_EQ(fixer.Init(), 0);
    const auto input = Stream(30000);
    // One byte short of a block, so it stays pending and the next put overflows the buffer. Both
    // pieces are expected to go, not just the second.
    fixer.PutData(input.data(), 4095);
    fixer.PutData(input.data() + 4095, 20000);  // 24095 bytes > 5 blocks
    fixer.EmitBlocks();
    EXPECT_TRUE(col.blocks.empty());
    EXPECT_EQ(fixer.PendingLength(), 0);
    // The fixer goes on working afterwards.
    fixer.PutData(input.data(), 1000);
    // These puts start again at the beginning of the input, so a byte left from the dropped data
    // would shift the block and fail the comparison.
    fixer.PutData(input.data() + 1000, 3096);
    fixer.EmitBlocks();
    ASSERT_EQ(col.blocks.size(), 1u);
    EXPECT_TRUE(std::equal(col.blocks[0].begin(), col.blocks[0].end(), input.begin()));
}

TEST(FixDatalen, BlockLengthZeroPassesEverythingThrough) {
    Collector col;
    CFixDatalen fixer(&col, 0, &Collector::OnBlock);
    ASSERT_EQ(fixer.Init(), 0);
    const auto input = Stream(777);
    fixer.PutData(input.data(), 777);
    ASSERT_EQ(col.blocks.size(), 1u);
    EXPECT_EQ(col.blocks[0].size(), 777u);
    fixer.EmitBlocks();
    EXPECT_EQ(col.blocks.size(), 1u);
}

TEST(FixDatalen, WriteBufferGivesRoomBehindThePendingBytes) {
    Collector col;
    CFixDatalen fixer(&col, 100, &Collector::OnBlock);  // buffer of 500
    ASSERT_EQ(fixer.Init(), 0);
    EXPECT_EQ(fixer.GetWriteBuffer(501), nullptr);
    const auto input = Stream(150);
    fixer.PutData(input.data(), 150);
    fixer.EmitBlocks();  // pending: 50 bytes, one block into the buffer
    // Behind the pending bytes, 100 + 50 + 450 is 600, past the 500-byte buffer; with them moved
    // to the start, 50 + 450 fits exactly.
    unsigned char* room = fixer.GetWriteBuffer(450);
    ASSERT_NE(room, nullptr);
    EXPECT_TRUE(std::equal(input.begin() + 100, input.end(), room - 50))
        << "pending bytes moved to the start";
    EXPECT_EQ(fixer.GetWriteBuffer(451), nullptr) << "pending plus room would pass the buffer end";
}

}  // namespace
