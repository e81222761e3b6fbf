// The texts of file transfers: request bodies, the request envelope and event texts, each in
// one place.
#pragma once

#include <cstdint>
#include <string>

namespace netsdk {

// Texts of the transfer: request bodies and event texts, each in one place. Names are
// escaped for XML attribute values; a name without '&', '<', '>' or '"' goes out unchanged.
std::string UploadRequestBody(unsigned long fileType, const std::string& localPath, uint32_t size);
std::string UploadRepeatBody(unsigned long fileType, const std::string& localPath);
std::string DownloadRequestBody(const std::string& remoteName);
std::string DownloadRepeatBody(const std::string& remoteName);
std::string DownloadResumeBody(const std::string& remoteName, uint32_t startPos);
// A 1022/1023 request (SYSTEM_CONTROL_MESSAGE, flag "0") around one of the bodies above, in
// the envelope's buffer form built in a 10240-byte buffer as every transfer request is. ""
// when it does not fit (only an overlong session id of the device can make it so).
std::string TransferRequestMessage(const char* code, const std::string& body, const std::string& sessionId);
// Results of the file thread (events 14 to 17) and of a socket that could not be made.
std::string UploadResultText(unsigned long fileType, const std::string& localPath);
std::string DownloadResultText(const std::string& remoteName, const std::string& localPath);
std::string UploadSocketFailureText(unsigned long fileType, const std::string& localPath);
std::string DownloadSocketFailureText(const std::string& remoteName, const std::string& localPath);
// Progress of the file thread (events 54 and 55).
std::string TransferProgressText(uint32_t done, uint32_t size, const std::string& localPath,
                                 const std::string& remoteName);
// Texts of link-mode transfers.
std::string UploadOpenFailureText(unsigned long fileType, const std::string& localPath);
std::string DownloadCreateFailureText(const std::string& remoteName, const std::string& localPath);
std::string LinkUploadResultText(unsigned long fileType, const std::string& localPath, int errorCode,
                                 const char* message);  // message null: success
std::string LinkDownloadResultText(const std::string& remoteName, const std::string& localPath, int errorCode,
                                   const char* message);
std::string LinkUploadProgressText(uint32_t done, uint32_t size, const std::string& localPath);
std::string LinkDownloadProgressText(uint32_t done, uint32_t size, const std::string& localPath,
                                     const std::string& remoteName);
std::string LinkDownloadGiveUpText(const std::string& remoteName, const std::string& localPath, uint32_t done,
                                   uint32_t size);
std::string LinkDownloadBadStartText(const std::string& remoteName, const std::string& localPath);
// MEDIA_DATA_MESSAGE documents of link-mode transfers: the text of an upload chunk header
// (its data follow the text's zero and three more bytes) and a stop document.
std::string LinkChunkText(uint32_t startPos, uint32_t dataLen);
std::string LinkStopDocument(const std::string& remoteName, int code);

}  // namespace netsdk
