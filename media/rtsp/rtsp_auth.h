// RTSP authentication: the user name and password of a client and the answer to the server's
// challenge, Basic or Digest (RFC 2617, MD5 with or without qop=auth).
#pragma once

#include <string>
#include <vector>

// User name and password, and the challenge of the server they answer.
class Authenticator {
  public:
    Authenticator() = default;
    Authenticator(const char* username, const char* password, bool passwordIsMD5 = false) {
        setUsernameAndPassword(username, password, passwordIsMD5);
    }
    void setUsernameAndPassword(const char* username, const char* password, bool passwordIsMD5 = false);
    void setRealmAndNonce(const char* realm, const char* nonce);
    void reset();

    const char* username() const { return username_.c_str(); }
    const char* password() const { return password_.c_str(); }
    const char* realm() const { return realm_.c_str(); }
    const char* nonce() const { return nonce_.c_str(); }
    bool hasCredentials() const { return !username_.empty(); }
    bool isDigest() const { return scheme_ == Scheme::Digest; }

    // Takes the "WWW-Authenticate" values of a 401 answer; Digest is preferred over Basic.
    // False when none of them can be answered.
    bool takeChallenge(const std::vector<std::string>& challenges);
    // The "Authorization" value for a request, empty when there is nothing to send yet
    // (credentials are only sent once the server has asked for them).
    std::string authorizationFor(const char* method, const char* uri);

  private:
    enum class Scheme { None, Basic, Digest };
    std::string username_, password_;
    bool passwordIsMD5_ = false;
    Scheme scheme_ = Scheme::None;
    std::string realm_, nonce_, opaque_, algorithm_;
    bool qopAuth_ = false;
    unsigned nonceCount_ = 0;
};
