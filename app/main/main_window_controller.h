// The main window: the device table and its count line, the firmware path, the QR code of the
// selected device, the batch actions, the pop-up and row menus; start-up and shut-down of the
// SDK, its four callbacks, the search client's replies and the periodic re-login.
//
// Threads: everything runs on the GUI thread except the SDK callbacks (link and file-transfer
// threads), which change device fields (each read and written whole) and only post to the GUI
// thread, and the re-login loop, which runs on a thread of its own.
#pragma once

#include <QMainWindow>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "app/platform/netsdk_headers.h"
#include "app/search/search_device.h"

class QLabel;
class QLineEdit;
class QMenu;
class QTableView;
class QModelIndex;
class DeviceBase;
class DeviceClass;
class DeviceTableModel;
class ColumnFit;
class WindowStateFile;
class PlayManager;
class CodecConfigView;
class AudioCaptureDlg;
class AudioEncodeDlg;
struct FRAME_INFO;
struct BatchSetting;

namespace Ui {
class MainWindowController;
}

class MainWindowController : public QMainWindow, public SearchDeviceDelegate {
    Q_OBJECT
  public:
    // What the window asks of the desktop; tests replace these with recorders.
    struct Hooks {
        std::function<void(SearchDeviceDelegate*)> startSearch;  // shared SearchDevice: delegate, start
        std::function<void()> stopSearch;                        // shared SearchDevice: stop
        std::function<void(const QString&)> alert;               // modal informational alert
        std::function<QString()> chooseFirmwareFile;             // file-open panel: a local path or ""
        std::function<bool(const QUrl&)> openUrl;                // default browser / file viewer
        std::function<void(QMenu*, const QPoint&)> popupMenu;    // run a pop-up menu at a position
        std::function<void()> terminate;                         // end the application
    };
    static Hooks DefaultHooks();

    explicit MainWindowController(QWidget* parent = nullptr, Hooks hooks = DefaultHooks());
    ~MainWindowController() override;

    // ---- Fields ----
    bool mainThreadIsRunning() const { return mainThreadIsRunning_.load(); }
    void setMainThreadIsRunning(bool v) { mainThreadIsRunning_.store(v); }
    bool searchRunning() const { return searchRunning_.load(); }
    void setSearchRunning(bool v) { searchRunning_.store(v); }
    int rightRow() const { return rightRow_; }
    void setRightRow(int row) { rightRow_ = row; }
    QTableView* tableview() const;
    QLabel* textDeviceCount() const;
    QLineEdit* browaddress() const;
    QLabel* imageP2P() const;
    QStringList dataSouce() const;
    DeviceClass* deviceClass() const { return deviceClass_.get(); }
    DeviceTableModel* tableModel() const { return model_; }
    PlayManager* playManager() const { return playManager_; }
    CodecConfigView* codecConfigView() const { return codecConfigView_; }
    AudioCaptureDlg* audioCaptureDlg() const { return audioCaptureDlg_; }
    AudioEncodeDlg* audioEncodeDlg() const { return audioEncodeDlg_; }

    // Period of the re-login loop (120 s; tests shorten it before start-up).
    void setReloginPeriodMs(int ms) { reloginPeriodMs_ = ms; }

    // The user's Documents folder, read once at start-up (callbacks read it from SDK threads).
    const QString& documentsFolder() const { return documents_; }
    void setDocumentsFolder(const QString& folder) { documents_ = folder; }

    // The table's selected rows, ascending.
    std::vector<int> selectedRows() const;
    // Their serial numbers through the row list.
    QStringList selectedSerials() const;
    // Their devices; with no selection the "Please Selected Device！" alert and none.
    std::vector<std::shared_ptr<DeviceBase>> SelectedDevices();

    // ---- Start-up and shut-down ----
    // Language default, SDK start, callbacks, table, search, re-login loop.
    void windowDidLoad();
    // Stops the loop and the live view, empties the table and the dictionary, cleans the SDK
    // up and ends the application. Runs once.
    void WindowClose();

    // ---- Search client delegate (GUI thread) ----
    void getSearchReslut(const IPC_ENTRY_QE* entry, const QString& sender) override;

    // ---- SDK callbacks (SDK threads; user = this controller) ----
    static long OnSdkMessage(long handle, long code, void* data, void* user);
    static long OnSdkConfigReply(long handle, unsigned long code, const char* xml, void* user);
    static long OnSdkSearchResult(long kind, long index, const void* record, void* user);
    static long OnSdkStreamInfo(long handle, long type, void* data, long len, FRAME_INFO* info);

    // ---- Device operations ----
    int UpgradeDevice(const std::shared_ptr<DeviceBase>& device, const QString& path);
    void RemoveAllDevice();
    bool SnIsExist(const QString& serial) const;
    // A row is being selected (or right-clicked): the QR code of its device. Selection is
    // always allowed: true.
    bool shouldSelectRow(int row);

    // The pop-up menus, each titled "Contextual Menu" (the caller runs and deletes them).
    QMenu* CreateVideoCodecMenu();
    QMenu* Create5060HzMenu();
    QMenu* CreateOnvifMenu();
    QMenu* CreateRowMenu();

  public slots:
    void Refresh();
    void BrowerFilePath();
    void UpgradeFireware();
    void BatchReboot();
    void BatchRestore();
    void BatchModifyNetworkInformation();
    void BatchSetVideoCodec();
    void BatchSet5060HZ();
    void BatchSetOnvif();
    void SetH264();
    void SetH265();
    void Set50Hz();
    void Set60Hz();
    void SetEnableOnvif();
    void SetDisableOnvif();
    void SetVideoCapture();
    void SetAudioCapture();
    void SetAudioEncode();
    void OpenWEB();
    void Snapshot();
    void OpenSnapDir();

    // Table actions.
    void Action(const QModelIndex& index);
    void doubleAction(const QModelIndex& index);
    void didClickTableColumn(int column);
    void rightMouseUp(const QPoint& pos);

  protected:
    void closeEvent(QCloseEvent* event) override;
    // A click in the table below its rows: the table reports clicks on rows only.
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void RetranslateUi();
    // The "Please Selected Device！" alert when no row is selected; true then.
    bool AlertWithoutSelection();
    long HandleMessage(long handle, long code, void* data);
    long HandleConfigReply(long handle, unsigned long code, const char* xml);
    // Fetches the snapshot a device reported into Documents/Snapshot/<address>/.
    int DownloadSnapshot(DeviceBase& device, const char* remote, size_t size);
    // Queues the section's get request on every selected online device and arms its pending
    // setting with the wanted value once the request was queued.
    void ArmPendingSetting(int getCode, const QVariant& wanted);
    // A reply of a pending setting's section: the value written back, or the status that says
    // the device already has it (SDK thread).
    void ApplyPendingSetting(DeviceBase& device, const BatchSetting& setting, const char* xml);
    void RunPopup(QMenu* menu);

    // Settings dialogs (main_window_dialogs.cpp): a dialog runs modally while its field holds
    // it; any thread may post a reply's record to the open dialog of its section.
    template <typename Dialog>
    void RunHeldDialog(Dialog*& field);
    void PostToDialog(int64_t userId, int code, const DEV_VIDEO_ENCODE_CFG& record);
    void PostToDialog(int64_t userId, int code, const DEV_AUDIO_CAPTURE_CFG& record);
    void PostToDialog(int64_t userId, int code, const DEV_AUDIO_ENCODE_CFG& record);

    // Live view (main_window_live_view.cpp). Shown: the window exists and is shown. Focus: a
    // single click gives the device's cell the focus while it is shown. Play: a double click on
    // an online device that shows no stream. Hide: takes the window off the screen at once (quit).
    // Release: stops every stream the window plays and releases it (quit).
    bool LiveViewShown() const;
    void LiveViewFocus(const std::shared_ptr<DeviceBase>& device);
    void LiveViewPlay(const std::shared_ptr<DeviceBase>& device);
    void LiveViewHide();
    void LiveViewRelease();
    std::shared_ptr<DeviceBase> RightRowOnlineDevice();
    // The count label: the number of rows, and whether the list is full.
    void UpdateDeviceCount();
    void StartReloginLoop();
    void StopReloginLoop();
    void ReloginLoop();

    std::unique_ptr<Ui::MainWindowController> ui_;
    std::unique_ptr<WindowStateFile> stateFile_;
    Hooks hooks_;
    std::atomic<bool> mainThreadIsRunning_{false};
    std::atomic<bool> searchRunning_{false};
    int rightRow_ = -1;
    std::unique_ptr<DeviceClass> deviceClass_;
    DeviceTableModel* model_ = nullptr;  // child of this window
    ColumnFit* columnFit_ = nullptr;     // child of the table
    PlayManager* playManager_ = nullptr;
    CodecConfigView* codecConfigView_ = nullptr;
    AudioCaptureDlg* audioCaptureDlg_ = nullptr;
    AudioEncodeDlg* audioEncodeDlg_ = nullptr;
    QString documents_;
    bool sdkStarted_ = false;
    bool closed_ = false;
    bool listFullShown_ = false;  // the count label says that the list is full

    int reloginPeriodMs_ = 120000;
    std::thread reloginThread_;
    std::mutex reloginLock_;  // guards the wait of the re-login loop
    std::condition_variable reloginWake_;
};
