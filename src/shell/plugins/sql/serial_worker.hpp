#pragma once
// One thread of its own that runs jobs in the order they were posted, so SQL never
// waits in (or holds) the runtime's shared pools. Stopping (the destructor) finishes
// the running job, hands every job still queued `closed` = true, and joins.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace halvora::shell::sql {

class SerialWorker {
 public:
  using Job = std::function<void(bool closed)>;
  SerialWorker();
  ~SerialWorker();
  SerialWorker(const SerialWorker&) = delete;
  SerialWorker& operator=(const SerialWorker&) = delete;

  // Any thread. After stopping began, the job runs at once with `closed` = true.
  void post(Job job);

 private:
  void run();
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  bool stopping_ = false;
  std::thread thread_;  // last: starts once the rest is ready
};

}  // namespace halvora::shell::sql
