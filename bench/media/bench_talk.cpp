// Talk audio path: ring buffer push/pop, mu-law encoding, re-chunking.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "media/block_splitter.h"
#include "media/g711.h"
#include "media/ring_buffer.h"

namespace {

// One frame in, one frame out, with frame sizes that vary a little (buffers are reused).
void BM_RingPushPop(benchmark::State& state) {
    const int len = static_cast<int>(state.range(0));
    CRingBuffer ring(30);
    // Frames run from len to len + 63 bytes, so the extra 64 bytes of in cover the longest and out
    // has room to spare.
    std::vector<unsigned char> in(static_cast<size_t>(len) + 64, 0x55), out(static_cast<size_t>(len) + 128);
    int i = 0;
    for (auto _ : state) {
        const int n = len + (i++ % 64);
        // i has already been raised by the line above, so the numbers passed start at 1. Each
        // frame is popped before the next push, so the ring never fills here.
        ring.Push(in.data(), n, 1, i);
        int type = 0;
        double ts = 0;
        benchmark::DoNotOptimize(ring.Pop(out.data(), static_cast<int>(out.size()), &type, &ts));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * len);
}
BENCHMARK(BM_RingPushPop)->Arg(320)->Arg(2048)->Arg(16384);

// A full ring that keeps overwriting its oldest frame.
void BM_RingOverwrite(benchmark::State& state) {
    CRingBuffer ring(30);
    std::vector<unsigned char> in(2048, 0x11);
    int i = 0;
    // Nothing is ever popped: the first pushes fill the ring and all later ones take the
    // overwriting path.
    for (auto _ : state) benchmark::DoNotOptimize(ring.Push(in.data(), 2048, 1, i++));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_RingOverwrite);

void BM_UlawEncodePiece(benchmark::State& state) {
    std::vector<int16_t> samples(1024);
    // A ramp over nearly the whole 16-bit range, from -30000 up to 1023 * 61 - 30000 = 32403. The
    // subtraction wraps in size_t for small i, and the cast brings the negative value back.
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(i * 61 - 30000);
    std::vector<unsigned char> out(1024);
    for (auto _ : state) {
        // The length is that of the input in bytes: 1024 samples of two bytes. The output takes
        // one byte per sample.
        G711UlawEncodeBuffer(out.data(), samples.data(), 2048);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 1024);  // samples
}
BENCHMARK(BM_UlawEncodePiece);

void BM_FixDatalen(benchmark::State& state) {
    const int piece = static_cast<int>(state.range(0));
    int64_t blocks = 0;
    // The lambda captures nothing, so the address of blocks travels as the owner pointer and is
    // cast back inside.
    CFixDatalen fixer(&blocks, 4096, [](void* owner, const unsigned char*, int, uint64_t) {
        ++*static_cast<int64_t*>(owner);
    });
    fixer.Init();
    std::vector<unsigned char> in(static_cast<size_t>(piece), 0x33);
    for (auto _ : state) {
        fixer.PutData(in.data(), piece);
        fixer.EmitBlocks();
    }
    benchmark::DoNotOptimize(blocks);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * piece);
}
// Piece sizes below, at and above the 4096 given to the constructor.
BENCHMARK(BM_FixDatalen)->Arg(1000)->Arg(4096)->Arg(6000);

}  // namespace

BENCHMARK_MAIN();
