// The allocator's settings for this program, made once at its start.
#pragma once

#include <cstddef>

namespace zavo_crm_lib::shell {

// Blocks of this size and more are mapped on their own and given back to the system when freed.
inline constexpr std::size_t kOwnMappingFrom = 256 * 1024;

// Sets the allocator's rules before any thread starts. False when the allocator refused one.
//
// Large buffers (a receipt's pixels and ESC/POS bytes, its HTML, the texts that carry them between the
// pages and the program) are mapped on their own from kOwnMappingFrom on, and so leave nothing behind
// once freed. By default glibc raises that threshold to the largest block freed so far (up to 32 MB),
// after which such blocks come from the heaps.
//
// All threads share one heap. By default glibc gives the threads heaps of their own, and the free
// space at the top of such a heap is never given back by malloc_trim: each worker that carried large
// and failing receipts kept about 15 MB of free memory, and the program grew in steps over a day. The
// one heap is given back whole when the receipt road falls idle (give_back_free_memory).
bool set_heap_rules();

}  // namespace zavo_crm_lib::shell
