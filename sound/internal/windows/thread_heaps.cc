// SPDX-License-Identifier: GPL-3.0-or-later
//
// FFmpeg's own allocations on Windows, each thread's from a heap of its own.
//
// Decoding a packet of sound costs FFmpeg some eight allocations and as many frees (the packet's
// reference, the frame's buffers and its decoding facts), all through the C library's aligned
// allocator and so through one heap and its one lock. With eight decoders at once, that lock is
// taken a million times a second from every thread, and where it is contended (as under Wine,
// where eight threads allocating at once take fifteen times as long as one alone) the decoders
// wait on one another instead of decoding. A heap for each thread leaves each lock to its thread;
// a block remembers its heap, so that any thread may free it.
//
// The build routes FFmpeg's calls to the C library's _aligned_malloc, _aligned_realloc and
// _aligned_free here (sound/CMakeLists.txt); nothing else is routed, and these are the only
// functions FFmpeg allocates with.
#include "sound/internal/windows/thread_heaps.h"

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

namespace {

// Just before each block handed out: what it was taken from and how large it was asked for.
struct BlockStart {
  HANDLE heap;
  void* taken;
  size_t size;
};

// Heaps of threads that have ended, for the threads that start after them: a heap may still hold
// blocks when its thread ends, so it is never destroyed, and a batch of films starts new
// decoders for each.
class IdleHeaps {
 public:
  HANDLE Take() {
    AcquireSRWLockExclusive(&lock_);
    HANDLE heap = nullptr;
    if (!idle_.empty()) {
      heap = idle_.back();
      idle_.pop_back();
    }
    ReleaseSRWLockExclusive(&lock_);
    if (heap == nullptr) heap = HeapCreate(0, 0, 0);
    return heap != nullptr ? heap : GetProcessHeap();
  }
  // Called as a thread ends, so with Windows' own lock rather than the C++ runtime's.
  void Give(HANDLE heap) {
    if (heap == GetProcessHeap()) return;
    AcquireSRWLockExclusive(&lock_);
    idle_.push_back(heap);
    ReleaseSRWLockExclusive(&lock_);
  }

 private:
  SRWLOCK lock_ = SRWLOCK_INIT;
  std::vector<HANDLE> idle_;
};

// Never destroyed: threads end, and free blocks, after the program's statics are gone.
IdleHeaps& Idle() {
  static IdleHeaps* const idle = new IdleHeaps;
  return *idle;
}

// A thread's heap is kept in a slot of fiber-local storage, whose callback gives it back when the
// thread ends. Not in a thread_local object with a destructor: MinGW's runtime may run such a
// destructor after it has let the thread's storage go, and the heap it gave back was then
// whatever had taken that memory.
void WINAPI GiveBack(void* heap) {
  if (heap != nullptr) Idle().Give(heap);
}

DWORD HeapSlot() {
  static const DWORD slot = FlsAlloc(&GiveBack);
  return slot;
}

HANDLE OwnHeap() {
  const DWORD slot = HeapSlot();
  if (slot == FLS_OUT_OF_INDEXES) return GetProcessHeap();
  if (void* const heap = FlsGetValue(slot)) return heap;
  const HANDLE heap = Idle().Take();
  if (heap != GetProcessHeap() && !FlsSetValue(slot, heap)) Idle().Give(heap);
  return heap;
}

BlockStart& StartOf(void* block) { return *(static_cast<BlockStart*>(block) - 1); }

// As the C library's: `alignment` a power of two; null where there is no room.
void* AlignedMalloc(size_t size, size_t alignment) {
  if (alignment < alignof(BlockStart)) alignment = alignof(BlockStart);
  if ((alignment & (alignment - 1)) != 0) return nullptr;
  const size_t extra = sizeof(BlockStart) + alignment - 1;
  if (size > SIZE_MAX - extra) return nullptr;
  const HANDLE heap = OwnHeap();
  void* const taken = HeapAlloc(heap, 0, size + extra);
  if (taken == nullptr) return nullptr;
  const uintptr_t first = reinterpret_cast<uintptr_t>(taken) + sizeof(BlockStart);
  void* const block = reinterpret_cast<void*>((first + alignment - 1) & ~(alignment - 1));
  StartOf(block) = {heap, taken, size};
  return block;
}

void AlignedFree(void* block) {
  if (block == nullptr) return;
  const BlockStart start = StartOf(block);
  HeapFree(start.heap, 0, start.taken);
}

// A new block, the old one's bytes copied; the old one is kept where there is no room.
void* AlignedRealloc(void* block, size_t size, size_t alignment) {
  if (block == nullptr) return AlignedMalloc(size, alignment);
  if (size == 0) {
    AlignedFree(block);
    return nullptr;
  }
  void* const moved = AlignedMalloc(size, alignment);
  if (moved == nullptr) return nullptr;
  const size_t kept = StartOf(block).size;
  std::memcpy(moved, block, kept < size ? kept : size);
  AlignedFree(block);
  return moved;
}

}  // namespace

namespace tarvex::sound::internal {

void* HeapOfBlock(const void* block) { return StartOf(const_cast<void*>(block)).heap; }
void* HeapOfThisThread() { return OwnHeap(); }

}  // namespace tarvex::sound::internal

// FFmpeg calls a C library function through a pointer of this name's form; the build renames
// the three it allocates with to these.
extern "C" {
void* (*__imp_tarvex_aligned_malloc)(size_t, size_t) = &AlignedMalloc;
void* (*__imp_tarvex_aligned_realloc)(void*, size_t, size_t) = &AlignedRealloc;
void (*__imp_tarvex_aligned_free)(void*) = &AlignedFree;
}
