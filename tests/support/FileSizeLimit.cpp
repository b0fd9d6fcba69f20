/*
 * Lowers the process's soft file-size limit for the object's lifetime and ignores SIGXFSZ, so
 * writes past the limit fail with an error instead of ending the process; the destructor restores
 * both.
 */
#include "FileSizeLimit.h"

FileSizeLimit::FileSizeLimit(long long bytes)
{
    // A negative size or a failed getrlimit changes nothing.
    if (bytes < 0 || getrlimit(RLIMIT_FSIZE, &m_before) != 0)
        return;
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    if (sigaction(SIGXFSZ, &ignore, &m_signalBefore) != 0)
        return;
    struct rlimit limited = m_before;
    limited.rlim_cur = rlim_t(bytes);
    m_set = setrlimit(RLIMIT_FSIZE, &limited) == 0;
    // If the limit cannot be set, the earlier signal action is put back, so nothing stays changed.
    if (!m_set)
        sigaction(SIGXFSZ, &m_signalBefore, nullptr);
}

FileSizeLimit::~FileSizeLimit()
{
    // Restores only what the constructor actually changed.
    if (!m_set)
        return;
    setrlimit(RLIMIT_FSIZE, &m_before);
    sigaction(SIGXFSZ, &m_signalBefore, nullptr);
}
