// The worker pool: the chunk table, every chunk run exactly once per Run on
// the same pool many times over, and chunks of workers that could not start
// run on the calling thread.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "TQ_WorkerPool.h"

// Ranges of items are split into contiguous chunks, and a pool built for n chunks runs chunk 0 on
// the caller and the others on its workers. Callbacks note counts and thread ids in per-chunk
// slots, which are read after Run returns. A static start limit simulates workers that fail to
// start.
TEST(TQ_WorkerPool, ChunkTable) {
  struct Case {
    int count, n;
    std::vector<std::pair<int, int>> ranges;
  };
  // The expected chunk size is count / n + 1, cut off at count: 8 in 4 gives size 3, hence 3, 3, 2
  // and an empty last chunk.
  const Case cases[] = {
      {10, 4, {{0, 3}, {3, 6}, {6, 9}, {9, 10}}},
      {8, 4, {{0, 3}, {3, 6}, {6, 8}, {8, 8}}},
      {3, 8, {{0, 1}, {1, 2}, {2, 3}, {3, 3}, {3, 3}, {3, 3}, {3, 3}, {3, 3}}},
      {5, 1, {{0, 5}}},
      {0, 3, {{0, 0}, {0, 0}, {0, 0}}},
  };
  for (const Case& c : cases) {
    for (int i = 0; i < c.n; i++) {
      int b = -1, e = -1;
      TQ_WorkerPool::ChunkRange(c.count, c.n, i, b, e);
      EXPECT_EQ(std::make_pair(b, e), c.ranges[static_cast<size_t>(i)])
          << c.count << " in " << c.n << ", chunk " << i;
    }
  }
}

TEST(TQ_WorkerPool, EveryChunkRunsOncePerRunOnItsOwnThread) {
  for (int n : {1, 2, 3, 8}) {
    TQ_WorkerPool pool(n);
    EXPECT_EQ(pool.Workers(), n - 1);
    std::vector<int> runs(static_cast<size_t>(n), 0);
    std::vector<std::thread::id> ids(static_cast<size_t>(n));
    for (int round = 0; round < 500; round++)
      pool.Run([&](int i) {
        // No lock is needed, since each chunk writes its own element and Run must have finished
        // them before it returns.
        runs[static_cast<size_t>(i)]++;
        ids[static_cast<size_t>(i)] = std::this_thread::get_id();
      });
    for (int i = 0; i < n; i++) {
      EXPECT_EQ(runs[static_cast<size_t>(i)], 500) << n << " chunk " << i;
      EXPECT_EQ(ids[static_cast<size_t>(i)] == std::this_thread::get_id(), i == 0) << i;
    }
  }
}

TEST(TQ_WorkerPool, ChunksOfWorkersThatDidNotStartRunOnTheCallingThread) {
  TQ_WorkerPool::startLimitForTests = 1;  // only worker 1 starts
  TQ_WorkerPool pool(4);
  // The limit is static, so it is lifted at once to leave later pools unaffected.
  TQ_WorkerPool::startLimitForTests = -1;
  EXPECT_EQ(pool.Workers(), 1);
  std::vector<std::thread::id> ids(4);
  std::vector<int> runs(4, 0);
  pool.Run([&](int i) {
    runs[static_cast<size_t>(i)]++;
    ids[static_cast<size_t>(i)] = std::this_thread::get_id();
  });
  EXPECT_EQ(runs, (std::vector<int>{1, 1, 1, 1}));
  EXPECT_NE(ids[1], std::this_thread::get_id());
  for (int i : {0, 2, 3}) EXPECT_EQ(ids[static_cast<size_t>(i)], std::this_thread::get_id()) << i;
}
