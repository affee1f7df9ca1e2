// Giving free memory back to the system.
#pragma once

namespace zavo_crm_lib {

// Hands the pages that the allocator holds free back to the system (glibc's malloc_trim; the program
// keeps one heap for all its threads, see set_heap_rules). Called when the receipt road falls idle;
// it takes a few milliseconds. Does nothing where the allocator has no such call.
void give_back_free_memory();

}  // namespace zavo_crm_lib
