// Fixture of the main-window tests: a controller on the recording fake SDK, with the desktop
// hooks replaced by recorders, a Documents folder of its own and helpers that feed search
// replies and bring devices online as the SDK would.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QItemSelectionModel>
#include <QMenu>
#include <QTableView>
#include <QTemporaryDir>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/main/device_table_model.h"
#include "app/main/main_window_controller.h"
#include "app/model/device_base.h"
#include "app/model/device_class.h"
#include "app/platform/string_table.h"
#include "tests/app/support/fake_sdk.h"
#include "tests/app/support/qt_wait.h"

// Readable QString values in test failures.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& l, std::ostream* os) {
    *os << '"' << l.join("\", \"").toStdString() << '"';
}

namespace apptest {

// A search entry as the search client hands it over.
inline IPC_ENTRY_QE Entry(const std::string& sn, const std::string& ip, int ptzPort = 8091,
                          const std::string& p2p = "", const std::string& type = "IPC-DAR-EVADA-X1") {
    IPC_ENTRY_QE e;
    std::memset(&e, 0, sizeof e);
    std::snprintf(e.ipc_sn, sizeof e.ipc_sn, "%s", sn.c_str());
    std::snprintf(e.lanCfg.IPAddress, sizeof e.lanCfg.IPAddress, "%s", ip.c_str());
    std::snprintf(e.p2p_id, sizeof e.p2p_id, "%s", p2p.c_str());
    std::snprintf(e.deviceType, sizeof e.deviceType, "%s", type.c_str());
    std::snprintf(e.userCfg.accounts[0].userName, sizeof e.userCfg.accounts[0].userName, "admin");
    std::snprintf(e.userCfg.accounts[0].password, sizeof e.userCfg.accounts[0].password, "pw");
    e.userCfg.count = 1;
    e.streamCfg.ptzPort = ptzPort;
    e.streamCfg.videoPort = 554;
    return e;
}

class MainWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(docs.isValid());
        MainWindowController::Hooks h;
        h.startSearch = [this](SearchDeviceDelegate*) { ++searchStarts; };
        h.stopSearch = [this] { ++searchStops; };
        h.alert = [this](const QString& text) { alerts.append(text); };
        h.chooseFirmwareFile = [this] { return firmwareChoice; };
        h.openUrl = [this](const QUrl& url) {
            opened.append(url);
            return true;
        };
        h.popupMenu = [this](QMenu* menu, const QPoint&) {
            popups.append(menu->title());
            lastMenuItems.clear();
            for (QAction* a : menu->actions()) lastMenuItems.append(a->text());
            if (popupPick) popupPick(menu);
        };
        h.terminate = [this] { ++terminations; };
        window = std::make_unique<MainWindowController>(nullptr, h);
        window->setDocumentsFolder(docs.path());
    }

    void TearDown() override {
        // Shut-down logs the dropped devices out on their own serial queues without waiting;
        // those calls must be over before the fake SDK goes.
        if (window)
            for (const auto& d : window->deviceClass()->allDevices()) added_.push_back(d);
        if (window) window->WindowClose();
        window.reset();
        for (const auto& d : added_) EXPECT_TRUE(d->device_queue_t().WaitIdle(5000));
        PumpFor(20);
    }

    // Start-up; then no translation, so that texts show their keys.
    void Load() {
        window->windowDidLoad();
        strtable::InstallTranslations("none");
        sdk.ClearCalls();
    }

    // A new device from a search reply; its login handle.
    long AddDevice(const std::string& sn, const std::string& ip = "10.0.0.5", const std::string& p2p = "") {
        IPC_ENTRY_QE e = Entry(sn, ip, 8091, p2p);
        window->getSearchReslut(&e, QString::fromStdString(ip));
        auto d = Device(sn);
        if (d) added_.push_back(d);
        return d ? static_cast<long>(d->lUserID()) : 0;
    }
    // A new device that the SDK reports logged in.
    long AddOnlineDevice(const std::string& sn, const std::string& ip = "10.0.0.5",
                         const std::string& p2p = "") {
        long h = AddDevice(sn, ip, p2p);
        sdk.FireMessage(h, NETSDK_EVENT_LOGIN_OK);
        return h;
    }
    std::shared_ptr<DeviceBase> Device(const std::string& sn) {
        return window->deviceClass()->getDeviceBySn(QString::fromStdString(sn));
    }
    void Select(const std::vector<int>& rows) {
        auto* sel = window->tableview()->selectionModel();
        sel->clearSelection();
        for (int r : rows)
            sel->select(window->tableModel()->index(r, 0),
                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    int Redraws() {
        PumpFor(5);
        return window->tableModel()->redrawCount();
    }

    FakeSdk sdk;
    QTemporaryDir docs;
    std::unique_ptr<MainWindowController> window;
    int searchStarts = 0, searchStops = 0, terminations = 0;
    QStringList alerts, popups, lastMenuItems;
    QList<QUrl> opened;
    QString firmwareChoice;
    std::function<void(QMenu*)> popupPick;

  private:
    std::vector<std::shared_ptr<DeviceBase>> added_;  // devices AddDevice made
};

}  // namespace apptest
