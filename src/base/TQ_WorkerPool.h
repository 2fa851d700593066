// Worker threads that live as long as their pool, for work split into a
// fixed number of chunks: Run(f) calls f(0) .. f(n - 1) once each, chunk 0 on
// the calling thread and chunk i on worker i, and returns when all are done.
// Which thread runs a chunk never changes what it computes, so results do
// not depend on the thread count as long as chunks write disjoint data.
// A worker that cannot be started leaves its chunk to the calling thread.
// An exception a chunk throws (running out of memory) leaves Run on the
// calling thread once every chunk has ended; it never ends the program.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class TQ_WorkerPool {
 public:
  // n chunks (at least 1): n - 1 worker threads are started.
  explicit TQ_WorkerPool(int n);
  ~TQ_WorkerPool();
  TQ_WorkerPool(const TQ_WorkerPool&) = delete;
  TQ_WorkerPool& operator=(const TQ_WorkerPool&) = delete;

  int Chunks() const { return _chunks; }
  // Workers that are running (Chunks() - 1 unless some failed to start).
  int Workers() const;
  void Run(const std::function<void(int)>& f);

  // [begin, end) of chunk i when count items are split into n chunks of
  // count / n + 1 items; trailing chunks may be empty.
  static void ChunkRange(int count, int n, int i, int& begin, int& end);

  // Tests only: worker starts beyond this many fail (-1: no limit).
  static int startLimitForTests;

 private:
  void WorkerLoop(int i);

  int _chunks;
  std::vector<std::thread> _threads;  // worker i - 1 runs chunk i; empty when not started
  std::mutex _mutex;
  std::condition_variable _wake, _done;
  const std::function<void(int)>* _job = nullptr;
  long _generation = 0;
  int _pending = 0;
  bool _stop = false;
};
