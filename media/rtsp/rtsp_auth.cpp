/*
 * Turns a server's challenge into the Authorization value for later requests. takeChallenge splits
 * the challenge text into parameters and stores the chosen scheme with its realm and nonce;
 * authorizationFor combines these with the stored user name and password for one method and URI.
 * Until a challenge is taken or setRealmAndNonce is called, the scheme is None and
 * authorizationFor returns an empty string. The nonce counter is shared state: a new nonce
 * restarts it and each qop=auth answer advances it.
 */
#include "media/rtsp/rtsp_auth.h"

#include <cstdio>
#include <map>
#include <random>

#include "core/codec.h"
#include "media/rtsp/md5.h"
#include "media/rtsp/text_util.h"

namespace {

using rtsp_text::lower;
using rtsp_text::trim;

// Parameters of a challenge: name=value or name="value", comma separated.
std::map<std::string, std::string> challengeParams(const std::string& s) {
    std::map<std::string, std::string> out;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == ',' || s[i] == '\t')) ++i;
        // Text after the last parameter that has no '=' ends the parse and is dropped.
        const size_t eq = s.find('=', i);
        if (eq == std::string::npos) break;
        const std::string name = lower(trim(s.substr(i, eq - i)));
        i = eq + 1;
        std::string value;
        // Inside quotes a comma belongs to the value: realm="a, b", nonce=xyz gives realm "a, b"
        // and nonce "xyz". A backslash makes the next character literal, so an escaped quote does
        // not end the value.
        if (i < s.size() && s[i] == '"') {
            ++i;
            while (i < s.size() && s[i] != '"') {
                if (s[i] == '\\' && i + 1 < s.size()) ++i;
                value += s[i++];
            }
            // Steps over the closing quote. If that quote is missing, i ends up past the size,
            // which also ends the outer loop.
            ++i;
        } else {
            const size_t comma = s.find(',', i);
            value = trim(s.substr(i, comma == std::string::npos ? std::string::npos : comma - i));
            i = comma == std::string::npos ? s.size() : comma;
        }
        out[name] = value;
    }
    return out;
}

// Gives two lower-case hex digits per byte, so 8 bytes make a 16-character string.
std::string randomHex(size_t bytes) {
    std::random_device rd;
    std::string s;
    char b[3];
    for (size_t i = 0; i < bytes; ++i) {
        snprintf(b, sizeof b, "%02x", unsigned(rd() & 0xff));
        s += b;
    }
    return s;
}

}  // namespace

void Authenticator::setUsernameAndPassword(const char* username, const char* password, bool passwordIsMD5) {
    username_ = username ? username : "";
    password_ = password ? password : "";
    passwordIsMD5_ = passwordIsMD5;
}

void Authenticator::setRealmAndNonce(const char* realm, const char* nonce) {
    realm_ = realm ? realm : "";
    nonce_ = nonce ? nonce : "";
    // An empty or null nonce selects Basic, which needs none.
    scheme_ = nonce_.empty() ? Scheme::Basic : Scheme::Digest;
    nonceCount_ = 0;
}

void Authenticator::reset() {
    scheme_ = Scheme::None;
    realm_.clear();
    nonce_.clear();
    opaque_.clear();
    algorithm_.clear();
    qopAuth_ = false;
    nonceCount_ = 0;
}

bool Authenticator::takeChallenge(const std::vector<std::string>& challenges) {
    const std::string* basic = nullptr;
    for (const std::string& c : challenges) {
        const std::string l = lower(c);
        if (l.rfind("digest", 0) == 0) {
            // Parsed from c, not from its lower-case copy, because realm and nonce go into the
            // hash and must keep their case.
            auto p = challengeParams(c.substr(6));
            const std::string alg = lower(p["algorithm"]);
            if (!alg.empty() && alg != "md5") continue;  // only MD5 is spoken
            if (p["nonce"].empty()) continue;
            scheme_ = Scheme::Digest;
            realm_ = p["realm"];
            nonce_ = p["nonce"];
            opaque_ = p["opaque"];
            algorithm_ = p["algorithm"];
            qopAuth_ = false;
            const std::string qop = lower(p["qop"]);
            size_t i = 0;
            // The list is matched item by item, so "auth-int" does not count as "auth". For
            // "auth-int,auth" the first comma is at 8, the second item starts at 9 and matches,
            // and i becomes 14, past the size of 13.
            while (i <= qop.size()) {
                size_t comma = qop.find(',', i);
                if (comma == std::string::npos) comma = qop.size();
                if (trim(qop.substr(i, comma - i)) == "auth") qopAuth_ = true;
                i = comma + 1;
            }
            if (!qop.empty() && !qopAuth_) continue;
            // The count belongs to one nonce, so the first answer to a new one carries
            // nc=00000001.
            nonceCount_ = 0;
            return true;
        }
        if (l.rfind("basic", 0) == 0 && basic == nullptr) basic = &c;
    }
    if (basic != nullptr) {
        auto p = challengeParams(basic->substr(5));
        // Clears leftovers of an earlier Digest challenge; user name and password stay.
        reset();
        scheme_ = Scheme::Basic;
        realm_ = p["realm"];
        return true;
    }
    return false;
}

std::string Authenticator::authorizationFor(const char* method, const char* uri) {
    if (username_.empty() || scheme_ == Scheme::None) return {};
    if (scheme_ == Scheme::Basic) {
        const std::string plain = username_ + ":" + password_;
        // Four characters for every started group of three bytes, plus one spare: 5 bytes need 8 +
        // 1.
        std::string out(4 * ((plain.size() + 2) / 3) + 1, '\0');
        const int n = Base64Encode(reinterpret_cast<const uint8_t*>(plain.data()), out.data(),
                                   int(plain.size()), int(out.size()));
        if (n < 0) return {};
        out.resize(size_t(n));
        return "Basic " + out;
    }
    // With passwordIsMD5_ the stored password already is the hash of user:realm:password and is
    // used as it stands.
    const std::string ha1 = passwordIsMD5_ ? password_ : Md5::hex(username_ + ":" + realm_ + ":" + password_);
    const std::string ha2 = Md5::hex(std::string(method) + ":" + uri);
    std::string header = "Digest username=\"" + username_ + "\", realm=\"" + realm_ + "\", nonce=\"" +
                         nonce_ + "\", uri=\"" + uri + "\", response=\"";
    if (qopAuth_) {
        char nc[9];
        snprintf(nc, sizeof nc, "%08x", ++nonceCount_);
        const std::string cnonce = randomHex(8);
        // The nc and cnonce in the hash must be the very strings sent in the header, or the server
        // computes a different response.
        header += Md5::hex(ha1 + ":" + nonce_ + ":" + nc + ":" + cnonce + ":auth:" + ha2) +
                  "\", qop=auth, nc=" + nc + ", cnonce=\"" + cnonce + "\"";
    } else {
        header += Md5::hex(ha1 + ":" + nonce_ + ":" + ha2) + "\"";
    }
    if (!opaque_.empty()) header += ", opaque=\"" + opaque_ + "\"";
    if (!algorithm_.empty()) header += ", algorithm=" + algorithm_;
    return header;
}
