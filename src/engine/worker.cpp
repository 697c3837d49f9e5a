#include "engine/worker.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <memory>

namespace {

// Waited for without the program's event loop: a query or a quick state change ends within this,
// and a pause this short stays well inside one frame. Anything longer runs through the caller's
// wait, which keeps the window answering: several quick waits in one handler add up, so this stays
// a small fraction of the 20 ms the window may stand still.
constexpr auto kQuickWait = std::chrono::milliseconds(4);

}  // namespace

EngineWorker::EngineWorker() : thread_([this] { Loop(); }) {}

EngineWorker::~EngineWorker() {
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void EngineWorker::Loop() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return ending_ || !jobs_.empty(); });
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();
  }
}

void EngineWorker::Post(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_all();
}

void EngineWorker::Run(const std::function<void()>& job, const MediaDevice::Waiter& wait) {
  struct Outcome {
    std::mutex mutex;
    std::condition_variable done_cv;
    std::atomic<bool> done{false};
    std::exception_ptr error;
  };
  auto outcome = std::make_shared<Outcome>();
  Post([&job, outcome] {
    try {
      job();
    } catch (...) {
      outcome->error = std::current_exception();
    }
    {
      std::lock_guard lock(outcome->mutex);
      outcome->done = true;
    }
    outcome->done_cv.notify_all();
  });
  {
    std::unique_lock lock(outcome->mutex);
    outcome->done_cv.wait_for(lock, kQuickWait, [&] { return outcome->done.load(); });
  }
  if (!outcome->done) {
    if (wait) wait([&] { return outcome->done.load(); });
    std::unique_lock lock(outcome->mutex);
    outcome->done_cv.wait(lock, [&] { return outcome->done.load(); });
  }
  if (outcome->error) std::rethrow_exception(outcome->error);
}
