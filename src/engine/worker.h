// The engine's own thread: every GStreamer call that can block (start-up, building and prerolling a
// pipeline, state changes, seeks, teardown) runs here, so the window never waits on one.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/media_device.h"

class EngineWorker {
 public:
  EngineWorker();
  // Finishes the jobs already given (a pipeline's teardown among them), then ends the thread.
  ~EngineWorker();
  EngineWorker(const EngineWorker&) = delete;
  EngineWorker& operator=(const EngineWorker&) = delete;

  // Runs `job` after the jobs before it and returns once it has, rethrowing what it threw. A job that
  // is done within a few milliseconds is simply waited for; a longer one through `wait`, which keeps
  // the program answering meanwhile.
  void Run(const std::function<void()>& job, const MediaDevice::Waiter& wait);
  // Runs `job` in turn without waiting for it.
  void Post(std::function<void()> job);

 private:
  void Loop();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool ending_ = false;
  std::thread thread_;
};
