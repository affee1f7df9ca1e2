// The allocator's settings for this program, made once at its start.
#pragma once

#include <cstddef>

namespace zavo_crm_lib::shell {

// Blocks of this size and more are mapped on their own and given back to the system when freed.
inline constexpr std::size_t kOwnMappingFrom = 256 * 1024;

// Large buffers (a receipt's pixels and ESC/POS bytes, its HTML, the texts that carry them between the
// pages and the program) are mapped on their own from kOwnMappingFrom on, and so leave nothing behind
// once freed. By default glibc raises that threshold to the largest block freed so far (up to 32 MB);
// after one large receipt, blocks of that size come from the heaps of the threads that allocate
// them, which keep the memory when it is freed: every worker kept its own peak, and the program grew
// in steps of several MB over a day of large and failing receipts. False when the allocator refused.
bool map_large_buffers_apart();

}  // namespace zavo_crm_lib::shell
