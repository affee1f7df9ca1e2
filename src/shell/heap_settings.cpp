#include "shell/heap_settings.hpp"

#include <malloc.h>

namespace zavo_crm_lib::shell {

bool map_large_buffers_apart() {
  // A fixed threshold also ends glibc's own adjustment of it and of the trim threshold.
  return mallopt(M_MMAP_THRESHOLD, static_cast<int>(kOwnMappingFrom)) == 1;
}

}  // namespace zavo_crm_lib::shell
