// Text operations shared by the front end: emptiness, hex encoding and decoding, digests as hex
// text, the configuration message envelope, and validators for addresses, user names, passwords
// and phone numbers with a password strength grade. Regular expressions match the whole text.
#pragma once

#include <QString>
#include <QStringList>
#include <cstddef>
#include <optional>

namespace strutil {

// True for a null or empty text.
bool IsEmpty(const QString& text);

// Each of the n bytes as two lowercase hex digits; n <= 0 gives an empty text.
QString stringFromBytes(const void* bytes, int n);

// MD5 / SHA-1 of the text's UTF-8 bytes up to its first NUL, as 32 / 40 lowercase hex digits.
QString md5String(const QString& text);
QString sha1String(const QString& text);

// Decodes hex text (two digits a byte, a trailing odd digit ignored) and reads the bytes up to
// the first zero byte as UTF-8; no value when they are no valid UTF-8.
std::optional<QString> domHexString(const QString& hex);

// The text without control characters (C0, DEL and C1), for what the table and the QR code
// show of a device's reply.
QString ShownText(const QString& text);

// The length of the longest start of the UTF-8 bytes s[0, length) that is at most max bytes and
// does not end inside a character (a cut there would leave a broken character).
size_t Utf8CutLength(const char* s, size_t length, size_t max);

// The configuration envelope of a get, set or control message (msgType one of
// "SYSTEM_CONFIG_GET_MESSAGE", "SYSTEM_CONFIG_SET_MESSAGE", "SYSTEM_CONTROL_MESSAGE"); an empty
// text for any other type.
QString transformConfigXml(const QString& msgType, int code, long channel, const QString& body);

bool isValidIP(const QString& text);
bool isUserString(const QString& text);
bool isPassString(const QString& text);
bool isPhoneString(const QString& text);

// True when at least one text of the list occurs in the password.
bool judgeRange(const QStringList& texts, const QString& password);

// Password grade 0 (strong) to 4 from the character classes present and the length.
int analyzePassWorldWith(const QString& password);

}  // namespace strutil
