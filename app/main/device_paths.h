// Places a device's address may name: its snapshot folder under Documents/Snapshot and its web
// page. Only a dotted IPv4 address is accepted, so a device (or a forged search reply) cannot
// steer a path out of the snapshot folder or a URL to another scheme or host.
#pragma once

#include <QString>
#include <QUrl>

// True for four decimal parts 0..255 separated by dots, nothing else ("010" is refused).
bool IsDottedIPv4(const QString& text);

// documents + "/Snapshot".
QString SnapshotRoot(const QString& documents);

// documents + "/Snapshot/" + ip, or an empty text when ip is not a dotted IPv4 address.
QString SnapshotFolder(const QString& documents, const QString& ip);

// The plain base name a downloaded remote file gets (the part after the last '/' or '\'), or an
// empty text when that part is empty, "." or "..".
QString SnapshotBaseName(const QString& remoteName);

// http://ip, or an invalid URL when ip is not a dotted IPv4 address.
QUrl WebPageUrl(const QString& ip);
