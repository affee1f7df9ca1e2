#include "shell/heap_settings.hpp"

#include <malloc.h>

namespace zavo_crm_lib::shell {

bool set_heap_rules() {
  // A fixed threshold also ends glibc's own adjustment of it and of the trim threshold.
  const bool mapped = mallopt(M_MMAP_THRESHOLD, static_cast<int>(kOwnMappingFrom)) == 1;
  const bool one_heap = mallopt(M_ARENA_MAX, 1) == 1;
  return mapped && one_heap;
}

}  // namespace zavo_crm_lib::shell
