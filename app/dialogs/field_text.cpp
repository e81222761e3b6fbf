/*
 * Moves text into fixed-size fields and reads numbers out of text; input that does not fit is cut
 * or clamped, and the caller is not told.
 */
#include "app/dialogs/field_text.h"

#include <cstring>
#include <limits>

namespace dialogs {

void CopyToField(char* field, size_t size, std::string_view text) {
    if (size == 0) return;
    size_t n = text.size() < size - 1 ? text.size() : size - 1;
    // Step back over continuation bytes so that a cut keeps whole characters.
    if (n < text.size())
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    std::memcpy(field, text.data(), n);
    // n is at most size - 1, so at least one zero byte is written as the terminator.
    std::memset(field + n, 0, size - n);
}

int32_t LeadingInt(std::string_view text) {
    size_t p = 0;
    while (p < text.size() && (text[p] == ' ' || text[p] == '\t' || text[p] == '\n' || text[p] == '\r')) ++p;
    bool negative = false;
    if (p < text.size() && (text[p] == '+' || text[p] == '-')) negative = text[p++] == '-';
    int64_t value = 0;
    const int64_t limit = negative ? -static_cast<int64_t>(std::numeric_limits<int32_t>::min())
                                   : std::numeric_limits<int32_t>::max();
    for (; p < text.size() && text[p] >= '0' && text[p] <= '9'; ++p) {
        value = value * 10 + (text[p] - '0');
        // Clamping after each digit keeps the next step inside int64. The negative limit is
        // 2147483648, so "-3000000000" ends at -2147483648.
        if (value > limit) value = limit;
    }
    return static_cast<int32_t>(negative ? -value : value);
}

}  // namespace dialogs
