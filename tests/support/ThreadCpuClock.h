#pragma once

#include <QtGlobal>

#include <functional>

// The CPU time the calling thread itself has spent. A test that compares how long two pieces of work take
// measures them on this clock, so that other processes taking the cores of a loaded machine do not lengthen
// one of them.
class ThreadCpuClock
{
public:
    static qint64 nowNs();
    // The least CPU time of `runs` calls of work, or -1 as soon as a call gives false.
    static qint64 quickestNs(int runs, const std::function<bool()> &work);
};
