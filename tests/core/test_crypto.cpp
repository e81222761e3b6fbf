// SHA-1, DES, hex, base64 and the login token, checked against OpenSSL and published vectors.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/codec.h"
#include "core/des.h"
#include "core/login_token.h"
#include "core/sha1.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Checks the SDK's own SHA-1, DES, hex, base64 and login token code against fixed vectors and
// against OpenSSL as an independent implementation. Small helpers convert hex, draw repeatable
// random input and wrap the OpenSSL calls, so that a test can run the same bytes through both
// sides. The token tests build on the rest: a token is the user name, separator and random text,
// zero-padded and DES-encrypted under the start of the password's SHA-1 digest. The separator is
// state shared by the whole process, so each token test that depends on it sets or clears it
// first.
Bytes FromHex(const std::string& hex) {
    Bytes out(hex.size() / 2);
    HexToBytes(hex.data(), unsigned(hex.size()), out.data(), unsigned(out.size()));
    return out;
}

// BytesToHex needs room for a terminator as well, so the string starts one character longer and is
// cut back afterwards.
std::string ToHex(const uint8_t* p, size_t n) {
    std::string out(2 * n + 1, '\0');
    BytesToHex(p, unsigned(n), out.data(), unsigned(out.size()));
    out.resize(2 * n);
    return out;
}

// The caller owns the generator and seeds it with a constant, so a failing input comes back on the
// next run.
Bytes RandomBytes(std::mt19937& rng, size_t n) {
    Bytes b(n);
    for (auto& x : b) x = uint8_t(rng());
    return b;
}

// ---- OpenSSL oracles ----
Bytes OsslSha1(const uint8_t* p, size_t n) {
    Bytes d(20);
    unsigned len = 0;
    EXPECT_EQ(EVP_Digest(p, n, d.data(), &len, EVP_sha1(), nullptr), 1);
    return d;
}

Bytes OsslDesEcb(const uint8_t key[8], const Bytes& in, bool encrypt) {
    // OpenSSL 3 keeps single DES in its legacy provider. Loading a provider explicitly turns off
    // the automatic loading of the default one, so that one is loaded by hand too. The statics
    // make this happen once per process.
    static OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    static OSSL_PROVIDER* deflt = OSSL_PROVIDER_load(nullptr, "default");
    EXPECT_NE(legacy, nullptr);
    EXPECT_NE(deflt, nullptr);
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "DES-ECB", nullptr);
    EXPECT_NE(cipher, nullptr);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_CipherInit_ex(ctx, cipher, nullptr, key, nullptr, encrypt ? 1 : 0);
    // Without this OpenSSL would add a padding block when encrypting and expect one when
    // decrypting. With padding off the input must be a multiple of 8 bytes, or the final step
    // fails.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    Bytes out(in.size() + 8);
    int n = 0, m = 0;
    EXPECT_EQ(EVP_CipherUpdate(ctx, out.data(), &n, in.data(), int(in.size())), 1);
    EXPECT_EQ(EVP_CipherFinal_ex(ctx, out.data() + n, &m), 1);
    out.resize(size_t(n + m));
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(cipher);
    return out;
}

std::string OsslBase64(const Bytes& in) {
    // Each started group of 3 bytes becomes 4 characters, and EVP_EncodeBlock also writes a
    // terminator: 4 bytes of input need 8 + 1.
    std::string out(4 * ((in.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), in.data(), int(in.size()));
    out.resize(size_t(n));
    return out;
}

// The token lengths expected below count on these 10 characters.
const char* kSeparator = "T3st_Sep#9";  // the tests' own 10-character separator

}  // namespace

// ---- SHA-1 ----

TEST(Sha1, PublishedVectors) {
    struct Case {
        std::string input;
        const char* digest;
    } cases[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    for (const auto& c : cases) {
        uint8_t d[20];
        Sha1Digest(reinterpret_cast<const uint8_t*>(c.input.data()), unsigned(c.input.size()), d);
        EXPECT_EQ(ToHex(d, 20), c.digest) << "length " << c.input.size();
    }
}

TEST(Sha1, MatchesOpenSslAcrossBlockBoundariesAndSplitUpdates) {
    std::mt19937 rng(7);
    // SHA-1 padding takes at least 9 bytes, one marker and an 8-byte length. 55 bytes therefore
    // still fit one 64-byte block, while 56 spill into a second; 119 and 120 repeat this one block
    // later.
    for (size_t n : {1, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129, 1000}) {
        Bytes data = RandomBytes(rng, n);
        uint8_t one[20];
        Sha1Digest(data.data(), unsigned(n), one);
        EXPECT_EQ(Bytes(one, one + 20), OsslSha1(data.data(), n)) << n;
        // The same data fed in uneven pieces gives the same digest.
        SHA1_CONTEXT ctx;
        Sha1Init(&ctx);
        size_t pos = 0;
        while (pos < n) {
            // Pieces of 1 to 70 bytes leave partly filled blocks behind and sometimes cross a
            // block boundary within one update.
            size_t piece = std::min<size_t>(n - pos, 1 + rng() % 70);
            Sha1Update(&ctx, data.data() + pos, unsigned(piece));
            pos += piece;
        }
        uint8_t split[20];
        Sha1Final(split, &ctx);
        EXPECT_EQ(0, std::memcmp(one, split, 20)) << n;
        // Sha1Final has to leave the whole context zeroed, so no message data stays in memory, and
        // the context needs Sha1Init before it is used again.
        SHA1_CONTEXT zero{};
        EXPECT_EQ(0, std::memcmp(&ctx, &zero, sizeof ctx)) << "context wiped";
    }
}

// ---- DES ----

TEST(Des, PublishedVectors) {
    struct Case {
        const char *key, *plain, *cipher;
    } cases[] = {
        {"133457799bbcdff1", "0123456789abcdef", "85e813540f0ab405"},
        {"0123456789abcdef", "4e6f772069732074", "3fa40e8a984d4815"},  // "Now is t"
        {"0000000000000000", "0000000000000000", "8ca64de9c1b123a7"},
        {"ffffffffffffffff", "ffffffffffffffff", "7359b2163e4edc58"},
    };
    for (const auto& c : cases) {
        Bytes key = FromHex(c.key), plain = FromHex(c.plain);
        NETSDK_DES_SCHEDULE ks;
        DesSetKey(key.data(), &ks);
        uint8_t out[8], back[8];
        DesEncryptBlock(plain.data(), out, &ks);
        EXPECT_EQ(ToHex(out, 8), c.cipher) << c.key;
        // Decryption takes the same schedule as encryption, so there is no separate one to
        // prepare.
        DesDecryptBlock(out, back, &ks);
        EXPECT_EQ(ToHex(back, 8), c.plain);
    }
}

TEST(Des, EcbMatchesOpenSslLegacyDesWithZeroPadding) {
    std::mt19937 rng(11);
    for (size_t n : {0, 1, 7, 8, 9, 23, 24, 25, 255, 256}) {
        // Random keys seldom have correct parity bits, so this also covers keys that ignore the
        // parity convention.
        Bytes key = RandomBytes(rng, 8), plain = RandomBytes(rng, n);
        NETSDK_DES_SCHEDULE ks;
        DesKeySchedule(key.data(), &ks);
        uint8_t* cipher = nullptr;
        unsigned cipherLength = 0;
        ASSERT_EQ(DesEncryptEcb(plain.data(), n, &ks, &cipher, &cipherLength), 0);
        // Lengths round up to whole blocks: 9 becomes 16, 24 stays 24 and 0 stays 0.
        ASSERT_EQ(cipherLength, (n + 7) / 8 * 8) << "no extra block when already a multiple";
        // The OpenSSL helper runs without padding, so the zero fill that DesEncryptEcb adds itself
        // has to be added here by hand.
        Bytes padded = plain;
        padded.resize(cipherLength, 0);
        EXPECT_EQ(Bytes(cipher, cipher + cipherLength), OsslDesEcb(key.data(), padded, true)) << n;

        char* back = nullptr;
        // The ciphertext does not record the original length, so the decrypted data comes back
        // with its zero fill and is compared with the padded input.
        ASSERT_EQ(DesDecryptEcb(cipher, cipherLength, &ks, &back), 0);
        if (cipherLength) {
            EXPECT_EQ(0, std::memcmp(back, padded.data(), cipherLength));
        }
        // Both buffers are allocated by the DES functions and belong to the caller, who releases
        // them with free.
        std::free(back);
        std::free(cipher);
    }
}

TEST(Des, DecryptRefusesLengthThatIsNoMultipleOfEight) {
    NETSDK_DES_SCHEDULE ks;
    const uint8_t key[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    DesSetKey(key, &ks);
    uint8_t in[12] = {};
    // Starting from a junk non-null pointer shows that the function itself clears the output when
    // it fails.
    char* out = reinterpret_cast<char*>(0x1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(DesDecryptEcb(in, 12, &ks, &out), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // a library writes nothing to stdout
    EXPECT_EQ(out, nullptr);
}

// ---- Hexadecimal ----

TEST(Hex, DigitValuesAndBoundedConversions) {
    const std::string digits = "0123456789abcdefABCDEF";
    for (char c : digits) EXPECT_EQ(HexDigitValue(c), std::stoi(std::string(1, c), nullptr, 16));
    // Foreign characters give 0, the same as the digit '0', so a caller cannot detect bad input
    // from the result.
    for (int c : {int('g'), int('G'), int(' '), int('-'), int('x'), 0, 0xB5})
        EXPECT_EQ(HexDigitValue(c), 0) << c;

    uint8_t out[3] = {0xEE, 0xEE, 0xEE};
    EXPECT_EQ(HexToBytes("0aFfz1", 6, out, 3), 3);
    EXPECT_EQ(out[0], 0x0A);
    EXPECT_EQ(out[1], 0xFF);
    EXPECT_EQ(out[2], 0x01) << "a foreign character counts as 0";
    EXPECT_EQ(HexToBytesCopy("12345", 5, out, 3), 2) << "a lone last digit is ignored";
    EXPECT_EQ(out[0], 0x12);
    EXPECT_EQ(HexToBytes("11223344", 8, out, 3), -1) << "four bytes do not fit three";

    // Output is cut to whole digit pairs plus a terminator, and a cut still returns 0. Three bytes
    // into 6 characters give 2 pairs, that is 4 digits; 600 bytes into 1024 give 511 pairs, or
    // 1022 digits. Only a size of 0 fails, since not even the terminator fits.
    struct Case {
        unsigned length, outSize;
        int result;
        size_t digits;
    } cases[] = {{600, 1024, 0, 1022}, {3, 7, 0, 6},  {3, 6, 0, 4}, {3, 2, 0, 0},
                 {3, 1, 0, 0},         {0, 10, 0, 0}, {3, 0, -1, 0}};
    Bytes data(600);
    // The factor 37 is odd, so the first 256 entries already run through every byte value.
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 37);
    for (const auto& c : cases) {
        std::string text(1100, 'X');
        EXPECT_EQ(BytesToHex(data.data(), c.length, text.data(), c.outSize), c.result);
        if (c.outSize == 0) {
            EXPECT_EQ(text[0], 'X') << "nothing written";
            continue;
        }
        EXPECT_EQ(std::strlen(text.c_str()), c.digits) << c.length << "/" << c.outSize;
        EXPECT_EQ(std::string(text.c_str()), ToHex(data.data(), c.digits / 2));
    }
    EXPECT_EQ(RoundUpMultiple(23, 8), 24u);
    EXPECT_EQ(RoundUpMultiple(24, 8), 24u);
    EXPECT_EQ(RoundUpMultiple(0, 8), 0u);
}

// ---- Base64 ----

TEST(Base64, EncodeMatchesRfcVectorsAndOpenSsl) {
    const std::pair<const char*, const char*> rfc[] = {{"", ""},
                                                       {"f", "Zg=="},
                                                       {"fo", "Zm8="},
                                                       {"foo", "Zm9v"},
                                                       {"foob", "Zm9vYg=="},
                                                       {"fooba", "Zm9vYmE="},
                                                       {"foobar", "Zm9vYmFy"}};
    for (const auto& [plain, encoded] : rfc) {
        char out[16];
        int n = int(std::strlen(plain));
        EXPECT_EQ(Base64Encode(reinterpret_cast<const uint8_t*>(plain), out, n, sizeof out),
                  int(std::strlen(encoded)));
        EXPECT_STREQ(out, encoded);
    }
    std::mt19937 rng(3);
    // Lengths from 0 to 69 meet each remainder modulo 3 many times, and with it each form of '='
    // padding.
    for (size_t n = 0; n < 70; ++n) {
        Bytes data = RandomBytes(rng, n);
        std::string expect = OsslBase64(data);
        std::vector<char> out(expect.size() + 1);
        ASSERT_EQ(Base64Encode(data.data(), out.data(), int(n), int(out.size())), int(expect.size()));
        EXPECT_EQ(std::string(out.data()), expect);
        // The size passed must cover the terminator too, so a buffer that holds exactly the
        // encoded characters is refused.
        EXPECT_EQ(Base64Encode(data.data(), out.data(), int(n), int(out.size() - 1)), -1)
            << "no room for the terminator";
        // A second argument of 1 asks for the encoded length; with 0, as at the end of the next
        // test, the function gives the decoded length.
        EXPECT_EQ(Base64Length(int(n), 1), int(expect.size()));

        std::vector<char> back(n + 1, 'X');
        EXPECT_EQ(Base64Decode(expect.data(), back.data(), int(expect.size()), int(back.size())), int(n));
        EXPECT_EQ(std::string(back.data(), n), std::string(data.begin(), data.end()));
    }
}

TEST(Base64, DecodeSkipsForeignBytesStopsAtPaddingAndChecksItsOutput) {
    // Each character carries 6 bits and only full bytes come out: "Zg" has 12 bits and gives 1
    // byte, "Zm9" has 18 bits and gives 2.
    struct Case {
        std::string text;
        std::string plain;
        int result;
    } cases[] = {
        {"Zm9v\r\nYmFy", "foobar", 6},
        {"Zm 9v\tYm\x80\xff"
         "Fy",
         "foobar", 6},
        {"Zm8=Zm9v", "fo", 2},  // stops at the first '='
        {"Zg", "f", 1},         // a short final group yields what its bits complete
        {"Zm9", "fo", 2},
        {"", "", 0},
    };
    for (const auto& c : cases) {
        char out[32];
        std::memset(out, 'X', sizeof out);
        EXPECT_EQ(Base64Decode(c.text.data(), out, int(c.text.size()), sizeof out), c.result) << c.text;
        EXPECT_EQ(std::string(out, size_t(c.result)), c.plain) << c.text;
    }
    char small[6];
    std::memset(small, 'X', sizeof small);
    // The room is checked before the first byte is stored, which is why the fill pattern survives.
    EXPECT_EQ(Base64Decode("Zm9vYmFy", small, 8, 6), -1) << "6 bytes and the terminator need 7";
    EXPECT_EQ(std::string(small, 6), "XXXXXX") << "nothing written";
    char exact[7];
    EXPECT_EQ(Base64Decode("Zm9vYmFy", exact, 8, 7), 6);
    EXPECT_EQ(exact[6], '\0');

    // The decoded length is three quarters of the input, rounded down: 7 characters give 5 (from
    // 5.25) and 6 give 4 (from 4.5).
    EXPECT_EQ(Base64DecodedLength(8), 6);
    EXPECT_EQ(Base64DecodedLength(7), 5);
    EXPECT_EQ(Base64DecodedLength(6), 4);
    EXPECT_EQ(Base64Length(8, 0), 6);
}

// ---- Login token ----

TEST(LoginToken, NeedsTheSeparatorSetting) {
    // A null separator clears the setting and counts as success. It also undoes what an earlier
    // test in the same process may have set.
    ASSERT_EQ(SetLoginTokenSeparator(nullptr), 0);
    EXPECT_FALSE(LoginTokenAvailable());
    uint8_t* token = reinterpret_cast<uint8_t*>(0x1);
    EXPECT_EQ(MakeLoginToken("admin", "pw", "01234567", &token), -1);
    EXPECT_EQ(token, nullptr);
    const uint8_t key[8] = {};
    // 24 bytes is the length a real token for this user and random text would have (5 + 10 + 8 =
    // 23, rounded up), so the length is not what gets it refused.
    const uint8_t fake[24] = {};
    EXPECT_EQ(VerifyLoginToken("admin", "01234567", key, fake, 24), -1);

    // The value must be exactly 10 characters long, so 9 and 11 fail. The tab example has the
    // right length and fails for its control character.
    for (const char* bad : {"", "123456789", "12345678901", "tab\there!!", "caf\xc3\xa9_sep"})
        EXPECT_EQ(SetLoginTokenSeparator(bad), -1) << bad;
    EXPECT_FALSE(LoginTokenAvailable()) << "a refused value leaves the setting unset";
    EXPECT_EQ(SetLoginTokenSeparator(kSeparator), 0);
    EXPECT_TRUE(LoginTokenAvailable());
}

TEST(LoginToken, DecipheredByOpenSslGivesUserSeparatorAndRandom) {
    ASSERT_EQ(SetLoginTokenSeparator(kSeparator), 0);
    struct Case {
        std::string user, password;
        int tokenLength;
    } cases[] = {
        {"admin", "secret", 24},   // 5 + 10 + 8 = 23 characters, one zero of padding
        {"admin1", "secret", 24},  // exactly 24: no extra block
        {"operator", "", 32},      // empty password: key from SHA-1 of the empty input
        {"", "x", 24},
    };
    for (const auto& c : cases) {
        std::string random;
        MakeRandomData(random, 8);
        uint8_t* token = nullptr;
        ASSERT_EQ(MakeLoginToken(c.user, c.password, random, &token), c.tokenLength) << c.user;
        // DES uses only the first 8 of these 20 digest bytes as its key.
        Bytes digest = OsslSha1(reinterpret_cast<const uint8_t*>(c.password.data()), c.password.size());
        Bytes plain = OsslDesEcb(digest.data(), Bytes(token, token + c.tokenLength), false);
        std::string expect = c.user + kSeparator + random;
        // The token is padded with zero bytes to whole blocks: "operator" gives 8 + 10 + 8 = 26
        // characters and so 32 bytes.
        expect.resize(size_t(c.tokenLength), '\0');
        EXPECT_EQ(std::string(plain.begin(), plain.end()), expect) << c.user;

        // Verification takes the password's digest rather than the password, so the checking side
        // needs no plain password.
        EXPECT_EQ(VerifyLoginToken(c.user, random, digest.data(), token, c.tokenLength), 0);
        std::string other = random;
        // Changes one character but keeps it a valid hex digit, so it is the comparison that fails
        // and not the format.
        other[0] = other[0] == '0' ? '1' : '0';
        EXPECT_EQ(VerifyLoginToken(c.user, other, digest.data(), token, c.tokenLength), -1);
        Bytes wrongKey = digest;
        wrongKey[0] ^= 0x02;  // not the parity bit: a different key
        EXPECT_EQ(VerifyLoginToken(c.user, random, wrongKey.data(), token, c.tokenLength), -1);
        // A token cut to its first block cannot vouch for the whole text.
        EXPECT_EQ(VerifyLoginToken(c.user, random, digest.data(), token, 8), -1);

        std::string hex(1024, '\0');
        ASSERT_EQ(BytesToHex(token, unsigned(c.tokenLength), hex.data(), 1024), 0);
        EXPECT_EQ(std::strlen(hex.c_str()), size_t(2 * c.tokenLength));
        std::free(token);
    }
}

TEST(LoginToken, PlainTextLongerThanItsWorkAreaIsRefused) {
    ASSERT_EQ(SetLoginTokenSeparator(kSeparator), 0);
    uint8_t* token = nullptr;
    // The 255 characters are padded to a token of 256 bytes. One more character would also make
    // 256, but the plain text itself may not exceed 255, so the call below fails.
    EXPECT_EQ(MakeLoginToken(std::string(237, 'u'), "pw", "01234567", &token), 256)
        << "237 + 10 + 8 = 255 characters still fit";
    std::free(token);
    // The pointer was just freed; resetting it keeps a stale address out of the next check.
    token = nullptr;
    EXPECT_EQ(MakeLoginToken(std::string(238, 'u'), "pw", "01234567", &token), -1);
    EXPECT_EQ(token, nullptr);
}

TEST(LoginToken, RandomDataIsEightLowerCaseHexDigits) {
    std::string previous, text = "old content that is replaced";
    int changes = 0;
    for (int i = 0; i < 200; ++i) {
        // The length argument does not raise the size above 8 digits: 99 gives the same 8 as the
        // call with 8 above. The function returns the string it was given, with its content
        // replaced.
        std::string& r = MakeRandomData(text, 99);
        EXPECT_EQ(&r, &text);
        ASSERT_EQ(text.size(), 8u);
        for (char c : text) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << text;
        // The first round counts as a change because previous starts empty, so 200 is the highest
        // possible count.
        changes += text != previous;
        previous = text;
    }
    EXPECT_GT(changes, 190) << "consecutive draws repeat far too often";
}

// The separator can come from the environment; checked in a fresh process.
TEST(LoginTokenDeathTest, SeparatorFromEnvironment) {
    // In this style the child starts the test program afresh, so it does not inherit a separator
    // that an earlier test set in this process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("NETSDK_LOGIN_TOKEN_SEPARATOR", "EnvSep_012", 1);
            uint8_t* token = nullptr;
            int n = MakeLoginToken("admin", "pw", "01234567", &token);
            std::exit(n == 24 && LoginTokenAvailable() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EXIT(
        {
            setenv("NETSDK_LOGIN_TOKEN_SEPARATOR", "too-short", 1);
            std::exit(LoginTokenAvailable() ? 1 : 0);
        },
        testing::ExitedWithCode(0), "");
}
