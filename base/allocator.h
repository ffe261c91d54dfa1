#pragma once
// The process's memory allocator, set once at start by the program's main.
namespace morvela {

// A conversion's threads hand their buffers to each other (the reading thread's tokens to
// the walk, the walk's chapters to the compression workers, drawn pictures to the writer):
// glibc's default of one arena per thread keeps each thread's freed pieces apart, so the
// peak grows with the threads. Two arenas serve them as fast (a 300-chapter book with every
// switch: 44 -> 41.5 MB at the same speed). A MALLOC_ARENA_MAX or GLIBC_TUNABLES the user
// sets is left to rule. Call before any thread is started.
void shareAllocatorArenas();

} // namespace morvela
