// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TARVEX_SOUND_INTERNAL_WINDOWS_THREAD_HEAPS_H_
#define TARVEX_SOUND_INTERNAL_WINDOWS_THREAD_HEAPS_H_

// FFmpeg's allocations on Windows, each thread's from a heap of its own (thread_heaps.cc says
// why). What the build routes to them is FFmpeg's alone; these let the tests see that it is.
namespace tarvex::sound::internal {

// The heap (a HANDLE) that `block`, taken by FFmpeg's allocator, came from.
void* HeapOfBlock(const void* block);
// The heap this thread's blocks are taken from: its own, or the process's where none could be
// made.
void* HeapOfThisThread();

}  // namespace tarvex::sound::internal

#endif  // TARVEX_SOUND_INTERNAL_WINDOWS_THREAD_HEAPS_H_
