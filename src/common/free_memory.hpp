// Giving free memory back to the system.
#pragma once

namespace zavo_crm_lib {

// Hands the pages that the allocator holds free, in every thread's heap, back to the system (glibc's
// malloc_trim). Each thread keeps a heap of its own, and a heap keeps what was freed in it: the
// workers that carried large receipts kept about 15 MB each. Called when the receipt road falls
// idle; it takes a few milliseconds. Does nothing where the allocator has no such call.
void give_back_free_memory();

}  // namespace zavo_crm_lib
