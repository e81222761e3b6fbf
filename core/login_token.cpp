/*
 * Makes and checks login tokens around one shared separator, which is kept behind a mutex and
 * handed out as a copy. Without it both directions stop with -1. MakeLoginToken joins user,
 * separator and random text and enciphers the result under a key taken from the password's digest.
 * VerifyLoginToken is given that key directly, deciphers the token and compares its start with the
 * same joined text, so both sides need the same random text and separator.
 */
#include "core/login_token.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "core/codec.h"
#include "core/des.h"
#include "core/sha1.h"

namespace {

constexpr const char* kSeparatorVariable = "NETSDK_LOGIN_TOKEN_SEPARATOR";

std::mutex g_separatorMutex;
std::string g_separator;  // empty = not set
bool g_environmentRead = false;

bool ValidSeparator(const char* text) {
    if (text == nullptr || std::strlen(text) != NETSDK_TOKEN_SEPARATOR_LENGTH) return false;
    for (const char* p = text; *p; ++p) {
        // Bytes of 0x80 and above fail whether char is signed (negative, so below 0x20) or
        // unsigned (above 0x7E).
        if (*p < 0x20 || *p > 0x7E) return false;
    }
    return true;
}

std::string Separator() {
    std::lock_guard<std::mutex> l(g_separatorMutex);
    if (!g_environmentRead) {
        // Set before the text is checked, so the variable is looked up once even when it is absent
        // or unusable.
        g_environmentRead = true;
        const char* env = std::getenv(kSeparatorVariable);
        if (g_separator.empty() && ValidSeparator(env)) g_separator = env;
    }
    return g_separator;
}

void Wipe(void* p, size_t n) {
    // Writing through volatile keeps the compiler from dropping the stores to memory that is not
    // read again.
    volatile unsigned char* b = static_cast<volatile unsigned char*>(p);
    while (n--) *b++ = 0;
}

}  // namespace

int SetLoginTokenSeparator(const char* separator) {
    std::lock_guard<std::mutex> l(g_separatorMutex);
    g_environmentRead = true;  // an explicit setting wins over the environment
    if (separator == nullptr) {
        // The flag above is already set, so a cleared setting stays empty and is not refilled from
        // the environment.
        g_separator.clear();
        return 0;
    }
    if (!ValidSeparator(separator)) return -1;
    g_separator = separator;
    return 0;
}

bool LoginTokenAvailable() { return !Separator().empty(); }

int MakeLoginToken(const std::string& user, const std::string& password, const std::string& random,
                   uint8_t** token) {
    if (token == nullptr) return -1;
    *token = nullptr;
    const std::string separator = Separator();
    if (separator.empty()) return -1;
    const std::string plain = user + separator + random;
    // This limit keeps the copy and its padding inside work: 255 bytes round up to 256, the size
    // of the array.
    if (plain.size() > NETSDK_TOKEN_MAX_PLAIN) return -1;

    // The zero fill supplies the padding. A 5-letter user, the 10-character separator and 8 random
    // digits make 23 bytes, enciphered as 24 with one zero at the end.
    uint8_t work[NETSDK_TOKEN_MAX_PLAIN + 1] = {};
    std::memcpy(work, plain.data(), plain.size());
    uint8_t digest[20];
    Sha1Digest(reinterpret_cast<const uint8_t*>(password.data()), unsigned(password.size()), digest);
    NETSDK_DES_SCHEDULE schedule;
    DesSetKey(digest, &schedule);
    uint8_t* cipher = nullptr;
    unsigned cipherLength = 0;
    int rc =
        DesEncryptEcb(work, RoundUpMultiple(unsigned(plain.size()), 8), &schedule, &cipher, &cipherLength);
    // The copies are cleared before rc is tested, so the failure path wipes them too.
    Wipe(work, sizeof work);
    Wipe(digest, sizeof digest);
    Wipe(&schedule, sizeof schedule);
    if (rc != 0 || cipher == nullptr) return -1;
    *token = cipher;
    return int(cipherLength);
}

std::string& MakeRandomData(std::string& out, int /*length*/) {
    uint8_t bytes[4] = {};
    size_t got = 0;
    while (got < sizeof bytes) {
        // A short read advances got and the loop asks for the rest; an interrupted call is simply
        // repeated.
        ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n > 0) {
            got += size_t(n);
        } else if (n < 0 && errno != EINTR) {
            break;
        }
    }
    if (got < sizeof bytes) {
        // getrandom is unavailable: read the kernel's pool through the device instead.
        if (FILE* f = std::fopen("/dev/urandom", "rb")) {
            got = std::fread(bytes, 1, sizeof bytes, f);
            std::fclose(f);
        }
    }
    char text[9];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x", bytes[0], bytes[1], bytes[2], bytes[3]);
    out.assign(text, 8);
    return out;
}

int VerifyLoginToken(const std::string& user, const std::string& random, const uint8_t key[8],
                     const uint8_t* token, int tokenLength) {
    // A negative length must be refused here, because the cast to unsigned below would make it
    // huge.
    if (key == nullptr || token == nullptr || tokenLength < 0) return -1;
    const std::string separator = Separator();
    if (separator.empty()) return -1;
    NETSDK_DES_SCHEDULE schedule;
    DesSetKey(key, &schedule);
    char* plain = nullptr;
    int rc = DesDecryptEcb(token, unsigned(tokenLength), &schedule, &plain);
    Wipe(&schedule, sizeof schedule);
    if (rc != 0 || plain == nullptr) return -1;
    const std::string expected = user + separator + random;
    // The whole expected text must be inside the token; a shorter token proves nothing.
    bool same =
        expected.size() <= size_t(tokenLength) && std::memcmp(plain, expected.data(), expected.size()) == 0;
    // Clearing has to come before free, while the buffer still belongs to this function.
    Wipe(plain, size_t(tokenLength));
    std::free(plain);
    return same ? 0 : -1;
}
