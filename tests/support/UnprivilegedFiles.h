#pragma once

#include <sys/types.h>

// While it lives, the calling thread reaches files as an unprivileged user (file-system user and group 65534),
// so that permission bits hold for a test that runs as root. Only the file-system identity of this one thread
// changes; the paths it must reach need search permission for others. Outside root it changes nothing.
class UnprivilegedFiles
{
public:
    UnprivilegedFiles();
    ~UnprivilegedFiles();
    UnprivilegedFiles(const UnprivilegedFiles &) = delete;
    UnprivilegedFiles &operator=(const UnprivilegedFiles &) = delete;

private:
    uid_t m_uid;
    gid_t m_gid;
};
