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

qint64 ThreadCpuClock::quickestNs(int runs, const std::function<bool()> &work)
{
    qint64 best = std::numeric_limits<qint64>::max();
    for (int run = 0; run < runs; ++run) {
        const qint64 start = nowNs();
        if (!work())
            return -1;
        best = std::min(best, nowNs() - start);
    }
    return best;
}
