#pragma once

// Memory figures of the running benchmark, from /proc/self/status, and its CPU time (plain C++: the gateway
// bench has no Qt).

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>

// Kilobytes given on the status line that starts with `field` ("VmRSS:" now, "VmHWM:" the peak so far);
// -1 when there is no such line. Another process's figures are in "/proc/<pid>/status".
inline long statusKb(const char *field, const char *statusFile = "/proc/self/status")
{
    std::ifstream in(statusFile);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0)
            return std::atol(line.c_str() + std::strlen(field));
    return -1;
}

// Starts the high-water mark ("VmHWM:") again from the resident size now, so that a later reading holds only
// what came after; false where the kernel does not allow it (the mark then still covers the whole run).
inline bool resetPeak()
{
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    out.flush();
    return bool(out);
}

// CPU seconds of this process: on a machine shared with other work, the figure that wall time blurs.
inline double cpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// CPU seconds of the calling thread alone: what one thread (the GUI thread) spends, apart from the others.
inline double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}
