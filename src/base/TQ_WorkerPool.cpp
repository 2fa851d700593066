/*
 * Runs one job at a time over a fixed number of chunks, on threads that sleep between jobs. Run
 * posts the job's address, a pending count and a new generation under _mutex, does chunk 0 and the
 * chunks without a thread itself, then waits until the workers have counted _pending down to 0.
 * Calls to Run must not overlap or nest, because there is one job slot and one counter.
 */
#include "TQ_WorkerPool.h"

#include <algorithm>
#include <exception>
#include <system_error>

int TQ_WorkerPool::startLimitForTests = -1;

TQ_WorkerPool::TQ_WorkerPool(int n) : _chunks(std::max(1, n)) {
  _threads.resize(static_cast<size_t>(_chunks - 1));
  for (int i = 1; i < _chunks; i++) {
    if (startLimitForTests >= 0 && i > startLimitForTests) continue;
    try {
      _threads[static_cast<size_t>(i - 1)] = std::thread(&TQ_WorkerPool::WorkerLoop, this, i);
    } catch (const std::system_error&) {
      // Its chunk runs on the calling thread.
    }
  }
}

TQ_WorkerPool::~TQ_WorkerPool() {
  {
    std::lock_guard<std::mutex> lock(_mutex);
    // Set under the lock, so a worker cannot find _stop false, miss the change and then sleep
    // through the notification.
    _stop = true;
  }
  _wake.notify_all();
  for (std::thread& t : _threads)
    if (t.joinable()) t.join();
}

int TQ_WorkerPool::Workers() const {
  return static_cast<int>(std::count_if(_threads.begin(), _threads.end(),
                                        [](const std::thread& t) { return t.joinable(); }));
}

void TQ_WorkerPool::Run(const std::function<void(int)>& f) {
  // A chunk that throws (running out of memory) must not end the program
  // on a worker: the first exception of any chunk reaches the caller, once
  // every chunk has ended (the workers use f until then).
  std::mutex failureMutex;
  std::exception_ptr failure;
  const std::function<void(int)> guarded = [&](int i) {
    try {
      f(i);
    } catch (...) {
      std::lock_guard<std::mutex> lock(failureMutex);
      if (!failure) failure = std::current_exception();
    }
  };
  const int workers = Workers();
  if (workers > 0) {
    std::lock_guard<std::mutex> lock(_mutex);
    _job = &guarded;
    _pending = workers;
    ++_generation;
  }
  if (workers > 0) _wake.notify_all();
  guarded(0);
  for (int i = 1; i < _chunks; i++)
    if (!_threads[static_cast<size_t>(i - 1)].joinable()) guarded(i);
  if (workers > 0) {
    std::unique_lock<std::mutex> lock(_mutex);
    _done.wait(lock, [this] { return _pending == 0; });
    _job = nullptr;
  }
  if (failure) std::rethrow_exception(failure);
}

void TQ_WorkerPool::WorkerLoop(int i) {
  // Matches the initial _generation, so a thread that gets going only after the first Run has
  // posted its job still sees a new generation and does its chunk.
  long seen = 0;
  for (;;) {
    const std::function<void(int)>* job;
    {
      std::unique_lock<std::mutex> lock(_mutex);
      _wake.wait(lock, [&] { return _stop || _generation != seen; });
      if (_stop) return;
      seen = _generation;
      job = _job;
    }
    (*job)(i);
    std::lock_guard<std::mutex> lock(_mutex);
    if (--_pending == 0) _done.notify_one();
  }
}

void TQ_WorkerPool::ChunkRange(int count, int n, int i, int& begin, int& end) {
  if (n < 1 || count <= 0) {
    begin = end = 0;
    return;
  }
  // For 10 items and n = 4 the chunk size is 3, giving [0, 3), [3, 6), [6, 9) and [9, 10); 4 items
  // give [0, 2), [2, 4) and two empty ranges at 4.
  const long chunk = count / n + 1;
  begin = static_cast<int>(std::min<long>(i * chunk, count));
  end = static_cast<int>(std::min<long>((i + 1) * chunk, count));
}
