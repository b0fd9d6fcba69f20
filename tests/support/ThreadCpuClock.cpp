/*
 * Reads the calling thread's own CPU clock in nanoseconds. For two callables run in turn, it keeps
 * the least time that each one took.
 */
#include "ThreadCpuClock.h"

#include <algorithm>
#include <limits>

#include <time.h>

qint64 ThreadCpuClock::nowNs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

std::pair<qint64, qint64> ThreadCpuClock::quickestNs(int runs, const std::function<bool()> &first,
                                                   const std::function<bool()> &second)
{
    // Both minima start at the largest qint64, so the first timed run replaces them. When runs is
    // 0, those maxima are returned.
    std::pair<qint64, qint64> best{std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::max()};
    for (int run = 0; run < runs; ++run) {
        for (const bool isFirst : {true, false}) {
            const qint64 start = nowNs();
            if (!(isFirst ? first : second)())
                return {-1, -1};
            qint64 &quickest = isFirst ? best.first : best.second;
            quickest = std::min(quickest, nowNs() - start);
        }
    }
    return best;
}
