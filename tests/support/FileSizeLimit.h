#pragma once

#include <sys/resource.h>

#include <csignal>

// While it lives, no file this process writes can grow past `bytes`: writes beyond fail (EFBIG) as on a full
// disk, and files can still be created. 0 makes every file refuse its first byte; a negative size sets no
// limit. The signal a write past the limit raises is ignored meanwhile; the limit and the signal's handling
// are put back as they were.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(long long bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

    bool isSet() const { return m_set; }

private:
    struct rlimit m_before {};
    struct sigaction m_signalBefore {};
    bool m_set = false;
};
