/*
 * Queues jobs under one mutex and runs them one by one on a single thread, which leaves only when
 * stopping is set and the queue is empty.
 */
#include "shell/plugins/sql/serial_worker.hpp"

#include "shell/log.hpp"

namespace halvora::shell::sql {

SerialWorker::SerialWorker() : thread_([this] { run(); }) {}

SerialWorker::~SerialWorker() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void SerialWorker::post(Job job) {
  {
    std::lock_guard lock(mutex_);
    if (!stopping_) {
      jobs_.push_back(std::move(job));
      wake_.notify_one();
      return;
    }
  }
  // Runs on the caller's thread, with the lock released so that the job may post again.
  job(true);
}

void SerialWorker::run() {
  for (;;) {
    Job job;
    bool closed = false;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
      // Empty after the wait means stopping; until then the remaining jobs are still taken.
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
      closed = stopping_;
    }
    try {
      job(closed);
    } catch (const std::exception& e) {
      module_log("sql").error("database job ended by an exception: {}", e.what());
    }
  }
}

}  // namespace halvora::shell::sql
