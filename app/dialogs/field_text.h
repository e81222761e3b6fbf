// Text and number helpers of the settings dialogs: the fixed-size text fields of the SDK's
// records are read within their width and written through one bounded copy that always
// terminates; a control's text is turned into a number the way the dialogs read their fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace dialogs {

// The text of a fixed-size field, read up to its terminator or its width, whichever comes first.
template <size_t N>
std::string FieldText(const char (&field)[N]) {
    size_t n = 0;
    while (n < N && field[n] != '\0') ++n;
    return std::string(field, n);
}

// Copies at most N-1 bytes of text into a fixed-size field and terminates it; the rest of the
// field is cleared. A cut never ends inside a UTF-8 sequence.
void CopyToField(char* field, size_t size, std::string_view text);
template <size_t N>
void CopyToField(char (&field)[N], std::string_view text) {
    CopyToField(field, N, text);
}

// The integer value of a text: optional blanks, an optional sign and the leading digits; a
// text without a leading number gives 0, values beyond int32 are held at its limits.
int32_t LeadingInt(std::string_view text);

}  // namespace dialogs
