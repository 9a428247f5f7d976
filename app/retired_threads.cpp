#include "app/retired_threads.h"

#include <mutex>
#include <vector>

namespace {

// Joined when the program ends: static, so after every window has gone.
struct Retired {
  std::mutex mutex;
  std::vector<std::thread> threads;
  ~Retired() {
    for (std::thread& thread : threads) thread.join();
  }
};

}  // namespace

void keepUntilExit(std::thread thread) {
  static Retired retired;
  std::lock_guard lock(retired.mutex);
  retired.threads.push_back(std::move(thread));
}
