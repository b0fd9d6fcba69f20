#include "UnprivilegedFiles.h"

#include <sys/fsuid.h>
#include <unistd.h>

namespace {

constexpr unsigned kNobody = 65534;

} // namespace

UnprivilegedFiles::UnprivilegedFiles()
{
    // setfsuid gives the previous identity back, whether or not it took the new one.
    m_gid = gid_t(setfsgid(kNobody));
    m_uid = uid_t(setfsuid(kNobody));
}

UnprivilegedFiles::~UnprivilegedFiles()
{
    setfsuid(m_uid);
    setfsgid(m_gid);
}
