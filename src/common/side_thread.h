// Work that runs beside the calling thread while the caller goes on.
#pragma once

#include <functional>
#include <memory>

namespace pavlet {

// Runs `work` once, on a thread of its own when that thread gets a processor before the caller
// needs the result, else in the caller at Join. The thread is placed on another processor than
// the caller's when the process may use one: left to itself, the scheduler queues a new thread
// behind its creator until the creator blocks, so short jobs would run one after the other.
// Join (or the destructor) returns when the work has ended.
class SideThread {
 public:
  explicit SideThread(std::function<void()> work);
  ~SideThread();
  SideThread(const SideThread&) = delete;
  SideThread& operator=(const SideThread&) = delete;

  void Join();

 private:
  struct State;
  static void* Run(void* state);

  std::shared_ptr<State> state_;
};

}  // namespace pavlet
