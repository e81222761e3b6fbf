// The device table: one row per serial number of the row list (in the order the devices were
// first found), one column per identifier; the cells read the devices of the device dictionary
// and never own them.
#pragma once

#include <QAbstractTableModel>
#include <QStringList>
#include <atomic>
#include <mutex>
#include <vector>

class DeviceBase;
class DeviceClass;

class DeviceTableModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    // The ten column identifiers, in table order.
    static const QStringList& ColumnIdentifiers();

    explicit DeviceTableModel(DeviceClass* devices, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The text a column identifier shows for a device (an empty text for an unknown identifier
    // or a missing device).
    static QString objectValueForTableColumn(const QString& identifier, const DeviceBase* device);

    // The status texts the device model writes as they are (Chinese); they are keys of the
    // string table as well, so that the status column shows them in the installed language.
    static const std::vector<const char*>& FixedStatusTexts();

    // The row list (serial numbers in row order), copied under its lock.
    QStringList Serials() const;
    // The serial of one row, or an empty text outside the rows.
    QString SerialAt(int row) const;
    bool Contains(const QString& serial) const;

    // GUI thread: appends a row / empties the table.
    void AppendSerial(const QString& serial);
    void Clear();

    // Any thread: asks for one redraw of every cell. Requests made while one is pending fold
    // into it, so a burst of device events costs one repaint.
    void RequestRedraw();

    // Redraws carried out so far (for the benchmark and tests).
    int redrawCount() const { return redraws_.load(); }

  signals:
    // After each carried-out redraw.
    void redrawn();

  private:
    void Redraw();

    DeviceClass* devices_;
    mutable std::mutex rowsLock_;  // guards rows_
    QStringList rows_;
    std::atomic<bool> redrawPending_{false};
    std::atomic<int> redraws_{0};
};
