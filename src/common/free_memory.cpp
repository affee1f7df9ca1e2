/*
 * Trims the glibc heap back to the system; on other platforms this compiles to nothing.
 */
#include "common/free_memory.hpp"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace zavo_crm_lib {

void give_back_free_memory() {
#if defined(__GLIBC__)
  (void)malloc_trim(0);
#endif
}

}  // namespace zavo_crm_lib
