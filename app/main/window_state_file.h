// A picture of the main window for the whole-application tests and the benchmark: when the
// environment names a file in NETSDK_TOOL_STATE_FILE, every table redraw rewrites it (through a
// temporary file and a rename) as JSON with the screen rectangles of the named widgets, the
// table's cells and its row height, every status text each serial has shown and the number of
// table redraws. Without the variable it does nothing.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

class DeviceTableModel;
class QLabel;
class QTableView;
class QWidget;

class WindowStateFile {
  public:
    // What the file shows of the window: the window itself (its named buttons, labels and
    // fields), the device table and its model, the device count and the QR code.
    struct Sources {
        QWidget* window;
        QTableView* table;
        DeviceTableModel* model;
        QLabel* deviceCount;
        QLabel* qrCode;
    };
    explicit WindowStateFile(const Sources& sources);
    bool enabled() const { return !path_.isEmpty(); }
    // Rewrites the file from the window as it is now (GUI thread).
    void Write();

  private:
    Sources window_;
    QString path_;
    QHash<QString, QStringList> statuses_;  // serial -> distinct status texts in order seen
    int writes_ = 0;
};
