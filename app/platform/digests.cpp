/*
 * Hashes a whole byte array in one call through QCryptographicHash and returns the raw digest
 * bytes, not hex text.
 */
#include "app/platform/digests.h"

#include <QCryptographicHash>

namespace digest {

QByteArray Md5(const QByteArray& data) { return QCryptographicHash::hash(data, QCryptographicHash::Md5); }

QByteArray Sha1(const QByteArray& data) { return QCryptographicHash::hash(data, QCryptographicHash::Sha1); }

}  // namespace digest
