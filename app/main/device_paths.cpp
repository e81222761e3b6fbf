/*
 * Text that names a device or a remote file is checked or cut down here before it becomes part of
 * a path or URL. A refused text gives an empty QString or QUrl, so callers must test the result
 * before using it.
 */
#include "app/main/device_paths.h"

#include <QStringList>
#include <algorithm>

bool IsDottedIPv4(const QString& text) {
    // Empty parts are kept by the split, so "1..2.3" gives four parts and fails below on the empty
    // one.
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4) return false;
    for (const QString& part : parts) {
        // Three digits at most keep value within 999, so the sum cannot overflow.
        if (part.isEmpty() || part.size() > 3) return false;
        if (part.size() > 1 && part.front() == QLatin1Char('0')) return false;
        int value = 0;
        for (QChar c : part) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
            value = value * 10 + (c.unicode() - '0');
        }
        if (value > 255) return false;
    }
    return true;
}

QString SnapshotRoot(const QString& documents) { return documents + QStringLiteral("/Snapshot"); }

QString SnapshotFolder(const QString& documents, const QString& ip) {
    if (documents.isEmpty() || !IsDottedIPv4(ip)) return QString();
    return SnapshotRoot(documents) + QLatin1Char('/') + ip;
}

QString SnapshotBaseName(const QString& remoteName) {
    // Without a separator both searches give -1 and mid(0) keeps the whole name; "a/b\c.jpg" gives
    // "c.jpg".
    const qsizetype cut =
        std::max(remoteName.lastIndexOf(QLatin1Char('/')), remoteName.lastIndexOf(QLatin1Char('\\')));
    const QString base = remoteName.mid(cut + 1);
    if (base.isEmpty() || base == QLatin1String(".") || base == QLatin1String("..")) return QString();
    return base;
}

QUrl WebPageUrl(const QString& ip) {
    if (!IsDottedIPv4(ip)) return QUrl();
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(ip);
    return url;
}
