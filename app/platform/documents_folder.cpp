/*
 * Asks QStandardPaths anew on every call; the path is neither cached nor created here.
 */
#include "app/platform/documents_folder.h"

#include <QDir>
#include <QStandardPaths>

QString DocumentsFolder() {
    QString dir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return dir.isEmpty() ? QDir::homePath() : dir;
}
