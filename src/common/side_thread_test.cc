/*
 * Exercises both ways the work can run, on the side thread or in the caller at Join, and checks
 * that it runs once and that Join returns only after it ended.
 */
#include "common/side_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace pavlet {
namespace {

TEST(SideThreadTest, RunsTheWorkOnceWhoeverRunsIt) {
  for (int round = 0; round < 200; ++round) {
    std::atomic<int> runs{0};
    {
      SideThread side([&] { ++runs; });
      // Even rounds join twice before the destructor joins again; later calls must find the work
      // done.
      if (round % 2 == 0) side.Join();
      side.Join();
      EXPECT_EQ(runs, 1);
    }
    EXPECT_EQ(runs, 1);
  }
}

// Work that fails in the caller still counts as ended: the destructor's Join must not wait.
TEST(SideThreadTest, WorkThatThrowsInTheCallerEnds) {
  const std::thread::id caller = std::this_thread::get_id();
  for (int round = 0; round < 50; ++round) {
    SideThread side([caller] {
      // Throws only in the caller, as an exception leaving the side thread would end the process.
      if (std::this_thread::get_id() == caller) throw std::runtime_error("failed");
    });
    try {
      side.Join();
    } catch (const std::runtime_error&) {
    }
  }
}

TEST(SideThreadTest, JoinWaitsForWorkTheThreadHasBegun) {
  std::atomic<bool> begun{false};
  std::atomic<bool> ended{false};
  std::thread::id worker;
  SideThread side([&] {
    worker = std::this_thread::get_id();
    begun = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ended = true;
  });
  while (!begun) std::this_thread::yield();
  // The thread has already claimed the work, so Join must wait here.
  side.Join();
  EXPECT_TRUE(ended);
  EXPECT_NE(worker, std::this_thread::get_id());
}

}  // namespace
}  // namespace pavlet
