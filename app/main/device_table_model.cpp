/*
 * The model stores only serial numbers, one per row; a cell's value is fetched from the device
 * list when the view asks for it, so no device data is copied into the rows. rowsLock_ guards the
 * serial list and is held just for the access itself, not during Qt's insert and reset notices.
 * Changed device data reaches the view through RequestRedraw, which folds a burst of calls into
 * one queued Redraw.
 */
#include "app/main/device_table_model.h"

#include "app/main/time_format.h"
#include "app/model/device_base.h"
#include "app/model/device_class.h"
#include "app/platform/string_table.h"
#include "app/platform/string_utils.h"

// The order here is the column order. The same ids select the value in objectValueForTableColumn
// and are the keys the header titles are looked up by, so an id has to be changed in all these
// places together.
const QStringList& DeviceTableModel::ColumnIdentifiers() {
    static const QStringList ids = {
        QStringLiteral("SN"),        QStringLiteral("IPAddress"), QStringLiteral("Model"),
        QStringLiteral("Version"),   QStringLiteral("Status"),    QStringLiteral("MacAddress"),
        QStringLiteral("P2pid"),     QStringLiteral("Netmask"),   QStringLiteral("Runtimes"),
        QStringLiteral("P2pStatus"),
    };
    return ids;
}

const std::vector<const char*>& DeviceTableModel::FixedStatusTexts() {
    static const std::vector<const char*> texts = {devstatus::kOffline, devstatus::kOnline,
                                                   devstatus::kLoggedOut, devstatus::kRebooting};
    return texts;
}

DeviceTableModel::DeviceTableModel(DeviceClass* devices, QObject* parent)
    : QAbstractTableModel(parent), devices_(devices) {}

int DeviceTableModel::rowCount(const QModelIndex& parent) const {
    // A table's cells have no children, so a valid parent gets 0 rows; columnCount follows the
    // same rule.
    if (parent.isValid()) return 0;
    std::lock_guard<std::mutex> lock(rowsLock_);
    return static_cast<int>(rows_.size());
}

int DeviceTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(ColumnIdentifiers().size());
}

namespace {

// A fixed status text in the installed language; any other status was looked up when it was set.
QString ShownStatus(const QString& status) {
    // The QString forms are made once and in the order of FixedStatusTexts, so one index serves
    // both lists: a match at i is looked up under the original text at i.
    static const std::vector<QString> fixed = [] {
        std::vector<QString> texts;
        for (const char* text : DeviceTableModel::FixedStatusTexts())
            texts.push_back(QString::fromUtf8(text));
        return texts;
    }();
    for (size_t i = 0; i < fixed.size(); ++i)
        if (status == fixed[i]) return Loc(DeviceTableModel::FixedStatusTexts()[i]);
    return status;
}

}  // namespace

QString DeviceTableModel::objectValueForTableColumn(const QString& id, const DeviceBase* d) {
    if (!d) return QString();
    if (id == QLatin1String("IPAddress")) return strutil::ShownText(d->devIP());
    if (id == QLatin1String("Model")) return d->devModel();
    if (id == QLatin1String("SN")) return strutil::ShownText(d->devSn());
    if (id == QLatin1String("Version")) return d->devVersion();
    if (id == QLatin1String("Status")) return ShownStatus(d->status());
    if (id == QLatin1String("MacAddress")) return d->devMacAddress();
    if (id == QLatin1String("P2pid")) return d->devP2pID();
    if (id == QLatin1String("Runtimes")) return timeFormatted(d->devRuntime());
    // Any status other than 1 is shown as the second text.
    if (id == QLatin1String("P2pStatus")) return d->devP2pStatus() == 1 ? Loc("在线") : Loc("离线");
    if (id == QLatin1String("Netmask")) return strutil::ShownText(d->devNetmask());
    return QString();
}

QVariant DeviceTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || role != Qt::DisplayRole) return QVariant();
    const QStringList& ids = ColumnIdentifiers();
    if (index.column() < 0 || index.column() >= ids.size()) return QVariant();
    const QString serial = SerialAt(index.row());
    // SerialAt answers a row out of range with an empty serial, so such a row shows an empty text.
    if (serial.isEmpty() || !devices_) return QString();
    // The shared pointer keeps the device alive while its value is read, even if the list lets go
    // of it meanwhile. An unknown serial that yields null ends as an empty cell.
    std::shared_ptr<DeviceBase> device = devices_->getDeviceBySn(serial);
    return objectValueForTableColumn(ids[index.column()], device.get());
}

QVariant DeviceTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return QVariant();
    const QStringList& ids = ColumnIdentifiers();
    if (section < 0 || section >= ids.size()) return QVariant();
    return Loc(ids[section].toUtf8().constData());
}

QStringList DeviceTableModel::Serials() const {
    std::lock_guard<std::mutex> lock(rowsLock_);
    // The caller gets its own copy and can walk it without the lock while rows are added or
    // cleared.
    return rows_;
}

QString DeviceTableModel::SerialAt(int row) const {
    std::lock_guard<std::mutex> lock(rowsLock_);
    return row >= 0 && row < rows_.size() ? rows_[row] : QString();
}

bool DeviceTableModel::Contains(const QString& serial) const {
    std::lock_guard<std::mutex> lock(rowsLock_);
    return rows_.contains(serial);
}

void DeviceTableModel::AppendSerial(const QString& serial) {
    // The row number must be known before the insertion is announced, and it is read outside the
    // append's lock, so appends must not run at the same time as each other. The lock covers the
    // append alone: views call rowCount in answer to these notices, and it takes the same
    // non-recursive mutex, so holding it across them would deadlock. A serial already present is
    // added again; Contains tells beforehand.
    const int row = rowCount();
    beginInsertRows(QModelIndex(), row, row);
    {
        std::lock_guard<std::mutex> lock(rowsLock_);
        rows_.append(serial);
    }
    endInsertRows();
}

void DeviceTableModel::Clear() {
    beginResetModel();
    {
        std::lock_guard<std::mutex> lock(rowsLock_);
        rows_.clear();
    }
    endResetModel();
}

void DeviceTableModel::RequestRedraw() {
    // The exchange returns the old flag: the first caller sees false and queues a redraw, and
    // later callers leave here until Redraw clears it. Ten requests before the event loop runs
    // give one Redraw.
    if (redrawPending_.exchange(true)) return;
    // Queued even on the GUI thread, so that a burst of requests folds into one redraw; the
    // model as context drops the call when it is gone.
    QMetaObject::invokeMethod(
        this, [this] { Redraw(); }, Qt::QueuedConnection);
}

void DeviceTableModel::Redraw() {
    // Cleared before the view is told, so a request that arrives during the refresh queues another
    // redraw instead of being lost.
    redrawPending_.store(false);
    redraws_.fetch_add(1);
    const int rows = rowCount();
    // Without rows there is no valid cell range to report, but redrawn is still emitted for its
    // listeners.
    if (rows > 0) emit dataChanged(index(0, 0), index(rows - 1, columnCount() - 1), {Qt::DisplayRole});
    emit redrawn();
}
