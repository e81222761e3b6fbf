#include "app/platform/string_utils.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QStringDecoder>
#include <cstdlib>

#include "app/platform/digests.h"

namespace strutil {
namespace {

// A regular expression that must match the whole text.
bool WholeMatch(const QRegularExpression& re, const QString& text) { return re.match(text).hasMatch(); }

QRegularExpression Anchored(const char* pattern) {
    return QRegularExpression(QRegularExpression::anchoredPattern(QString::fromLatin1(pattern)));
}

// The text's UTF-8 bytes up to its first NUL.
QByteArray Utf8UpToNul(const QString& text) {
    QByteArray bytes = text.toUtf8();
    int nul = bytes.indexOf('\0');
    if (nul >= 0) bytes.truncate(nul);
    return bytes;
}

QString Hex(const QByteArray& bytes) {
    return stringFromBytes(bytes.constData(), static_cast<int>(bytes.size()));
}

// Value of a hex digit, -1 for none.
int HexDigit(QChar c) {
    ushort u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    return -1;
}

// One pair read as a hexadecimal number the way strtoul reads it: leading blanks skipped, then
// as many hex digits as follow (so a pair whose second character is no digit counts by its
// first); no digit gives 0.
unsigned char PairValue(QChar a, QChar b) {
    QChar pair[2] = {a, b};
    int i = 0;
    while (i < 2 && (pair[i] == ' ' || pair[i] == '\t' || pair[i] == '\n' || pair[i] == '\r' ||
                     pair[i] == '\f' || pair[i] == '\v'))
        ++i;
    unsigned value = 0;
    for (; i < 2; ++i) {
        int d = HexDigit(pair[i]);
        if (d < 0) break;
        value = value * 16 + static_cast<unsigned>(d);
    }
    return static_cast<unsigned char>(value);
}

}  // namespace

QString ShownText(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (QChar c : text)
        if (c.category() != QChar::Other_Control) out.append(c);
    return out;
}

size_t Utf8CutLength(const char* s, size_t length, size_t max) {
    if (length <= max) return length;
    // Back over the continuation bytes (at most three) of the character the cut falls in.
    size_t n = max;
    for (int back = 0; n > 0 && back < 3 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80; ++back) --n;
    if ((static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) return max;  // no UTF-8: cut as it is
    return n;
}

bool IsEmpty(const QString& text) { return text.isEmpty(); }

QString stringFromBytes(const void* bytes, int n) {
    if (n <= 0 || !bytes) return QString("");
    static const char kDigits[] = "0123456789abcdef";
    const auto* p = static_cast<const unsigned char*>(bytes);
    QString out;
    out.reserve(n * 2);
    for (int i = 0; i < n; ++i) {
        out += QLatin1Char(kDigits[p[i] >> 4]);
        out += QLatin1Char(kDigits[p[i] & 0x0f]);
    }
    return out;
}

QString md5String(const QString& text) { return Hex(digest::Md5(Utf8UpToNul(text))); }

QString sha1String(const QString& text) { return Hex(digest::Sha1(Utf8UpToNul(text))); }

std::optional<QString> domHexString(const QString& hex) {
    const qsizetype len = hex.size();
    if (len <= 1) return QString("");
    QByteArray bytes;
    bytes.reserve(len / 2);
    for (qsizetype i = 0; i + 1 < len; i += 2) {
        unsigned char b = PairValue(hex[i], hex[i + 1]);
        if (b == 0) break;  // the text ends at the first zero byte
        bytes.append(static_cast<char>(b));
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString out = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
    return out;
}

QString transformConfigXml(const QString& msgType, int code, long channel, const QString& body) {
    if (IsEmpty(msgType)) return QString("");
    if (msgType != "SYSTEM_CONFIG_GET_MESSAGE" && msgType != "SYSTEM_CONFIG_SET_MESSAGE" &&
        msgType != "SYSTEM_CONTROL_MESSAGE")
        return QString("");
    return QString(
               "<?xml version=\"1.0\" encoding=\"GB2312\" ?>     <XML_ZELKOR>     <MESSAGE_HEADER     "
               "Msg_type=\"%1\"      Msg_code=\"%2\"     Msg_channel=\"%3\"     Msg_flag=\"0\"/>     "
               "<MESSAGE_BODY>%4</MESSAGE_BODY></XML_ZELKOR>")
        .arg(msgType, QString::number(code), QString::number(static_cast<qlonglong>(channel)), body);
}

bool isValidIP(const QString& text) {
    if (IsEmpty(text)) return false;
    const QStringList parts = text.split('.');
    if (parts.size() != 4) return false;
    for (const QString& part : parts) {
        // The leading decimal number after optional blanks and a sign, as the C library reads
        // it; taken as an unsigned 32-bit number, so a negative part is far above 255.
        const QByteArray bytes = part.toUtf8();
        long long v = std::strtoll(bytes.constData(), nullptr, 10);
        if (static_cast<uint32_t>(v) > 255u) return false;
    }
    return true;
}

bool isPhoneString(const QString& text) {
    static const QRegularExpression re = Anchored("^1[3-9]\\d{9}$");
    return WholeMatch(re, text);
}

bool isPassString(const QString& text) {
    static const QRegularExpression re = Anchored("^[0-9a-zA-Z_]{1,64}$");
    return WholeMatch(re, text);
}

bool isUserString(const QString& text) {
    if (isPhoneString(text)) return true;
    static const QRegularExpression re =
        Anchored("[A-Za-z\\d]+([-_.][A-Za-z\\d]+)*@([A-Za-z\\d]+[-.])+[A-Za-z\\d]{2,4}");
    return WholeMatch(re, text);
}

bool judgeRange(const QStringList& texts, const QString& password) {
    for (const QString& t : texts)
        if (password.contains(t)) return true;
    return false;
}

int analyzePassWorldWith(const QString& password) {
    static const QStringList classes[4] = {
        QString("abcdefghijklmnopqrstuvwxyz").split("", Qt::SkipEmptyParts),
        QString("0123456789").split("", Qt::SkipEmptyParts),
        QString("ABCDEFGHIJKLMNOPQRSTUVWXYZ").split("", Qt::SkipEmptyParts),
        QStringList{"_"},
    };
    int k = 0;
    for (const QStringList& c : classes) k += judgeRange(c, password) ? 1 : 0;
    const bool longEnough = password.size() >= 8;
    if (k == 0) return 4;
    if (k == 1) return longEnough ? 1 : 3;
    return longEnough ? 0 : 2;
}

}  // namespace strutil
