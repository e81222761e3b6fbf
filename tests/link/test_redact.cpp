// Password redaction of the texts that events carry.
#include <gtest/gtest.h>

#include "link/redact.h"

// Case does not matter. A longer name that ends in Password is hidden too, while KeyValue, hcPwd
// and lcPwd must match as whole names. A value ends at the kind of quote that opened it, or at the
// end of the text if none follows, and an empty value also becomes ***.
TEST(Redact, HidesSecretValuesOnly) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"<A Username=\"u\" Password=\"secret\" />", "<A Username=\"u\" Password=\"***\" />"},
        {"<Account Password = 'x\"y' PassWord=\"\"/>", "<Account Password = '***' PassWord=\"***\"/>"},
        {"<PPTPConfig Passwd=\"p\" Server=\"s\"/>", "<PPTPConfig Passwd=\"***\" Server=\"s\"/>"},
        {"<X NoPassword=\"open\"/>", "<X NoPassword=\"***\"/>"},
        {"Password is not an attribute here", "Password is not an attribute here"},
        {"<A Password=\"unterminated", "<A Password=\"***"},
        {"<A Pass=\"kept\" Word=\"kept\"/>", "<A Pass=\"kept\" Word=\"kept\"/>"},
        {"<WEPEncrypt\r\nKeyIndex=\"1\"\r\nKeyMode=\"hex\"\r\nKeyValue=\"0123456789\"\r\n/>",
         "<WEPEncrypt\r\nKeyIndex=\"1\"\r\nKeyMode=\"hex\"\r\nKeyValue=\"***\"\r\n/>"},
        {"<GB28181\r\nhcName=\"h\"\r\nhcPwd=\"hp\"\r\nlcPwd=\"lp\"\r\n/>",
         "<GB28181\r\nhcName=\"h\"\r\nhcPwd=\"***\"\r\nlcPwd=\"***\"\r\n/>"},
        {"<X keyvalue=\"k\" HCPWD=\"h\" MyKeyValue=\"kept\" hcPwdHint=\"kept\"/>",
         "<X keyvalue=\"***\" HCPWD=\"***\" MyKeyValue=\"kept\" hcPwdHint=\"kept\"/>"},
        {"", ""},
    };
    // The input is printed on failure, since the cases have no names of their own.
    for (auto& c : cases) EXPECT_EQ(c.out, netsdk::RedactSecrets(c.in)) << c.in;
}
