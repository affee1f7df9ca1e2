/*
 * Checks that throwing while a PoisonMutex guard is held poisons it: lock_healthy then refuses,
 * yet lock still yields the value written.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "common/poison_mutex.hpp"

using namespace zavo_crm_lib;

TEST(PoisonMutex, ExceptionWhileHeldPoisonsButKeepsData) {
  PoisonMutex<int> m(1);
  EXPECT_TRUE(m.lock_healthy().has_value());
  try {
    auto g = m.lock();
    *g = 2;
    throw std::runtime_error("boom");
  } catch (const std::exception&) {
  }
  EXPECT_TRUE(m.poisoned());
  EXPECT_FALSE(m.lock_healthy().has_value());
  EXPECT_EQ(*m.lock(), 2);
}
