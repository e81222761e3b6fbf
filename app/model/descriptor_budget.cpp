/*
 * Counts the process's open descriptors and reads its soft limit, and decides from both whether a
 * login may take more; nothing is cached, so each answer holds for the moment of the call.
 */
#include "app/model/descriptor_budget.h"

#include <dirent.h>
#include <errno.h>
#include <sys/resource.h>

namespace fdbudget {

int OpenDescriptors() {
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return errno == EMFILE || errno == ENFILE ? kNoneLeft : -1;
    int n = 0;
    while (dirent* e = readdir(dir))
        if (e->d_name[0] != '.') ++n;
    closedir(dir);
    return n - 1;  // the directory's own descriptor
}

long SoftLimit() {
    rlimit r{};
    if (getrlimit(RLIMIT_NOFILE, &r) != 0 || r.rlim_cur == RLIM_INFINITY) return -1;
    return static_cast<long>(r.rlim_cur);
}

bool Allows(int needed) {
    const long limit = SoftLimit();
    if (limit < 0) return true;
    const int open = OpenDescriptors();
    if (open == kNoneLeft) return false;
    if (open < 0) return true;
    // With a limit of 1024 and 2 needed, 958 open descriptors still pass (958 + 2 + 64 = 1024) and
    // 959 do not.
    return static_cast<long>(open) + needed + kReserve <= limit;
}

long RaiseSoftLimitToHard() {
    rlimit r{};
    if (getrlimit(RLIMIT_NOFILE, &r) != 0) return -1;
    if (r.rlim_cur != r.rlim_max) {
        r.rlim_cur = r.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &r) != 0) return SoftLimit();
    }
    return SoftLimit();
}

}  // namespace fdbudget
