#pragma once
// The exit hook shared by the online services' background threads: set the stop mark, wake the
// thread, give it at most 2 seconds to say it ended, then join it or leave it running detached.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

// `afterStop` runs once the mark is set and the mutex released (the update check cancels its
// request there). The thread sets `exited` under the mutex and notifies `wake` as its last act.
template <typename AfterStop>
void StopServiceThread(std::mutex& mutex, std::condition_variable& wake, bool& stop, const bool& exited,
                       std::thread& thread, AfterStop&& afterStop) {
  std::unique_lock lock(mutex);
  stop = true;
  lock.unlock();
  afterStop();
  wake.notify_all();
  lock.lock();
  if (!thread.joinable()) return;
  const bool done = wake.wait_for(lock, std::chrono::seconds(2), [&] { return exited; });
  std::thread t = std::move(thread);
  lock.unlock();
  if (done) t.join();
  else t.detach();
}

inline void StopServiceThread(std::mutex& mutex, std::condition_variable& wake, bool& stop, const bool& exited,
                              std::thread& thread) {
  StopServiceThread(mutex, wake, stop, exited, thread, [] {});
}
