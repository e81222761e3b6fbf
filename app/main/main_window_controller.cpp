#include "app/main/main_window_controller.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTableView>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "app/main/app_log.h"
#include "app/main/column_fit.h"
#include "app/main/device_paths.h"
#include "app/main/device_table_model.h"
#include "app/main/number_texts.h"
#include "app/main/qr_image.h"
#include "app/main/quit_keys.h"
#include "app/main/window_state_file.h"
#include "app/model/descriptor_budget.h"
#include "app/model/device_base.h"
#include "app/model/device_class.h"
#include "app/platform/documents_folder.h"
#include "app/platform/main_queue.h"
#include "app/platform/sdk_api.h"
#include "app/platform/string_table.h"
#include "app/platform/user_defaults.h"
#include "ui_main_window_controller.h"

namespace {

// Pause in Refresh between stopping the search and starting it again.
constexpr int kRestartSearchDelayMs = 1000;
// Longest wait at quit for the dropped devices' logouts (each waits for its SDK threads).
constexpr int kQuitLogoutWaitMs = 5000;

}  // namespace

// The effects that reach outside the window, kept as replaceable functions so that a caller can
// pass its own set to the constructor. The code that uses a hook tests it first, so an empty one
// simply skips its step.
MainWindowController::Hooks MainWindowController::DefaultHooks() {
    Hooks h;
    h.startSearch = [](SearchDeviceDelegate* delegate) {
        // The delegate is set before the search starts, so the first result already has a
        // receiver; stopSearch goes the other way round and clears it after the stop.
        SearchDevice::shareSearchDevice().setDelegate(delegate);
        SearchDevice::shareSearchDevice().StartSearchDevice();
    };
    h.stopSearch = [] {
        SearchDevice::shareSearchDevice().StopSearchDevice();
        SearchDevice::shareSearchDevice().setDelegate(nullptr);
    };
    h.alert = [](const QString& text) {
        QMessageBox box(QMessageBox::Information, QString(), text, QMessageBox::Ok);
        box.exec();
    };
    h.chooseFirmwareFile = [] {
        QFileDialog dialog(nullptr, QString(), QString(), QStringLiteral("*.bin"));
        dialog.setFileMode(QFileDialog::ExistingFile);
        // A cancelled dialog gives an empty text, which BrowerFilePath takes as "keep the path
        // already entered".
        if (dialog.exec() != QDialog::Accepted || dialog.selectedUrls().isEmpty()) return QString();
        // The chosen file's URL without its scheme, percent escapes decoded as UTF-8.
        return dialog.selectedUrls().first().toLocalFile();
    };
    h.openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    // exec returns after the menu has closed. The callers delete the menu right after this hook,
    // so a replacement must also be done with it on return.
    h.popupMenu = [](QMenu* menu, const QPoint& pos) { menu->exec(pos); };
    // Queued: start-up may ask for the end before the event loop runs.
    h.terminate = [] { QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection); };
    return h;
}

MainWindowController::MainWindowController(QWidget* parent, Hooks hooks)
    : QMainWindow(parent), ui_(std::make_unique<Ui::MainWindowController>()), hooks_(std::move(hooks)) {
    ui_->setupUi(this);
    // Created ahead of the model, which keeps a plain pointer to it and reads the cells from it.
    deviceClass_ = std::make_unique<DeviceClass>();
    model_ = new DeviceTableModel(deviceClass_.get(), this);
    RetranslateUi();
    ui_->imageP2P->hide();
    connect(ui_->refreshButton, &QPushButton::clicked, this, &MainWindowController::Refresh);
    connect(ui_->rebootButton, &QPushButton::clicked, this, &MainWindowController::BatchReboot);
    connect(ui_->restoreButton, &QPushButton::clicked, this, &MainWindowController::BatchRestore);
    connect(ui_->networkButton, &QPushButton::clicked, this,
            &MainWindowController::BatchModifyNetworkInformation);
    connect(ui_->codecButton, &QPushButton::clicked, this, &MainWindowController::BatchSetVideoCodec);
    connect(ui_->tvSystemButton, &QPushButton::clicked, this, &MainWindowController::BatchSet5060HZ);
    connect(ui_->onvifButton, &QPushButton::clicked, this, &MainWindowController::BatchSetOnvif);
    connect(ui_->browseButton, &QPushButton::clicked, this, &MainWindowController::BrowerFilePath);
    connect(ui_->upgradeButton, &QPushButton::clicked, this, &MainWindowController::UpgradeFireware);
    // The desktop's quit keys (from any window of the application) close the main window as
    // its close button does.
    auto* quit = new QAction(this);
    quit->setShortcuts(QuitKeySequences());
    quit->setShortcutContext(Qt::ApplicationShortcut);
    connect(quit, &QAction::triggered, this, &QWidget::close);
    addAction(quit);
    // The same keys while a modal dialog or alert blocks the window's action.
    new QuitKeys([this] { close(); }, this);
}

// Runs twice: in the constructor, so that the buttons have texts at all, and in windowDidLoad once
// the table of the chosen language is installed. A new button with a text needs its line here to
// follow the language.
void MainWindowController::RetranslateUi() {
    ui_->refreshButton->setText(Loc("Refresh"));
    ui_->rebootButton->setText(Loc("BatchReboot"));
    ui_->restoreButton->setText(Loc("BatchRestore"));
    ui_->networkButton->setText(Loc("BatchModifyNetwork"));
    ui_->codecButton->setText(Loc("BatchSetVideoCodec"));
    ui_->tvSystemButton->setText(Loc("BatchSet5060HZ"));
    ui_->onvifButton->setText(Loc("BatchSetOnvif"));
    ui_->browseButton->setText(Loc("BrowerFilePath"));
    ui_->upgradeButton->setText(Loc("UpgradeFireware"));
}

MainWindowController::~MainWindowController() {
    // The thread uses this object's members, and destroying a std::thread that is still joinable
    // ends the process, so it is joined before anything else goes. After a normal close it is
    // already joined and this does nothing.
    StopReloginLoop();
    if (sdkStarted_ && !closed_) {
        // Destroyed without a close (tests): the SDK must not call into a freed controller.
        Sdk().SetMessageCallback(nullptr, this);
        Sdk().SetConfigCallback(nullptr, this);
        Sdk().SetSearchCallback(nullptr, nullptr);
        Sdk().SetStreamInfoCallback(nullptr, this);
    }
    LiveViewRelease();
}

QTableView* MainWindowController::tableview() const { return ui_->tableview; }
QLabel* MainWindowController::textDeviceCount() const { return ui_->textDeviceCount; }
QLineEdit* MainWindowController::browaddress() const { return ui_->browaddress; }
QLabel* MainWindowController::imageP2P() const { return ui_->imageP2P; }
QStringList MainWindowController::dataSouce() const { return model_ ? model_->Serials() : QStringList(); }

// ---------------------------------------------------------------------------------------------
// Start-up and shut-down

void MainWindowController::windowDidLoad() {
    // Language default from the user's first preferred language.
    const QString language = defaults::LanguageFromPreferred(defaults::PreferredLanguages());
    defaults::SetValue(defaults::kAppLanguage, language);
    const bool chinese = language == QLatin1String(strtable::kChinese);
    AppLog("%s", chinese ? "中文" : "英文");
    // Must precede RetranslateUi, since Loc supplies the texts that are set on the buttons there.
    strtable::InstallTranslations(language);
    RetranslateUi();
    raise();
    activateWindow();

    // Everything the callbacks read exists before they are registered.
    if (documents_.isEmpty()) documents_ = DocumentsFolder();
    // On failure the start ends here: no callback, search or login thread exists and sdkStarted_
    // stays false, which makes WindowClose and the destructor leave the SDK alone.
    if (Sdk().Init() != 0) {
        AppLog("NetSdk Init Failed!");
        if (hooks_.terminate) hooks_.terminate();
        return;
    }
    sdkStarted_ = true;
    Sdk().SetAutoReconnect(0, 1);
    Sdk().SetMessageCallback(&MainWindowController::OnSdkMessage, this);
    Sdk().SetConfigCallback(&MainWindowController::OnSdkConfigReply, this);
    Sdk().SetSearchCallback(&MainWindowController::OnSdkSearchResult, this);
    Sdk().SetStreamInfoCallback(&MainWindowController::OnSdkStreamInfo, this);

    QTableView* table = ui_->tableview;
    // Gives the view its selection model, so the currentRowChanged connection further down has to
    // come after it.
    table->setModel(model_);
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->horizontalHeader()->setSortIndicatorShown(false);
    table->horizontalHeader()->setSectionsClickable(true);
    // Row height follows the font: a text height of 16 pixels gives rows of 22.
    table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 6);
    connect(table, &QTableView::clicked, this, &MainWindowController::Action);
    connect(table, &QTableView::doubleClicked, this, &MainWindowController::doubleAction);
    connect(table->horizontalHeader(), &QHeaderView::sectionClicked, this,
            &MainWindowController::didClickTableColumn);
    connect(table, &QTableView::customContextMenuRequested, this, &MainWindowController::rightMouseUp);
    // The view's clicked signal comes for cells only; the filter catches clicks on the empty area
    // below the rows.
    table->viewport()->installEventFilter(this);
    // Widths follow the values after every redraw and new row; the status column takes the rest.
    columnFit_ =
        new ColumnFit(table, static_cast<int>(DeviceTableModel::ColumnIdentifiers().indexOf("Status")));
    connect(model_, &DeviceTableModel::redrawn, columnFit_, &ColumnFit::Fit);
    connect(model_, &QAbstractItemModel::modelReset, columnFit_, &ColumnFit::Fit);
    columnFit_->Fit();
    // Moving through the rows with the keyboard emits no click, so the QR code follows the current
    // row as well.
    connect(table->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) { shouldSelectRow(current.row()); });
    table->setFocus();
    stateFile_ = std::make_unique<WindowStateFile>(
        WindowStateFile::Sources{this, table, model_, textDeviceCount(), imageP2P()});
    if (stateFile_->enabled()) {
        connect(model_, &DeviceTableModel::redrawn, this, [this] { stateFile_->Write(); });
        connect(model_, &QAbstractItemModel::modelReset, this, [this] { stateFile_->Write(); });
    }

    // Comes after the table is set up and the callbacks are registered, because a result may add a
    // row and log its device in.
    if (hooks_.startSearch) hooks_.startSearch(this);
    searchRunning_.store(true);

    // Has to be true before the thread starts: ReloginLoop tests it first and would return at
    // once.
    mainThreadIsRunning_.store(true);
    StartReloginLoop();
    codecConfigView_ = nullptr;
    audioCaptureDlg_ = nullptr;
    audioEncodeDlg_ = nullptr;
}

void MainWindowController::closeEvent(QCloseEvent* event) {
    WindowClose();
    event->accept();
}

// Does its work once; a later close event finds closed_ set and returns. The flag also goes up
// before the slow steps, so that search results and a restart still waiting from Refresh are
// turned away meanwhile.
void MainWindowController::WindowClose() {
    if (closed_) return;
    closed_ = true;
    // The windows go at once: the re-login loop and the logouts below may take seconds.
    hide();
    LiveViewHide();
    // Pushes the hiding through to the window system now, since the blocking steps below keep the
    // event loop from running.
    QGuiApplication::sync();
    mainThreadIsRunning_.store(false);
    // Every live stream stops and the live-view window goes before the devices and the SDK.
    LiveViewRelease();
    // Joined before the search stops and the devices are removed, so no login pass can start on a
    // list that is being emptied.
    StopReloginLoop();
    if (sdkStarted_ && hooks_.stopSearch) hooks_.stopSearch();
    searchRunning_.store(false);
    std::vector<std::shared_ptr<DeviceBase>> dropped;
    if (model_) {
        // These copies keep the devices alive after RemoveAllDevice empties the dictionary;
        // without them there would be no queue left to wait on.
        dropped = deviceClass_->allDevices();
        RemoveAllDevice();
    }
    // The logouts run on the devices' queues; they end before the SDK is cleaned up and the
    // process exits (else a logout still running meets the SDK's objects being destroyed).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kQuitLogoutWaitMs);
    // One deadline covers all devices together. If the first takes 3000 ms, the others share the
    // remaining 2000 ms; once the 5000 ms are used up, each further device gets a wait of 0,
    // because a negative remainder is raised to zero.
    for (const auto& d : dropped) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        d->device_queue_t().WaitIdle(int(std::max<long long>(0, left.count())));
    }
    // Gives up these references while the SDK is still up, so a device whose last reference this
    // is does not outlive it.
    dropped.clear();
    if (sdkStarted_) Sdk().Cleanup();
    if (hooks_.terminate) hooks_.terminate();
}

void MainWindowController::StartReloginLoop() {
    // A second start while the thread exists does nothing; assigning over a joinable std::thread
    // would end the process.
    if (reloginThread_.joinable()) return;
    reloginThread_ = std::thread([this] { ReloginLoop(); });
}

// Stops the thread and waits for it, including a login pass already under way. May be called
// repeatedly or without a start, but not from the loop's own thread, which cannot join itself.
void MainWindowController::StopReloginLoop() {
    {
        // The flag changes under the lock the loop waits with. Otherwise it could change between
        // the loop's test and its sleep, the wake-up would be lost, and the join would last a
        // whole period longer.
        std::lock_guard<std::mutex> lock(reloginLock_);
        mainThreadIsRunning_.store(false);
    }
    reloginWake_.notify_all();
    if (reloginThread_.joinable()) reloginThread_.join();
}

void MainWindowController::ReloginLoop() {
    std::unique_lock<std::mutex> lock(reloginLock_);
    while (mainThreadIsRunning_.load()) {
        // A full period; quitting cuts the wait short so that shut-down need not wait for it.
        const bool quitting = reloginWake_.wait_for(lock, std::chrono::milliseconds(reloginPeriodMs_),
                                                    [this] { return !mainThreadIsRunning_.load(); });
        if (quitting) break;
        if (!searchRunning_.load()) continue;
        lock.unlock();
        // The redraw is posted to the GUI thread, as the SDK callbacks' are.
        if (deviceClass_ && deviceClass_->LoginAllDevice() && model_) model_->RequestRedraw();
        lock.lock();
    }
}

// ---------------------------------------------------------------------------------------------
// Rows

std::vector<int> MainWindowController::selectedRows() const {
    std::vector<int> rows;
    if (!model_ || !ui_->tableview->selectionModel()) return rows;
    const int count = model_->rowCount();
    // Qt gives the rows in the order of its selection ranges. Sorting and removing repeats makes
    // batch actions run from top to bottom: a selection reported as 4, 1, 4 becomes 1, 4.
    for (const QModelIndex& index : ui_->tableview->selectionModel()->selectedRows()) {
        if (index.row() >= 0 && index.row() < count) rows.push_back(index.row());
    }
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

QStringList MainWindowController::selectedSerials() const {
    QStringList serials;
    if (!model_) return serials;
    const QStringList rows = model_->Serials();
    for (int row : selectedRows()) {
        // The serials are a copy taken separately from the row count used in selectedRows, so the
        // bound is tested against the copy itself.
        if (row < rows.size()) serials.append(rows[row]);
    }
    return serials;
}

// Common start of the batch actions. With nothing selected it shows the alert and returns an empty
// list, so the callers' loops do nothing. A serial without a device in the dictionary is left out.
// The shared pointers keep the devices alive through the loop even if the list is emptied.
std::vector<std::shared_ptr<DeviceBase>> MainWindowController::SelectedDevices() {
    std::vector<std::shared_ptr<DeviceBase>> devices;
    const QStringList serials = selectedSerials();
    if (AlertWithoutSelection()) return devices;
    for (const QString& serial : serials) {
        if (auto device = deviceClass_->getDeviceBySn(serial)) devices.push_back(std::move(device));
    }
    return devices;
}

bool MainWindowController::SnIsExist(const QString& serial) const {
    return model_ && model_->Contains(serial);
}

void MainWindowController::UpdateDeviceCount() {
    listFullShown_ = deviceClass_->getDeviceCount() >= DeviceClass::kMaxDevices;
    ui_->textDeviceCount->setText(DeviceCountText(model_->rowCount(), listFullShown_));
}

void MainWindowController::RemoveAllDevice() {
    model_->Clear();
    deviceClass_->ClearDevice();
    // The label is otherwise left as it was until the next new device; "full" would be false now.
    if (listFullShown_) UpdateDeviceCount();
}

// Takes one search result; GUI thread, since it adds rows and sets a label. A known serial updates
// its device and asks for a redraw if something changed. A new one passes through creation,
// insertion, login and a new row, in that order. Entries that arrive after closing or carry an
// empty serial are dropped.
void MainWindowController::getSearchReslut(const IPC_ENTRY_QE* entry, const QString& sender) {
    if (!entry || closed_ || !model_) return;
    // One byte longer than the field and zeroed, so a serial that fills the whole field still ends
    // in a zero.
    char sn[sizeof entry->ipc_sn + 1] = {};
    std::memcpy(sn, entry->ipc_sn, sizeof entry->ipc_sn);
    const QString serial = QString::fromUtf8(sn);
    if (serial.isEmpty()) return;
    if (auto known = deviceClass_->getDeviceBySn(serial)) {
        if (deviceClass_->ModifyDevcieInfo(known, entry, sender)) model_->RequestRedraw();
        return;
    }
    auto device = DeviceBase::initWithDevcieInfo(entry, sender);
    if (!device) return;
    // The device enters the dictionary before its row is added, because the row's cells find it
    // there by serial. A refused device gets neither a login nor a row.
    if (!deviceClass_->InsertDeviceToDic(device)) return;  // the list is full
    AppLog("Device:%s is Found", device->devIP().toUtf8().constData());
    device->Login();
    model_->AppendSerial(serial);
    UpdateDeviceCount();
    model_->RequestRedraw();
}

// ---------------------------------------------------------------------------------------------
// QR code and clicks

bool MainWindowController::shouldSelectRow(int row) {
    if (!model_) return true;
    auto device = deviceClass_->getDeviceBySn(model_->SerialAt(row));
    if (!device || !device->bOnline() || device->iViewStream() >= 0) return true;
    const QString p2p = device->devP2pID();
    if (p2p.isEmpty()) {
        ui_->imageP2P->hide();
        return true;
    }
    const QImage image = QrImageForBytes(p2p.toUtf8(), 150);
    if (image.isNull()) {
        ui_->imageP2P->hide();
        return true;
    }
    ui_->imageP2P->setPixmap(QPixmap::fromImage(image));
    ui_->imageP2P->show();
    // Showing the picture does not redraw the table, and the state file is otherwise written on
    // redraws and resets, so it is written here too.
    if (stateFile_) stateFile_->Write();
    return true;
}

void MainWindowController::Action(const QModelIndex& index) {
    if (!index.isValid() || index.row() < 0) {
        // An invalid index stands for a click beside the rows; eventFilter passes one on purpose.
        ui_->imageP2P->hide();
        return;
    }
    shouldSelectRow(index.row());
    if (auto device = deviceClass_->getDeviceBySn(model_->SerialAt(index.row()))) LiveViewFocus(device);
}

bool MainWindowController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui_->tableview->viewport() && event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton &&
            !ui_->tableview->indexAt(mouse->position().toPoint()).isValid())
            Action(QModelIndex());
    }
    // The event is observed, not consumed: the view still handles the release itself.
    return QMainWindow::eventFilter(watched, event);
}

void MainWindowController::doubleAction(const QModelIndex& index) {
    if (!index.isValid() || index.row() < 0) return;
    auto device = deviceClass_->getDeviceBySn(model_->SerialAt(index.row()));
    // A device that already shows a stream is not started a second time.
    if (!device || !device->bOnline() || device->iViewStream() >= 0) return;
    LiveViewPlay(device);
}

void MainWindowController::didClickTableColumn(int column) {
    QHeaderView* header = ui_->tableview->horizontalHeader();
    header->setSortIndicatorShown(true);
    header->setSortIndicator(column, Qt::AscendingOrder);
    model_->RequestRedraw();
}

void MainWindowController::rightMouseUp(const QPoint& pos) {
    const QModelIndex index = ui_->tableview->indexAt(pos);
    // Remembered for the menu actions, which take no argument and read the row through
    // RightRowOnlineDevice.
    rightRow_ = index.isValid() ? index.row() : -1;
    if (rightRow_ < 0) return;
    // Called directly because select() below changes the selection but not the current row, so
    // currentRowChanged does not fire.
    shouldSelectRow(rightRow_);
    // Reduces a multiple selection to the clicked row, so the highlight matches the row the menu
    // acts on.
    ui_->tableview->selectionModel()->select(index,
                                             QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QMenu* menu = CreateRowMenu();
    if (hooks_.popupMenu) hooks_.popupMenu(menu, ui_->tableview->viewport()->mapToGlobal(pos));
    delete menu;
}

// ---------------------------------------------------------------------------------------------
// Menus

namespace {

// The window is the parent, but the code that shows the menu deletes it afterwards; otherwise each
// popup would stay in memory until the window goes.
QMenu* NewContextMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->setTitle(QStringLiteral("Contextual Menu"));
    return menu;
}

}  // namespace

// The caller owns the returned menu, as with the other Create functions. The codec names are
// written as they are; the remaining labels come from the string table.
QMenu* MainWindowController::CreateVideoCodecMenu() {
    QMenu* menu = NewContextMenu(this);
    QMenu* codecs = menu->addMenu(Loc("MenuItem1"));
    codecs->setTitle(Loc("MenuItem1"));
    codecs->addAction(QStringLiteral("H264"), this, &MainWindowController::SetH264);
    codecs->addAction(QStringLiteral("H265"), this, &MainWindowController::SetH265);
    menu->addAction(Loc("MenuItem2"), this, &MainWindowController::SetVideoCapture);
    menu->addAction(Loc("MenuItem3"), this, &MainWindowController::SetAudioCapture);
    menu->addAction(Loc("MenuItem4"), this, &MainWindowController::SetAudioEncode);
    return menu;
}

QMenu* MainWindowController::Create5060HzMenu() {
    QMenu* menu = NewContextMenu(this);
    menu->addAction(Loc("50HZ"), this, &MainWindowController::Set50Hz);
    menu->addAction(Loc("60HZ"), this, &MainWindowController::Set60Hz);
    return menu;
}

QMenu* MainWindowController::CreateOnvifMenu() {
    QMenu* menu = NewContextMenu(this);
    menu->addAction(Loc("Enable"), this, &MainWindowController::SetEnableOnvif);
    menu->addAction(Loc("Disable"), this, &MainWindowController::SetDisableOnvif);
    return menu;
}

QMenu* MainWindowController::CreateRowMenu() {
    QMenu* menu = NewContextMenu(this);
    menu->addAction(Loc("Goto Web"), this, &MainWindowController::OpenWEB);
    menu->addAction(Loc("FrontSnapShot"), this, &MainWindowController::Snapshot);
    menu->addAction(Loc("OpenImageFile"), this, &MainWindowController::OpenSnapDir);
    return menu;
}

// Shows a button's menu at the pointer and frees it. The chosen action has already run by then,
// since the popup hook returns after the menu closes.
void MainWindowController::RunPopup(QMenu* menu) {
    if (hooks_.popupMenu) hooks_.popupMenu(menu, QCursor::pos());
    delete menu;
}

void MainWindowController::BatchSetVideoCodec() { RunPopup(CreateVideoCodecMenu()); }
void MainWindowController::BatchSet5060HZ() { RunPopup(Create5060HzMenu()); }
void MainWindowController::BatchSetOnvif() { RunPopup(CreateOnvifMenu()); }

// ---------------------------------------------------------------------------------------------
// Batch actions

void MainWindowController::Refresh() {
    if (hooks_.stopSearch) hooks_.stopSearch();
    // Keeps the login thread from making passes until the search runs again.
    searchRunning_.store(false);
    RemoveAllDevice();
    // The window is the timer's context, so the restart is dropped if the window is destroyed
    // first; closed_ covers a window that was closed within the second but still exists.
    QTimer::singleShot(kRestartSearchDelayMs, this, [this] {
        if (closed_) return;
        if (hooks_.startSearch) hooks_.startSearch(this);
        searchRunning_.store(true);
    });
}

void MainWindowController::BatchReboot() {
    // The reboot's status is set later on the device's queue, which then posts its own redraw;
    // the table may be gone by the time that runs.
    const QPointer<DeviceTableModel> model(model_);
    for (const auto& device : SelectedDevices()) {
        device->Reboot([model] {
            mainq::Post([model] {
                if (model) model->RequestRedraw();
            });
        });
        model_->RequestRedraw();
    }
}

void MainWindowController::BatchRestore() {
    for (const auto& device : SelectedDevices()) {
        device->Restore();
        model_->RequestRedraw();
    }
}

// First half of a batch setting: asks each selected online device for the section and notes the
// wanted value under the section's code. ApplyPendingSetting picks it up when the reply arrives,
// changes the section and sends it back. Nothing is written to a device here, and a request that
// fails leaves no wish behind.
void MainWindowController::ArmPendingSetting(int getCode, const QVariant& wanted) {
    for (const auto& device : SelectedDevices()) {
        const int64_t handle = device->lUserID();
        if (handle <= 0 || !device->bOnline()) continue;
        if (Sdk().GetConfig(handle, getCode) == 0) device->setPendingSetting(getCode, wanted);
    }
}

void MainWindowController::SetH264() {
    ArmPendingSetting(NETSDK_CFG_GET_VIDEO_ENCODE, QStringLiteral("H264"));
}
void MainWindowController::SetH265() {
    ArmPendingSetting(NETSDK_CFG_GET_VIDEO_ENCODE, QStringLiteral("H265"));
}

void MainWindowController::Set50Hz() {
    // The wanted value is 1 for 50 Hz and 0 for 60 Hz. The choice belongs to the video capture
    // section, while the codec is part of the video encode section.
    ArmPendingSetting(NETSDK_CFG_GET_VIDEO_CAPTURE, 1);
    model_->RequestRedraw();
}
void MainWindowController::Set60Hz() { ArmPendingSetting(NETSDK_CFG_GET_VIDEO_CAPTURE, 0); }

// The ONVIF switch is part of the LAN section: 1 enables it and 0 disables it.
void MainWindowController::SetEnableOnvif() { ArmPendingSetting(NETSDK_CFG_GET_LAN, 1); }
void MainWindowController::SetDisableOnvif() { ArmPendingSetting(NETSDK_CFG_GET_LAN, 0); }

// True means that nothing is selected and the caller should stop. The default alert is modal, so
// this returns after the user has dismissed it.
bool MainWindowController::AlertWithoutSelection() {
    if (!selectedSerials().isEmpty()) return false;
    if (hooks_.alert) hooks_.alert(Loc("Please Selected Device！"));
    return true;
}

// ---------------------------------------------------------------------------------------------
// Row menu

std::shared_ptr<DeviceBase> MainWindowController::RightRowOnlineDevice() {
    if (rightRow_ < 0 || !model_) return nullptr;
    auto device = deviceClass_->getDeviceBySn(model_->SerialAt(rightRow_));
    if (!device || !device->bOnline()) return nullptr;
    return device;
}

void MainWindowController::OpenWEB() {
    auto device = RightRowOnlineDevice();
    if (!device) return;
    const QUrl url = WebPageUrl(device->devIP());
    if (url.isValid() && hooks_.openUrl) hooks_.openUrl(url);
}

void MainWindowController::Snapshot() {
    auto device = RightRowOnlineDevice();
    if (!device) return;
    static const char kBody[] = "<REQUEST_PARAM stream=\"0\" Quality=\"100\"/>\n";
    // The length leaves out the terminating zero of the text. Acceptance only marks the device as
    // snapping; the picture is fetched later, when the alarm announcing the file arrives.
    // HandleMessage ignores that alarm for a device without the mark and clears the mark on use.
    if (Sdk().SystemControl(device->lUserID(), NETSDK_CTRL_SNAPSHOT, static_cast<int>(sizeof kBody - 1),
                            kBody) == 0)
        device->setIsSnapping(true);
}

void MainWindowController::OpenSnapDir() {
    auto device = RightRowOnlineDevice();
    if (!device) return;
    const QString folder = SnapshotFolder(documents_, device->devIP());
    // The folder is created when the first picture is downloaded, so before that there is nothing
    // to open.
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) return;
    if (hooks_.openUrl) hooks_.openUrl(QUrl::fromLocalFile(folder + QLatin1Char('/')));
}

// ---------------------------------------------------------------------------------------------
// Firmware upgrade

void MainWindowController::BrowerFilePath() {
    if (!hooks_.chooseFirmwareFile) return;
    const QString path = hooks_.chooseFirmwareFile();
    if (!path.isEmpty()) ui_->browaddress->setText(path);
}

void MainWindowController::UpgradeFireware() {
    const QString path = ui_->browaddress->text();
    // Tested before the selection, so an empty path ends quietly without the alert about missing
    // devices.
    if (path.isEmpty()) return;
    for (const auto& device : SelectedDevices()) {
        UpgradeDevice(device, path);
        model_->RequestRedraw();
    }
}

int MainWindowController::UpgradeDevice(const std::shared_ptr<DeviceBase>& device, const QString& path) {
    if (!device) return -1;
    // An upload that would eat into the descriptor reserve is not started.
    if (!fdbudget::Allows(fdbudget::kPerTransfer)) {
        device->setStatus(Loc("UpgradeHeldBack"));
        return -1;
    }
    if (Sdk().UpgradeDevice(device->lUserID(), path.toUtf8().constData()) != 0) {
        device->setStatus(Loc("UpgradeFailed"));
        return -1;
    }
    device->setUpgradeStatus(1);
    device->setStatus(Loc("Upgreadeing"));
    return 0;
}
