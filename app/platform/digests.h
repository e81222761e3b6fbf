// MD5 (RFC 1321) and SHA-1 (FIPS 180-4) digests of bytes.
#pragma once

#include <QByteArray>

namespace digest {

QByteArray Md5(const QByteArray& data);   // 16 bytes
QByteArray Sha1(const QByteArray& data);  // 20 bytes

}  // namespace digest
