#pragma once

#include <QtGlobal>

#include <functional>
#include <utility>

// The CPU time the calling thread itself has spent. A test that compares how long two pieces of work take
// measures them on this clock, so that other processes taking the cores of a loaded machine do not lengthen
// one of them.
class ThreadCpuClock
{
public:
    static qint64 nowNs();
    // The least CPU time of each of two pieces of work over `runs` rounds of one call of each, or {-1, -1} as
    // soon as a call gives false. Taking turns, the two meet the same machine: a busy spell, or the other's
    // data pushing theirs out of the caches, falls on both alike instead of on one of them.
    static std::pair<qint64, qint64> quickestNs(int runs, const std::function<bool()> &first,
                                                const std::function<bool()> &second);
};
