/*
 * Copies a message text and blanks the quoted values of secret attributes on the way.
 * RedactSecrets walks the text once, cuts out whole names with IsNameChar and asks
 * IsSecretAttributeName about a name that an equals sign follows. Other characters go to the
 * output as they are, so Password = 'abc' becomes Password = '***' with its spacing kept.
 */
#include "link/redact.h"

#include <cctype>

namespace netsdk {

namespace {

bool IsNameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == ':' || c == '.';
}

std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

}  // namespace

bool IsSecretAttributeName(std::string_view name) {
    const std::string lower = Lower(name);
    for (std::string_view secret : kSecretAttributeNames)
        if (lower == Lower(secret)) return true;
    // The substring test catches longer names such as NewPassword2. hcPwd and KeyValue contain
    // neither word and are found through the table alone.
    return lower.find("password") != std::string::npos || lower.find("passwd") != std::string::npos;
}

std::string RedactSecrets(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        if (!IsNameChar(text[i]) || (i > 0 && IsNameChar(text[i - 1]))) {
            out += text[i++];
            continue;
        }
        // A name starts here: look for  name \s* = \s* quote value quote.
        size_t nameEnd = i;
        while (nameEnd < text.size() && IsNameChar(text[nameEnd])) ++nameEnd;
        size_t p = nameEnd;
        while (p < text.size() && std::isspace(static_cast<unsigned char>(text[p]))) ++p;
        if (p >= text.size() || text[p] != '=' || !IsSecretAttributeName(text.substr(i, nameEnd - i))) {
            out.append(text.substr(i, nameEnd - i));
            i = nameEnd;
            continue;
        }
        ++p;
        while (p < text.size() && std::isspace(static_cast<unsigned char>(text[p]))) ++p;
        if (p >= text.size() || (text[p] != '"' && text[p] != '\'')) {
            out.append(text.substr(i, p - i));
            i = p;
            continue;
        }
        const char quote = text[p];
        // The value ends at the same kind of quote that opened it, so an apostrophe inside a
        // double-quoted password does not cut it short.
        size_t close = text.find(quote, p + 1);
        out.append(text.substr(i, p + 1 - i));
        out += "***";
        if (close == std::string_view::npos) return out;  // unterminated: drop the rest of the value
        out += quote;
        i = close + 1;
    }
    return out;
}

}  // namespace netsdk
