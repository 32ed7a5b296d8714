#include "common/side_thread.h"

#include <pthread.h>
#include <sched.h>

#include <atomic>

#include "common/speed_switch.h"

namespace pavlet {
namespace {

enum Stage : int { kWaiting, kRunning, kTaken, kDone };

// The processors of `allowed` but the caller's; false when there is no other.
bool OtherProcessors(const cpu_set_t& allowed, cpu_set_t& others) {
  others = allowed;
  int current = sched_getcpu();
  if (current >= 0 && current < CPU_SETSIZE) CPU_CLR(current, &others);
  return CPU_COUNT(&others) > 0;
}

}  // namespace

// Whoever moves the stage away from kWaiting runs the work; the thread holds its own reference,
// so a caller that took the work over may go on without waiting for the thread. A thread that
// was placed elsewhere gets the process's processors back once it runs, free to move again
// should its processor be busy.
struct SideThread::State {
  std::function<void()> work;
  std::atomic<int> stage{kWaiting};
  cpu_set_t allowed{};
  bool placed = false;

  bool Claim(Stage by) {
    int expected = kWaiting;
    return stage.compare_exchange_strong(expected, by);
  }
  void Finish() {
    stage.store(kDone);
    stage.notify_all();
  }
};

SideThread::SideThread(std::function<void()> work) : state_(std::make_shared<State>()) {
  state_->work = std::move(work);
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return;
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  cpu_set_t others;
  if (!SpeedMechanismOff("pin") &&
      sched_getaffinity(0, sizeof state_->allowed, &state_->allowed) == 0 &&
      OtherProcessors(state_->allowed, others)) {
    state_->placed = pthread_attr_setaffinity_np(&attributes, sizeof others, &others) == 0;
  }
  auto* handed = new std::shared_ptr<State>(state_);
  pthread_t thread;
  if (pthread_create(&thread, &attributes, &SideThread::Run, handed) != 0) delete handed;
  pthread_attr_destroy(&attributes);
}

SideThread::~SideThread() { Join(); }

void* SideThread::Run(void* handed) {
  std::shared_ptr<State> state = std::move(*static_cast<std::shared_ptr<State>*>(handed));
  delete static_cast<std::shared_ptr<State>*>(handed);
  if (state->placed) sched_setaffinity(0, sizeof state->allowed, &state->allowed);
  if (state->Claim(kRunning)) {
    state->work();
    state->Finish();
  }
  return nullptr;
}

void SideThread::Join() {
  if (state_->Claim(kTaken)) {
    // Finished however the work ends, so that a second Join never waits for it.
    struct Finisher {
      State& state;
      ~Finisher() { state.Finish(); }
    } finisher{*state_};
    state_->work();
    return;
  }
  for (int stage = state_->stage.load(); stage != kDone; stage = state_->stage.load()) {
    state_->stage.wait(stage);
  }
}

}  // namespace pavlet
