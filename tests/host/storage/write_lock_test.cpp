/*
 * Checks that a write lock is poisoned only when an exception starts while its guard is held, not
 * by one already unwinding.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "storage/storage_paths.h"

namespace {

TEST(WriteLock, AHolderLeavingByAnExceptionPoisonsIt) {
  kelo::WriteLock lock;
  {
    auto guard = lock.lock();
    ASSERT_TRUE(guard);
  }
  EXPECT_FALSE(lock.poisoned());
  EXPECT_THROW(
      {
        auto guard = lock.lock();
        ASSERT_TRUE(guard);
        throw std::runtime_error("disk vanished");
      },
      std::runtime_error);
  EXPECT_TRUE(lock.poisoned());
  // Locking a poisoned lock returns a failed result carrying a message; it does not throw.
  auto again = lock.lock();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.message(), "poisoned lock: another task failed inside");
}

TEST(WriteLock, AGuardTakenWhileAnotherExceptionUnwindsDoesNotPoison) {
  kelo::WriteLock lock;
  struct LocksOnUnwind {
    kelo::WriteLock& lock;
    // Runs during unwinding, so the guard is both taken and released with "unrelated" already in
    // flight.
    ~LocksOnUnwind() { auto guard = lock.lock(); }
  };
  try {
    LocksOnUnwind locker{lock};
    throw std::runtime_error("unrelated");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(lock.poisoned());
}

}  // namespace
