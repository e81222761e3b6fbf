// New devices listed by the main window (offscreen, the recording fake SDK, no network) with
// the login descriptor check in three forms: the process's own budget, a budget that counts the
// open descriptors before every check, and a check that answers at once. Every login the fake
// SDK is asked for opens the descriptors a real one takes, so the count walks as many as in the
// application.
//
// Printed: the time until all new devices are listed (the median of interleaved rounds, and
// its ratio to the check that answers at once), and for one larger burst the GUI thread's CPU
// time with the share spent in the check.
//
//   app_bench_login_budget [devices=250] [rounds=9] [burst=1000] [already-open=0] [per-turn=16]
//
// per-turn: replies handled between two turns of the event loop (where the table redraws). The
// window's own log lines ("Device:... is Found") go to the standard output before the figures.

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/main/main_window_controller.h"
#include "app/model/descriptor_budget.h"
#include "app/model/device_base.h"
#include "app/model/device_class.h"
#include "bench/app/bench_entry.h"
#include "bench/app/thread_cpu.h"
#include "tests/app/support/fake_sdk.h"

namespace {

// Descriptors opened for the bench, closed when it goes.
class Descriptors {
  public:
    ~Descriptors() { CloseAll(); }
    void Open(int n) {
        for (int i = 0; i < n; ++i) {
            const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (fd >= 0) fds_.push_back(fd);
        }
    }
    void CloseAll() {
        for (int fd : fds_) ::close(fd);
        fds_.clear();
    }

  private:
    std::vector<int> fds_;
};

struct Run {
    double wallMs = 0;
    double guiCpuMs = 0;
    size_t logins = 0;
};

// Lists `devices` new devices in a fresh main window, `perTurn` replies between two turns of
// the event loop, with `budget` asked for every login (nullptr: the process's own).
Run ListDevices(int devices, int perTurn, fdbudget::Budget* budget) {
    Run run;
    Descriptors sessions;
    apptest::FakeSdk sdk;
    sdk.OnCall("Login", [&sessions] { sessions.Open(fdbudget::kPerLogin); });
    fdbudget::Budget* before = fdbudget::UseBudget(budget);
    {
        MainWindowController::Hooks hooks;  // no search, no desktop
        MainWindowController window(nullptr, hooks);
        window.windowDidLoad();
        window.show();
        if (!QTest::qWaitForWindowExposed(&window)) std::printf("the window was not exposed\n");
        QApplication::processEvents();

        std::vector<IPC_ENTRY_QE> entries;
        for (int i = 0; i < devices; ++i) entries.push_back(BenchEntry(i));
        QElapsedTimer clock;
        const double cpu0 = ThreadCpuMs();
        clock.start();
        for (int i = 0; i < devices; ++i) {
            window.getSearchReslut(&entries[i], QString::fromUtf8(entries[i].lanCfg.IPAddress));
            if ((i + 1) % perTurn == 0) QApplication::processEvents();
        }
        QApplication::processEvents();
        run.wallMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        run.guiCpuMs = ThreadCpuMs() - cpu0;
        run.logins = sdk.Count("Login");
        window.WindowClose();
    }
    fdbudget::UseBudget(before);
    return run;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

int64_t SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Sources whose calls add their GUI-thread CPU time to `spentMs`: the cost of the check.
fdbudget::Budget::Sources TimedSources(double* spentMs, int64_t countServesMs) {
    fdbudget::Budget::Sources s;
    s.openDescriptors = [spentMs] {
        const double t = ThreadCpuMs();
        const int n = fdbudget::OpenDescriptors();
        *spentMs += ThreadCpuMs() - t;
        return n;
    };
    s.softLimit = [spentMs] {
        const double t = ThreadCpuMs();
        const long n = fdbudget::SoftLimit();
        *spentMs += ThreadCpuMs() - t;
        return n;
    };
    s.nowMs = [spentMs] {
        const double t = ThreadCpuMs();
        const int64_t n = SteadyMs();
        *spentMs += ThreadCpuMs() - t;
        return n;
    };
    s.countServesMs = countServesMs;
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    const int devices = argc > 1 ? std::atoi(argv[1]) : 250;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 9;
    const int burst = argc > 3 ? std::atoi(argv[3]) : 1000;
    const int alreadyOpen = argc > 4 ? std::atoi(argv[4]) : 0;
    const int perTurn = argc > 5 ? std::max(1, std::atoi(argv[5])) : 16;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});

    const long limit = fdbudget::RaiseSoftLimitToHard();
    const long needed = static_cast<long>(fdbudget::kPerLogin) * std::max(devices, burst) + alreadyOpen +
                        fdbudget::kReserve + 200;
    if (limit >= 0 && limit < needed) {
        std::printf("the descriptor limit %ld is below the %ld this run needs\n", limit, needed);
        return 1;
    }
    Descriptors base;
    base.Open(alreadyOpen);
    std::printf("%d descriptors open before the first device (soft limit %ld)\n", fdbudget::OpenDescriptors(),
                limit);

    fdbudget::Budget::Sources countEveryCheck;
    countEveryCheck.countServesMs = 0;
    fdbudget::Budget everyCheck(countEveryCheck);
    fdbudget::Budget::Sources noLimit;
    noLimit.softLimit = [] { return -1L; };
    fdbudget::Budget atOnce(noLimit);
    struct Mode {
        const char* name;
        fdbudget::Budget* budget;
        std::vector<double> wallMs;
        size_t logins = 0;
    };
    Mode modes[] = {{"the process's budget", nullptr, {}},
                    {"a count before every check", &everyCheck, {}},
                    {"a check answering at once", &atOnce, {}}};
    constexpr int kModes = sizeof modes / sizeof modes[0];
    ListDevices(devices, perTurn, &atOnce);  // warm-up
    for (int r = 0; r < rounds; ++r) {
        for (int k = 0; k < kModes; ++k) {
            Mode& m = modes[(r + k) % kModes];
            const Run run = ListDevices(devices, perTurn, m.budget);
            m.wallMs.push_back(run.wallMs);
            m.logins = run.logins;
        }
    }
    const double reference = Median(modes[kModes - 1].wallMs);
    std::printf("%d new devices listed (%d replies per event-loop turn, median of %d interleaved rounds):\n",
                devices, perTurn, rounds);
    for (const Mode& m : modes)
        std::printf("  %-28s %8.2f ms  %.3fx  (%zu logins)\n", m.name, Median(m.wallMs),
                    reference > 0 ? Median(m.wallMs) / reference : 0.0, m.logins);

    // The burst: GUI-thread CPU of listing it, and the part spent in the check.
    for (int64_t countServesMs : {fdbudget::kCountServesMs, int64_t{0}}) {
        double checkMs = 0;
        fdbudget::Budget timed(TimedSources(&checkMs, countServesMs));
        const Run run = ListDevices(burst, perTurn, &timed);
        std::printf(
            "%d-device burst, %s: GUI thread CPU %.1f ms, in the check %.2f ms (%.2f%%), %zu logins\n", burst,
            countServesMs > 0 ? "the process's budget" : "a count before every check", run.guiCpuMs, checkMs,
            run.guiCpuMs > 0 ? checkMs * 100.0 / run.guiCpuMs : 0.0, run.logins);
    }
    return 0;
}
