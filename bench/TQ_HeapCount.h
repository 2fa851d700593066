// The heap a benchmark program holds now and the most it held since the
// peak was last set (bytes); counted only where the sanitizers leave the
// allocator to us.
#ifndef TQ_HEAPCOUNT_H
#define TQ_HEAPCOUNT_H

namespace tq_bench {
extern long long heapNow, heapPeak;
}

#endif
