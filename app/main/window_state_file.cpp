#include "app/main/window_state_file.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QWidget>

#include "app/main/device_table_model.h"

namespace {

// The widget's own origin is mapped to the screen, so children at different depths and the window
// share one coordinate system.
QJsonObject Rect(const QWidget* w) {
    const QPoint topLeft = w->mapToGlobal(QPoint(0, 0));
    return QJsonObject{{"x", topLeft.x()},
                       {"y", topLeft.y()},
                       {"w", w->width()},
                       {"h", w->height()},
                       {"visible", w->isVisible()}};
}

}  // namespace

WindowStateFile::WindowStateFile(const Sources& sources)
    : window_(sources), path_(qEnvironmentVariable("NETSDK_TOOL_STATE_FILE")) {}

void WindowStateFile::Write() {
    if (path_.isEmpty()) return;
    QJsonObject widgets;
    for (QWidget* w : window_.window->findChildren<QWidget*>()) {
        if (!w->objectName().isEmpty() &&
            (qobject_cast<QPushButton*>(w) || qobject_cast<QLabel*>(w) || qobject_cast<QLineEdit*>(w)))
            widgets.insert(w->objectName(), Rect(w));
    }
    widgets.insert(QStringLiteral("tableViewport"), Rect(window_.table->viewport()));
    widgets.insert(QStringLiteral("window"), Rect(window_.window));

    QJsonArray rows;
    DeviceTableModel* model = window_.model;
    const int count = model ? model->rowCount() : 0;
    const QStringList& ids = DeviceTableModel::ColumnIdentifiers();
    for (int r = 0; r < count; ++r) {
        QJsonObject row;
        for (int c = 0; c < ids.size(); ++c) row.insert(ids[c], model->data(model->index(r, c)).toString());
        const QString serial = row.value(QStringLiteral("SN")).toString();
        const QString status = row.value(QStringLiteral("Status")).toString();
        QStringList& seen = statuses_[serial];
        if (seen.isEmpty() || seen.last() != status) seen.append(status);
        row.insert(QStringLiteral("statusHistory"), QJsonArray::fromStringList(seen));
        rows.append(row);
    }
    QJsonObject root{{"time_ms", QDateTime::currentMSecsSinceEpoch()},
                     {"writes", ++writes_},
                     {"redraws", model ? model->redrawCount() : 0},
                     {"rows", rows},
                     {"deviceCount", window_.deviceCount->text()},
                     {"qrVisible", window_.qrCode->isVisible()},
                     {"rowHeight", count > 0 ? window_.table->rowHeight(0) : 0},
                     {"widgets", widgets}};
    const QString temp = path_ + QStringLiteral(".tmp");
    QFile file(temp);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
    file.write(QJsonDocument(root).toJson(QJsonDocument::Compact));
    file.close();
    QFile::remove(path_);
    QFile::rename(temp, path_);
}
