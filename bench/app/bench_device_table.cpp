// The device table with many rows (offscreen, the recording fake SDK, no network): GUI-thread
// time of one full redraw (repaint included) and of the column fit that follows it, at the
// main window's default size.
//
//   app_bench_device_table [rows=250] [redraws=200]

#include <QApplication>
#include <QTableView>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/main/column_fit.h"
#include "app/main/device_table_model.h"
#include "app/main/main_window_controller.h"
#include "app/model/device_base.h"
#include "app/model/device_class.h"
#include "bench/app/bench_entry.h"
#include "bench/app/thread_cpu.h"
#include "tests/app/support/fake_sdk.h"

int main(int argc, char** argv) {
    const int rows = argc > 1 ? std::atoi(argv[1]) : 250;
    const int redraws = argc > 2 ? std::atoi(argv[2]) : 200;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    apptest::FakeSdk sdk;
    MainWindowController::Hooks hooks;  // no search, no desktop
    MainWindowController window(nullptr, hooks);
    window.windowDidLoad();
    for (int i = 0; i < rows; ++i) {
        const IPC_ENTRY_QE e = BenchEntry(i);
        window.getSearchReslut(&e, QString::fromUtf8(e.lanCfg.IPAddress));
    }
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) return 1;
    QApplication::processEvents();

    // A redraw as the device callbacks ask for it (every cell, the repaint, the fit), first with
    // nothing changed, then with one device's status changed each time (its column measured).
    DeviceTableModel* model = window.tableModel();
    auto redrawCpuMs = [&](bool changeStatus) {
        const double cpu0 = ThreadCpuMs();
        for (int i = 0; i < redraws; ++i) {
            if (changeStatus)
                window.deviceClass()->allDevices()[i % rows]->setStatus(
                    QString("Upgrading %1%").arg(i % 100));
            model->RequestRedraw();
            QApplication::processEvents();
            window.tableview()->viewport()->repaint();
        }
        return (ThreadCpuMs() - cpu0) / redraws;
    };
    const double unchanged = redrawCpuMs(false);
    const double changed = redrawCpuMs(true);
    // The same without the fit (the window's only receiver of the redraw signal here).
    QObject::disconnect(model, &DeviceTableModel::redrawn, nullptr, nullptr);
    const double unchangedNoFit = redrawCpuMs(false);
    const double changedNoFit = redrawCpuMs(true);

    // The fit alone: the first one measures every column, later ones find nothing changed.
    const int status = static_cast<int>(DeviceTableModel::ColumnIdentifiers().indexOf("Status"));
    double cpu0 = ThreadCpuMs();
    ColumnFit first(window.tableview(), status);
    first.Fit();
    const double measureAll = ThreadCpuMs() - cpu0;
    cpu0 = ThreadCpuMs();
    for (int i = 0; i < redraws; ++i) first.Fit();
    const double perCheck = (ThreadCpuMs() - cpu0) / redraws;

    std::printf(
        "%d rows, GUI-thread CPU per redraw (cells, repaint, fit): %.2f ms unchanged, %.2f ms with a "
        "status changed; without the fit %.2f ms and %.2f ms\n",
        rows, unchanged, changed, unchangedNoFit, changedNoFit);
    std::printf("column fit: %.2f ms measuring every column, %.2f ms finding nothing changed\n", measureAll,
                perCheck);
    window.WindowClose();
    for (const auto& d : window.deviceClass()->allDevices()) d->device_queue_t().WaitIdle(5000);
    return 0;
}
