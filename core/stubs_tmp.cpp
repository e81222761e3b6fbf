// Placeholder definitions so dependants link while the real implementations land.
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/buffer_pool.h"
#include "core/codec.h"
#include "core/des.h"
#include "core/envelope.h"
#include "core/frame.h"
#include "core/login_token.h"
#include "core/sha1.h"
#include "core/thread_class.h"
#include "core/xml_reply.h"

uint64_t MonotonicMs() {
  // The starting point is fixed by the first call, before the second reading below, so the
  // difference cannot fall below zero. A clock at 12 s and 345000000 ns reads as 12345 ms before
  // the subtraction.
  static const uint64_t base = [] {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec) / 1000000;
  }();
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec) / 1000000 - base;
}

// Completes the nested type the class declares. It is empty because the named-lock calls below
// create no entries.
struct CThreadClass::NamedMutex {};
// The mutex is set up although no thread starts, because subclasses may lock it for their own
// state. The destructor releases both objects.
CThreadClass::CThreadClass() { pthread_mutex_init(&m_mutex, nullptr); pthread_attr_init(&m_attr); }
CThreadClass::~CThreadClass() { pthread_mutex_destroy(&m_mutex); pthread_attr_destroy(&m_attr); }
int CThreadClass::SetName(const char*) { return 0; }
// The result for a thread that could not be created, so Run is not entered through Start. The
// constant running and exited flags below agree with that.
int CThreadClass::Start() { return -2; }
int CThreadClass::ThreadBody() { return Run(); }
bool CThreadClass::IsRunning() const { return false; }
bool CThreadClass::IsExited() const { return true; }
void CThreadClass::SignalStop() {}
// Returns at once even for a negative timeout, as there is no run to wait for.
int CThreadClass::Stop(int) { return 0; }
int CThreadClass::Run() { return -1; }
// Reports that the full time did not pass, without sleeping, so a loop paced by this call gets no
// delay from it.
int CThreadClass::SleepWhileRunning(int, int) { return 0; }
// The three signal calls agree with each other: the thread is not running, nobody waits, and the
// value is idle.
int CThreadClass::WaitSignal(int) { return -1; }
int CThreadClass::Signal() { return 1; }
int CThreadClass::GetSignal() { return 0; }
void* CThreadClass::TheThread(void*) { return nullptr; }
// The six named-lock calls keep no state and do not block; 0 is the result the class gives for all
// of them.
int CThreadClass::Lock(const char*) { return 0; }
int CThreadClass::Unlock(const char*) { return 0; }
int CThreadClass::RemoveLock(const char*) { return 0; }
int CThreadClass::LockId(long) { return 0; }
int CThreadClass::UnlockId(long) { return 0; }
int CThreadClass::RemoveLockId(long) { return 0; }

// out must not be null. It is cleared before the failure is returned, so the caller holds no stray
// pointer.
int CreateMutex(pthread_mutex_t** out) { *out = nullptr; return -1; }
void DestroyMutex(pthread_mutex_t** m) { if (m) *m = nullptr; }
ScopedLockHolder::~ScopedLockHolder() {}
// Takes no lock and leaves the holder untouched, which is why the destructor and ScopedUnlock have
// nothing to release.
int ScopedLock(ScopedLockHolder*, pthread_mutex_t*) { return 0; }
int ScopedLock(ScopedLockHolder*, pthread_mutex_t**) { return 0; }
void ScopedUnlock(ScopedLockHolder*) {}
CBufferPool::CBufferPool() { pthread_mutex_init(&m_mutex, nullptr); }
CBufferPool::~CBufferPool() { pthread_mutex_destroy(&m_mutex); }
// Both getters give null, so callers must handle having no buffer. Count and BufferSize report 0
// to match.
char* CBufferPool::Get(int) { return nullptr; }
char* CBufferPool::GetFirst(int) { return nullptr; }
// The pointer is neither stored nor freed, so the memory stays with the caller.
int CBufferPool::Put(void*) { return 0; }
int CBufferPool::Clear() { return 0; }
void CBufferPool::Destroy() {}
size_t CBufferPool::Count() { return 0; }
int CBufferPool::BufferSize(const void*) { return 0; }
// A non-null out needs room for one byte, as it receives the terminator whatever size is passed.
int StripWhitespace(char* out, size_t, const char*) { if (out) *out = 0; return 0; }
std::string StripWhitespace(std::string_view) { return {}; }

int WaitSocket(int, int, uint64_t, int, const CThreadClass*) { return NETSDK_ERR_SELECT; }
int SendFrame(int, const void*, int, int, const CThreadClass*) { return NETSDK_ERR_SELECT; }
// out is cleared before the error returns, so a caller that frees it on every path passes null to
// free.
int RecvFrame(int, char** out, int, const CThreadClass*) { *out = nullptr; return NETSDK_ERR_SELECT; }

int BuildMessageXml(char*, int, const char*, const char*, const char*, const char*, const char*) { return -1; }
// Unlike the buffer builders, which return -1 and leave the buffer alone, the two string builders
// return 0 and empty out, so text from an earlier call does not remain.
int BuildMessageString(std::string& out, const char*, const char*, const char*, const char*, const char*) { out.clear(); return 0; }
int BuildMessageStringCode(std::string& out, const char*, int, const char*, const char*, const char*) { out.clear(); return 0; }
int BuildAudioDataMessage(char*, int, const void*, int) { return -1; }

// The parsers fail without writing their outputs, so callers must test the result before reading
// any of them.
int ParseMessageHeader(char*, size_t, char*, size_t, char*, size_t, char*, size_t) { return -1; }
int ParseIpcsStat(const char*, char*, size_t) { return -1; }
int ParseAuthSessionId(const char*, std::string&) { return -1; }
int ParseAuthMaxChannels(const char*, char*, size_t) { return -1; }
int ParseAlarmReport(const char*, ALARM_REPORT_RECORD**) { return -1; }
int ParseTalkStartResponse(const char*, int*, int*, int*, int*, int*, int*) { return -1; }
int ParseTransferPort(const char*, uint16_t*, int*, uint64_t*) { return -1; }
int ExtractMessageBody(const char*, char**) { return -1; }
int ParseTransferPos(const char*, uint64_t*, int*, uint64_t) { return -1; }
int ParseTransParam(const char*, TRANS_STREAM_PARAM*) { return -1; }
int ParseDeviceTime(const char*, int*, int*, int*, int*, int*, int*, int*) { return -1; }

int SetLoginTokenSeparator(const char*) { return -1; }
// Agrees with the setter above, which refuses every separator, so callers that ask first skip the
// token login.
bool LoginTokenAvailable() { return false; }
int MakeLoginToken(const std::string&, const std::string&, const std::string&, uint8_t** t) { *t = nullptr; return -1; }
// Keeps the promised length of 8 hex digits, but the text is the same on each call.
std::string& MakeRandomData(std::string& out, int) { out = "00000000"; return out; }
int VerifyLoginToken(const std::string&, const std::string&, const uint8_t*, const uint8_t*, int) { return -1; }

void Sha1Init(SHA1_CONTEXT* c) { std::memset(c, 0, sizeof *c); }
void Sha1Update(SHA1_CONTEXT*, const uint8_t*, unsigned) {}
// Fills all 20 bytes, so the caller reads defined values; the digest does not depend on the data
// passed to Sha1Update.
void Sha1Final(uint8_t d[20], SHA1_CONTEXT*) { std::memset(d, 0, 20); }
void Sha1Transform(uint32_t*, const uint8_t*) {}
void Sha1Digest(const uint8_t*, unsigned, uint8_t d[20]) { std::memset(d, 0, 20); }
void DesSetKey(const uint8_t*, NETSDK_DES_SCHEDULE* s) { std::memset(s, 0, sizeof *s); }
void DesKeySchedule(const uint8_t*, NETSDK_DES_SCHEDULE* s) { std::memset(s, 0, sizeof *s); }
// Writes one whole 8-byte DES block of zeros, whatever the input and schedule are.
void DesEncryptBlock(const uint8_t*, uint8_t* o, const NETSDK_DES_SCHEDULE*) { std::memset(o, 0, 8); }
void DesDecryptBlock(const uint8_t*, uint8_t* o, const NETSDK_DES_SCHEDULE*) { std::memset(o, 0, 8); }
void DesRounds(uint32_t*, uint32_t*, const NETSDK_DES_SCHEDULE*, int) {}
// Both outputs are set before -1 is returned, so MakeLoginToken's checks on rc and cipher would
// each take the failure path.
int DesEncryptEcb(const uint8_t*, unsigned long, const NETSDK_DES_SCHEDULE*, uint8_t** o, unsigned* l) { *o = nullptr; *l = 0; return -1; }
int DesDecryptEcb(const uint8_t*, unsigned, const NETSDK_DES_SCHEDULE*, char** o) { *o = nullptr; return -1; }
int HexDigitValue(int) { return 0; }
int HexToBytes(const char*, unsigned, uint8_t*, unsigned) { return -1; }
int HexToBytesCopy(const char*, unsigned, uint8_t*, unsigned) { return -1; }
// The size is tested first, because even the empty text needs one byte for its terminator.
int BytesToHex(const uint8_t*, unsigned, char* o, unsigned n) { if (!n) return -1; *o = 0; return 0; }
// The value comes back without rounding: 23 with a multiple of 8 stays 23.
unsigned RoundUpMultiple(unsigned a, unsigned) { return a; }
int Base64Encode(const uint8_t*, char*, int, int) { return -1; }
int Base64Decode(const char*, char*, int, int) { return -1; }
int Base64DecodedLength(int) { return 0; }
int Base64Length(int, int) { return 0; }
