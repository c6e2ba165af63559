// A one-shot event without payload: opened at most once, awaited by any number of threads.
#pragma once

#include <condition_variable>
#include <mutex>

namespace server {

class ExitLatch {
 public:
  void Open() {
    {
      std::scoped_lock lock(mu_);
      open_ = true;
    }
    opened_.notify_all();
  }

  void Wait() {
    std::unique_lock lock(mu_);
    opened_.wait(lock, [this] { return open_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable opened_;
  bool open_ = false;
};

}  // namespace server
