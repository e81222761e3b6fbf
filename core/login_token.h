// The login token: user name, separator and random text, DES-ECB enciphered under the first
// 8 bytes of SHA-1(password), sent as lower-case hex; and the random text that goes with it.
#pragma once

#include <cstdint>
#include <string>

// The separator is a setting shared with the devices (exactly 10 ASCII characters). It has no
// built-in value: it is read from the environment variable NETSDK_LOGIN_TOKEN_SEPARATOR on first
// use, or set with SetLoginTokenSeparator. Without it the token login is not available.
constexpr size_t NETSDK_TOKEN_SEPARATOR_LENGTH = 10;
// Largest token plain text (user name + separator + random text).
constexpr size_t NETSDK_TOKEN_MAX_PLAIN = 255;

// 0 stored; -1 not 10 printable ASCII characters (the setting is left as it was).
// A null text clears the setting.
int SetLoginTokenSeparator(const char* separator);
// Whether a separator is set (so the token login can be used).
bool LoginTokenAvailable();

// The token into *token (malloc, the caller frees); its length in bytes, or -1 when no
// separator is set, the plain text exceeds 255 characters or the cipher step fails.
int MakeLoginToken(const std::string& user, const std::string& password, const std::string& random,
                   uint8_t** token);

// Replaces out with 8 lower-case hex digits from the system's secure random source; the length
// argument is not used.
std::string& MakeRandomData(std::string& out, int length);

// 0 when token deciphers (under key) to a text beginning with user, separator and random;
// -1 otherwise (also when no separator is set).
int VerifyLoginToken(const std::string& user, const std::string& random, const uint8_t key[8],
                     const uint8_t* token, int tokenLength);
