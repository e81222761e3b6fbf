// A picture of the main window for the whole-application tests and the benchmark: when the
// environment names a file in NETSDK_TOOL_STATE_FILE, every table redraw rewrites it (through a
// temporary file and a rename) as JSON with the screen rectangles of the named widgets, the
// table's cells, every status text each serial has shown and the number of table redraws. Without the
// variable it does nothing.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

class MainWindowController;

class WindowStateFile {
  public:
    explicit WindowStateFile(MainWindowController* window);
    bool enabled() const { return !path_.isEmpty(); }
    // Rewrites the file from the window as it is now (GUI thread).
    void Write();

  private:
    MainWindowController* window_;
    QString path_;
    QHash<QString, QStringList> statuses_;  // serial -> distinct status texts in order seen
    int writes_ = 0;
};
