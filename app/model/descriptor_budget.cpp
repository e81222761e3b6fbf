#include "app/model/descriptor_budget.h"

#include <dirent.h>
#include <errno.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>

namespace fdbudget {

namespace {

std::atomic<Budget*> g_budget{nullptr};

Budget& ProcessBudget() {
    static Budget budget;
    return budget;
}

// The budget that Allows asks.
Budget& CurrentBudget() {
    Budget* budget = g_budget.load();
    return budget ? *budget : ProcessBudget();
}

}  // namespace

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

Budget::Budget(Sources sources) : sources_(std::move(sources)) {}

int64_t Budget::NowMs() const {
    if (sources_.nowMs) return sources_.nowMs();
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool Budget::Allows(int needed) {
    std::lock_guard<std::mutex> lock(mutex_);
    const long limit = sources_.softLimit();
    if (limit < 0) return true;
    const int64_t now = NowMs();
    if (!counted_ || countAfresh_ || limit != countedLimit_ || now - countedAtMs_ >= sources_.countServesMs ||
        now < countedAtMs_) {
        counted_ = false;
        const int open = sources_.openDescriptors();
        if (open == kNoneLeft) return false;
        if (open < 0) return true;
        counted_ = true;
        countAfresh_ = false;
        countedLimit_ = limit;
        countedAtMs_ = now;
        // What was granted since the last count may not be open yet: while the latest of it is
        // at most one window old, it is added.
        taken_ = open + (now - lastGrantMs_ <= sources_.countServesMs ? grantedSince_ : 0);
        grantedSince_ = 0;
    }
    if (taken_ + needed + kReserve > limit) return false;
    if (needed > 0) {
        taken_ += needed;
        grantedSince_ += needed;
        lastGrantMs_ = now;
    }
    return true;
}

void Budget::CountAfresh() {
    std::lock_guard<std::mutex> lock(mutex_);
    countAfresh_ = true;
}

Budget* UseBudget(Budget* budget) { return g_budget.exchange(budget); }

bool Allows(int needed) { return CurrentBudget().Allows(needed); }

void CountAfresh() { CurrentBudget().CountAfresh(); }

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
