// The texts of file transfers.
#include "link/transfer_texts.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "core/envelope.h"
#include "core/text.h"

namespace netsdk {

namespace {

// Formats the XML-like texts of file transfers: request bodies, result, failure and progress
// texts, and the documents of the link-mode transfer. Each builder fills a fixed template through
// Printf, with file names and messages passed through Esc first. The request bodies are fragments
// that TransferRequestMessage can wrap into a full message, while LinkChunkText and
// LinkStopDocument already carry their own header. Nothing is kept between calls, so the builders
// need no order among themselves.
std::string Printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string Printf(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    // The first vsnprintf uses up ap, so the second pass, which writes the text, needs its own
    // copy taken beforehand.
    va_list again;
    va_copy(again, ap);
    int n = std::vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    std::string out;
    // A formatting error (n below 0) or an empty result leaves out empty. For "abc" n is 3: the
    // string gets 3 characters and the limit passed is 4, so the closing zero lands on the
    // string's own terminator.
    if (n > 0) {
        out.resize(static_cast<size_t>(n));
        std::vsnprintf(out.data(), out.size() + 1, fmt, again);
    }
    va_end(again);
    return out;
}

// The result is a temporary that lives until the end of the calling statement, long enough for its
// c_str() to be read by Printf. A char pointer passed here becomes a std::string first, so it must
// not be null.
std::string Esc(const std::string& s) { return XmlEscape(s); }

}  // namespace

std::string UploadRequestBody(unsigned long fileType, const std::string& localPath, uint32_t size) {
    return Printf("<REQUEST_PARAM\nFileType=\"%ld\"\nFilePath= \"%s\"\nFileLength=\"%d\"\n/>",
                  static_cast<long>(fileType), Esc(localPath).c_str(), static_cast<int>(size));
}
// Unlike UploadRequestBody it gives no FileLength, so the caller needs no size at hand.
std::string UploadRepeatBody(unsigned long fileType, const std::string& localPath) {
    return Printf("<REQUEST_PARAM\nFileType = \"%ld\"\nFilePath= \"%s\"\n/>", static_cast<long>(fileType),
                  Esc(localPath).c_str());
}
// StartPos is fixed at 0, which asks for the file from its beginning; DownloadResumeBody is the
// variant for continuing.
std::string DownloadRequestBody(const std::string& remoteName) {
    return Printf("<REQUEST_PARAM\nFileName = \"%s\"\nStartPos=\"0\"\n/>", Esc(remoteName).c_str());
}
std::string DownloadRepeatBody(const std::string& remoteName) {
    return Printf("<REQUEST_PARAM\nFileName = \"%s\"\n/>", Esc(remoteName).c_str());
}
// %u covers the whole uint32_t range: a resume at 3000000000 is written as exactly that.
std::string DownloadResumeBody(const std::string& remoteName, uint32_t startPos) {
    return Printf("<REQUEST_PARAM\nFileName = \"%s\"\nStartPos=\"%u\"\n/>", Esc(remoteName).c_str(),
                  startPos);
}
// The finished message must fit the 10240-byte buffer along with its header. When BuildMessageXml
// reports failure with a negative value the result is an empty string, so a caller has to test for
// empty before sending.
std::string TransferRequestMessage(const char* code, const std::string& body, const std::string& sessionId) {
    constexpr int kTransferRequestBufferSize = 10240;
    std::vector<char> buffer(kTransferRequestBufferSize);
    int n = BuildMessageXml(buffer.data(), kTransferRequestBufferSize, "SYSTEM_CONTROL_MESSAGE", code, "0",
                            body.c_str(), sessionId.c_str());
    return n < 0 ? std::string() : std::string(buffer.data(), static_cast<size_t>(n));
}
std::string UploadResultText(unsigned long fileType, const std::string& localPath) {
    return Printf("<RESPONSE_PARAM\nFileType=\"%ld\"\nFileName=\"%s\"\n/>", static_cast<long>(fileType),
                  Esc(localPath).c_str());
}
std::string DownloadResultText(const std::string& remoteName, const std::string& localPath) {
    return Printf("<RESPONSE_PARAM\nRemoteFileName=\"%s\"\nLocalFileName=\"%s\"\n/>", Esc(remoteName).c_str(),
                  Esc(localPath).c_str());
}
// Carries the same two attributes as UploadResultText and no error attribute, so the text alone
// does not tell a receiver that the upload failed.
std::string UploadSocketFailureText(unsigned long fileType, const std::string& localPath) {
    return Printf("<RESPONSE_PARAM FileType=\"%ld\" FileName=\"%s\" />", static_cast<long>(fileType),
                  Esc(localPath).c_str());
}
std::string DownloadSocketFailureText(const std::string& remoteName, const std::string& localPath) {
    return Printf("<RESPONSE_PARAM  RemoteFileName=\"%s\" LocalFileName=\"%s\" />", Esc(remoteName).c_str(),
                  Esc(localPath).c_str());
}
// start holds the bytes moved so far: 4096 of 10000 gives start="4096" filesize="10000".
std::string TransferProgressText(uint32_t done, uint32_t size, const std::string& localPath,
                                 const std::string& remoteName) {
    return Printf(
        "<RESPONSE_PARAM start=\"%d\" filesize=\"%d\"  \nLocalFileName=\"%s\" "
        "RemoteFileName=\"%s\"   />",
        static_cast<int>(done), static_cast<int>(size), Esc(localPath).c_str(), Esc(remoteName).c_str());
}
std::string UploadOpenFailureText(unsigned long fileType, const std::string& localPath) {
    return Printf(
        "<RESPONSE_PARAM\nFileType=\"%ld\" errormsg=\"can not open input file\" "
        "\nFileName=\"%s\"\n/>",
        static_cast<long>(fileType), Esc(localPath).c_str());
}
// The reason stands in an attribute called error here, but in errormsg in UploadOpenFailureText; a
// reader of both must look for both names.
std::string DownloadCreateFailureText(const std::string& remoteName, const std::string& localPath) {
    return Printf(
        "<RESPONSE_PARAM\nRemoteFileName=\"%s\"\n error=\"create file error!\" \n "
        "\nLocalFileName=\"%s\"\n/>",
        Esc(remoteName).c_str(), Esc(localPath).c_str());
}
std::string LinkUploadResultText(unsigned long fileType, const std::string& localPath, int errorCode,
                                 const char* message) {
    // A null message drops the errormsg attribute altogether, while an empty one still writes
    // errormsg="". The test must come before Esc, which cannot take null.
    if (message == nullptr)
        return Printf(
            "<RESPONSE_PARAM\nFileType=\"%ld\"\nFileName=\"%s\"\nStartPos=\"0\"\n"
            "ErrorCode=\"%d\"  \n/>",
            static_cast<long>(fileType), Esc(localPath).c_str(), errorCode);
    return Printf(
        "<RESPONSE_PARAM\nFileType=\"%ld\"\nFileName=\"%s\"\nStartPos=\"0\"\n"
        "ErrorCode=\"%d\" errormsg=\"%s\"  \n/>",
        static_cast<long>(fileType), Esc(localPath).c_str(), errorCode, Esc(message).c_str());
}
std::string LinkDownloadResultText(const std::string& remoteName, const std::string& localPath, int errorCode,
                                   const char* message) {
    // Same rule as for uploads: null leaves errormsg out, and Esc is reached only with a real
    // text.
    if (message == nullptr)
        return Printf(
            "<RESPONSE_PARAM\nRemoteFileName=\"%s\"\nLocalFileName=\"%s\"\n"
            "StartPos=\"0\"\nErrorCode=\"%d\"\n/>",
            Esc(remoteName).c_str(), Esc(localPath).c_str(), errorCode);
    return Printf(
        "<RESPONSE_PARAM\nRemoteFileName=\"%s\"\nLocalFileName=\"%s\"\n"
        "StartPos=\"0\"\nErrorCode=\"%d\" errormsg=\"%s\"\n/>",
        Esc(remoteName).c_str(), Esc(localPath).c_str(), errorCode, Esc(message).c_str());
}
// The element is upload, not RESPONSE_PARAM, and the path goes into filename, so it cannot be read
// like the download progress text.
std::string LinkUploadProgressText(uint32_t done, uint32_t size, const std::string& localPath) {
    return Printf("<upload start=\"%d\" filesize=\"%d\" filename=\"%s\" />", static_cast<int>(done),
                  static_cast<int>(size), Esc(localPath).c_str());
}
std::string LinkDownloadProgressText(uint32_t done, uint32_t size, const std::string& localPath,
                                     const std::string& remoteName) {
    return Printf(
        "<RESPONSE_PARAM start=\"%d\" filesize=\"%d\" \nLocalFileName=\"%s\" "
        "RemoteFileName=\"%s\" />",
        static_cast<int>(done), static_cast<int>(size), Esc(localPath).c_str(), Esc(remoteName).c_str());
}
// The error code is fixed at -3, and the counts show how far the download got: 4096 of 10000 gives
// recv=4096,all=10000.
std::string LinkDownloadGiveUpText(const std::string& remoteName, const std::string& localPath, uint32_t done,
                                   uint32_t size) {
    return Printf(
        "<RESPONSE_PARAM\nRemoteFileName=\"%s\"\nLocalFileName=\"%s\" \n recv=%d,all=%d "
        "ErrorCode=\"-3\"\n/>",
        Esc(remoteName).c_str(), Esc(localPath).c_str(), static_cast<int>(done), static_cast<int>(size));
}
// StartPos is a literal 0, so the position that was actually received does not appear in the text.
std::string LinkDownloadBadStartText(const std::string& remoteName, const std::string& localPath) {
    return Printf(
        "<RESPONSE_PARAM\nRemoteFileName=\"%s\"\nLocalFileName=\"%s\"\nStartPos=\"0\"\n "
        "ErrorCode=\"-3\"\n/>",
        Esc(remoteName).c_str(), Esc(localPath).c_str());
}
// Only the describing text of an upload chunk; the sender adds the file bytes. A 1000-byte chunk
// at offset 4096 gives StartPos="4096" and DataLen="1000".
std::string LinkChunkText(uint32_t startPos, uint32_t dataLen) {
    return Printf(
        "<?xml version=\"1.0\" encoding=\"GB2312\" ?>\n<XML_ZELKOR>\n<MESSAGE_HEADER\n"
        "\tMsg_type=\"MEDIA_DATA_MESSAGE\" \n\tMsg_code=\"1\"\n\tMsg_flag=\"0\"\n/>\n"
        "<MESSAGE_BODY>\n<POS\nStartPos=\"%d\"\n DataLen=\"%d\"\n/>\n</MESSAGE_BODY>\n"
        "</XML_ZELKOR>\n",
        static_cast<int>(startPos), static_cast<int>(dataLen));
}
// The caller's code becomes Msg_code, while StartPos 0 and DataLen -1 are fixed. The text opens
// with the "\n\r\n" of a control document, but the four zero bytes that travel behind it are not
// part of the returned string.
std::string LinkStopDocument(const std::string& remoteName, int code) {
    return Printf(
        "\n\r\n<?xml version=\"1.0\" encoding=\"GB2312\" ?>\n<XML_ZELKOR>\n<MESSAGE_HEADER\n"
        "Msg_type=\"MEDIA_DATA_MESSAGE\"\nMsg_code=\"%d\"\nMsg_flag=\"0\"\n/>\n"
        "<MESSAGE_BODY>\n<POS\nStartPos=\"0\"\nDataLen=\"-1\"  Filename=\"%s\" \n/>\n"
        "</MESSAGE_BODY>\n</XML_ZELKOR>\n",
        code, Esc(remoteName).c_str());
}

}  // namespace netsdk
