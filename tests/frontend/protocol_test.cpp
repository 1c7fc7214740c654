/*
 * Checks how a result is encoded. escapeValue keeps letters, digits and "-._~", turns a space into
 * "+", and turns each other byte into uppercase %XX; a UTF-8 character becomes one %XX per byte.
 * protocol writes one newline-terminated line per entry that test::decodeResult reads back
 * exactly, and an empty result encodes to "".
 */
#include "frontend/protocol.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace lumora {
namespace {

TEST(Protocol, EscapesEveryByteOutsideTheSafeSet) {
    struct Case {
        std::string value;
        std::string escaped;
    };
    const Case cases[] = {
        {"AZaz09-._~", "AZaz09-._~"},
        {".lumora-updates-v1/content/ab.love", ".lumora-updates-v1%2Fcontent%2Fab.love"},
        {"a b\tc\nd", "a+b%09c%0Ad"},
        {"+%:", "%2B%25%3A"},
        {"Grüße", "Gr%C3%BC%C3%9Fe"},
        {std::string("\0\xff", 2), "%00%FF"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(escapeValue(c.value), c.escaped) << c.value;
}

TEST(Protocol, OneLinePerEntryThatDecodesBackExactly) {
    Result result{{"status", "available"},
                  {"notes", "Fixes:\n\t- crash on \"load\" <100%>\n Ünïcödé ✓"},
                  {"path", ".lumora-updates-v1/content/x.love"}};
    std::string encoded = protocol(result);
    // The notes value holds newlines and tabs, yet there are exactly three lines, because escaping
    // removes every raw newline inside a value.
    EXPECT_EQ(std::count(encoded.begin(), encoded.end(), '\n'), 3);
    EXPECT_EQ(encoded.back(), '\n');
    std::map<std::string, std::string> decoded = test::decodeResult(encoded);
    EXPECT_EQ(decoded, (std::map<std::string, std::string>(result.begin(), result.end())));
    EXPECT_EQ(protocol(Result{}), "");
}

}  // namespace
}  // namespace lumora
