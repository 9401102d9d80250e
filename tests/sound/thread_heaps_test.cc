// SPDX-License-Identifier: GPL-3.0-or-later
// FFmpeg's allocations on Windows, each thread's from its own heap: routed there, aligned as
// asked, and given back by whichever thread frees them.
#include "sound/internal/windows/thread_heaps.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/mem.h>
}

namespace tarvex::sound::internal {
namespace {

bool IsAligned(const void* block, size_t alignment) {
  return reinterpret_cast<uintptr_t>(block) % alignment == 0;
}

TEST(ThreadHeaps, TakeFfmpegsAllocationsFromTheThreadsOwnHeap) {
  void* const here = av_malloc(100);
  ASSERT_NE(here, nullptr);
  EXPECT_EQ(HeapOfBlock(here), HeapOfThisThread());
  EXPECT_NE(HeapOfThisThread(), GetProcessHeap());
  void* there_heap = nullptr;
  void* there = nullptr;
  std::thread([&] {
    there = av_malloc(100);
    there_heap = HeapOfThisThread();
  }).join();
  ASSERT_NE(there, nullptr);
  EXPECT_EQ(HeapOfBlock(there), there_heap);
  EXPECT_NE(there_heap, HeapOfThisThread());
  // Given back here, by a thread that is not the one it was taken on, which has ended.
  av_free(there);
  av_free(here);
}

TEST(ThreadHeaps, StayWholeAsThreadsEndAndOthersTakeTheirHeaps) {
  // Round after round of threads that end, as a batch of films starts decoders for each: every
  // thread's heap is a live one, and its blocks are its own.
  for (int round = 0; round < 30; ++round) {
    std::vector<std::thread> threads;
    std::vector<int> whole(4, 0);
    for (size_t t = 0; t < whole.size(); ++t) {
      threads.emplace_back([&whole, t] {
        void* const block = av_malloc(944);
        const bool live = HeapValidate(HeapOfThisThread(), 0, nullptr) != 0;
        whole[t] = block != nullptr && live && HeapOfBlock(block) == HeapOfThisThread();
        av_free(block);
      });
    }
    for (std::thread& thread : threads) thread.join();
    ASSERT_EQ(std::count(whole.begin(), whole.end(), 1), 4) << "round " << round;
  }
}

TEST(ThreadHeaps, AlignEveryBlockAsFfmpegAsks) {
  // av_malloc asks for its own alignment (that of the widest vectors it was built for).
  for (size_t size :
       {size_t{0}, size_t{1}, size_t{63}, size_t{64}, size_t{4096}, size_t{1} << 20}) {
    SCOPED_TRACE(size);
    auto* const block = static_cast<uint8_t*>(av_malloc(size));
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(IsAligned(block, 32));
    std::memset(block, 0xA5, size);
    auto* const zeroed = static_cast<uint8_t*>(av_mallocz(size + 1));
    ASSERT_NE(zeroed, nullptr);
    EXPECT_TRUE(IsAligned(zeroed, 32));
    EXPECT_EQ(std::accumulate(zeroed, zeroed + size + 1, 0), 0);
    av_free(zeroed);
    av_free(block);
  }
}

TEST(ThreadHeaps, ReallocationKeepsTheBytesThatFit) {
  auto* block = static_cast<uint8_t*>(av_malloc(10));
  ASSERT_NE(block, nullptr);
  for (int i = 0; i < 10; ++i) block[i] = static_cast<uint8_t>(i + 1);
  block = static_cast<uint8_t*>(av_realloc(block, 100000));
  ASSERT_NE(block, nullptr);
  EXPECT_TRUE(IsAligned(block, 32));
  for (int i = 0; i < 10; ++i) EXPECT_EQ(block[i], i + 1) << i;
  block = static_cast<uint8_t*>(av_realloc(block, 3));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block[0], 1);
  EXPECT_EQ(block[2], 3);
  av_free(block);
  auto* const fresh = static_cast<uint8_t*>(av_realloc(nullptr, 16));
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(HeapOfBlock(fresh), HeapOfThisThread());
  av_free(fresh);
}

TEST(ThreadHeaps, RefuseWhatNoHeapCanHold) {
  av_max_alloc(SIZE_MAX);  // FFmpeg's own bound off, so that the size reaches the heap
  volatile size_t too_large = SIZE_MAX - 8;  // unknown to the compiler, which would refuse it
  EXPECT_EQ(av_malloc(too_large), nullptr);
  void* const kept = av_malloc(8);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(av_realloc(kept, too_large), nullptr);  // and the old block is still there
  EXPECT_EQ(HeapOfBlock(kept), HeapOfThisThread());
  av_free(kept);
  av_max_alloc(INT_MAX);
}

TEST(ThreadHeaps, ServeThreadsThatAllocateAndFreeAtOnce) {
  // Each thread keeps some blocks and hands others to the next, as decoders and their frames do.
  constexpr int kThreads = 4;
  std::vector<std::vector<void*>> handed(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::vector<void*> kept;
      for (int i = 0; i < 2000; ++i) {
        void* const block = av_malloc(16 + i % 300);
        std::memset(block, t, 16);
        (i % 2 == 0 ? kept : handed[t]).push_back(block);
      }
      for (void* block : kept) {
        EXPECT_EQ(*static_cast<uint8_t*>(block), t);
        av_free(block);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    for (void* block : handed[t]) {
      EXPECT_EQ(*static_cast<uint8_t*>(block), t);
      av_free(block);
    }
  }
}

}  // namespace
}  // namespace tarvex::sound::internal
