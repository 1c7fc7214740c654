/*
 * Tests the flag parser through one four-flag set, with two text and two integer flags, that is
 * rebuilt for every call and read back in full after parse, so each case checks both what parse
 * returned and what values it left. The cases fix the accepted spellings (one or two dashes, with
 * "=" or a separate argument), where parsing stops, how integers in several bases are read up to
 * the exact 64-bit limits, and the error and usage text. That text goes to the stream the caller
 * passes, never to standard output. Help requests and defaults are covered last.
 */
#include "flags/flags.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace lumora {
namespace {

// The flags of the game operations.
FlagSet updaterFlags() {
    // The set's name becomes the "Usage of updater:" header that the error test expects in the
    // diagnostics.
    FlagSet set("updater");
    set.text("root", "LÖVE save directory");
    set.text("job", "result token");
    set.integer("pid", "game process ID");
    set.integer("sequence", "running release sequence");
    return set;
}

// Holds the error, the diagnostics and all four values together, so a single call can be checked
// in full; the values are read even when parse fails.
struct Parsed {
    Error error;
    std::string diagnostics;
    std::string root;
    std::string job;
    int64_t pid = 0;
    int64_t sequence = 0;
};

// A fresh set for each call, so no value from an earlier case can leak into the next one.
Parsed parseUpdater(const std::vector<std::string>& args) {
    FlagSet set = updaterFlags();
    std::ostringstream diagnostics;
    Parsed parsed;
    parsed.error = set.parse(args, diagnostics);
    parsed.diagnostics = diagnostics.str();
    parsed.root = set.textValue("root");
    parsed.job = set.textValue("job");
    parsed.pid = set.integerValue("pid");
    parsed.sequence = set.integerValue("sequence");
    return parsed;
}

// Trace of the flag-like case: "-root" takes "-job" as its value, then "-pid" takes "-7". That
// gives root "-job" and pid -7, and job stays empty.
TEST(Flags, SyntaxFormsAndStopRules) {
    struct Case {
        std::vector<std::string> args;
        std::string root;
        std::string job;
        int64_t pid;
    };
    const Case cases[] = {
        {{}, "", "", 0},
        {{"-root", "C:\\save", "-job", "j1", "-pid", "42"}, "C:\\save", "j1", 42},
        {{"-root=C:\\save", "-job=j1", "-pid=42"}, "C:\\save", "j1", 42},
        {{"--root", "C:\\save", "--job", "j1", "--pid", "42"}, "C:\\save", "j1", 42},
        {{"--root=C:\\save", "--job=j1", "--pid=42"}, "C:\\save", "j1", 42},
        // "=" splits at the first one; the value may hold more, or be empty
        {{"-root=a=b", "-job="}, "a=b", "", 0},
        // the next argument is the value even when it looks like a flag
        {{"-root", "-job", "-pid", "-7"}, "-job", "", -7},
        // a flag given twice keeps its last value
        {{"-root", "a", "-root=b", "--pid", "1", "-pid", "2"}, "b", "", 2},
        // parsing stops at the first argument that is not a flag
        {{"-root", "a", "extra", "-job", "j"}, "a", "", 0},
        {{"-root", "a", "-", "-job", "j"}, "a", "", 0},
        {{"boot", "-root", "a"}, "", "", 0},
        {{"", "-root", "a"}, "", "", 0},
        // and after a lone "--", whatever follows it
        {{"-root", "a", "--", "-job", "j"}, "a", "", 0},
        {{"--", "-undefined"}, "", "", 0},
        {{"-root", "a", "--", "--"}, "a", "", 0},
    };
    // No case here is an error, so every case also expects sequence to stay 0 and no diagnostics.
    for (const Case& c : cases) {
        const Parsed parsed = parseUpdater(c.args);
        const std::string label = ::testing::PrintToString(c.args);
        EXPECT_FALSE(parsed.error) << label << ": " << parsed.error.message();
        EXPECT_EQ(parsed.root, c.root) << label;
        EXPECT_EQ(parsed.job, c.job) << label;
        EXPECT_EQ(parsed.pid, c.pid) << label;
        EXPECT_EQ(parsed.sequence, 0) << label;
        EXPECT_EQ(parsed.diagnostics, "") << label;
    }
}

// A leading 0 means octal, and the 0x, 0o and 0b prefixes are read in either case after an
// optional sign. For example, "010" is 8 and "-0x10" is -16. The long "0…042" is octal 42, which
// is 34.
TEST(Flags, Integers) {
    struct Case {
        std::string text;
        int64_t value;
    };
    const Case good[] = {
        {"0", 0},
        {"-0", 0},
        {"+0", 0},
        {"7", 7},
        {"+7", 7},
        {"-7", -7},
        {"010", 8},
        {"-010", -8},
        {"00", 0},
        {"0x1F", 31},
        {"0XfF", 255},
        {"-0x10", -16},
        {"0o17", 15},
        {"0O17", 15},
        {"0b101", 5},
        {"0B11", 3},
        {"-0b1", -1},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"0x7fffffffffffffff", INT64_MAX},
        {"-0x8000000000000000", INT64_MIN},
        {"0777777777777777777777", INT64_MAX},
        {"0000000000000000000000000000042", 34},
    };
    // Good values are passed as a separate argument after "-pid".
    for (const Case& c : good) {
        const Parsed parsed = parseUpdater({"-pid", c.text});
        EXPECT_FALSE(parsed.error) << c.text << ": " << parsed.error.message();
        EXPECT_EQ(parsed.pid, c.value) << c.text;
    }

    struct Bad {
        std::string text;
        std::string reason;
    };
    // Only two reasons appear. Malformed text, such as "08" (8 is not an octal digit), a space or
    // an underscore, gives "parse error". A well-formed number past the int64 range, such as
    // 0x8000000000000000 (one above INT64_MAX), gives "value out of range".
    const Bad bad[] = {
        {"", "parse error"},
        {"abc", "parse error"},
        {"12abc", "parse error"},
        {"1_000", "parse error"},
        {"0x_1F", "parse error"},
        {"1 ", "parse error"},
        {" 1", "parse error"},
        {"1.5", "parse error"},
        {"+", "parse error"},
        {"-", "parse error"},
        {"+-1", "parse error"},
        {"--1", "parse error"},
        {"08", "parse error"},
        {"09", "parse error"},
        {"0x", "parse error"},
        {"0xg", "parse error"},
        {"0b2", "parse error"},
        {"0o8", "parse error"},
        {"0b", "parse error"},
        {"1e3", "parse error"},
        {"9223372036854775808", "value out of range"},
        {"-9223372036854775809", "value out of range"},
        {"0x8000000000000000", "value out of range"},
        {"99999999999999999999999999999999", "value out of range"},
        {"0b1111111111111111111111111111111111111111111111111111111111111111", "value out of range"},
    };
    // Bad values use the "=" form, so the empty string is tested as a value that is given but
    // empty. The message quotes the text as it was given.
    for (const Bad& c : bad) {
        const Parsed parsed = parseUpdater({"-pid=" + c.text});
        ASSERT_TRUE(parsed.error) << c.text;
        EXPECT_EQ(parsed.error.message(), "invalid value \"" + c.text + "\" for flag -pid: " + c.reason);
    }
}

// The usage lists flags sorted by name (job, pid, root, sequence), not in the order they were
// defined, where root came first.
TEST(Flags, ErrorsWriteMessageAndUsageToTheGivenStream) {
    const std::string usage =
        "Usage of updater:\n"
        "  -job string\n    \tresult token\n"
        "  -pid int\n    \tgame process ID\n"
        "  -root string\n    \tLÖVE save directory\n"
        "  -sequence int\n    \trunning release sequence\n";
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // "--x=1" is reported as "-x" with one dash, and names are case-sensitive. Three dashes or an
    // empty name are bad syntax, and a quoted value is shown escaped, so a newline appears as \n.
    const Case cases[] = {
        {{"-x"}, "flag provided but not defined: -x"},
        {{"--x=1"}, "flag provided but not defined: -x"},
        {{"-root", "a", "-Root", "b"}, "flag provided but not defined: -Root"},
        {{"-root"}, "flag needs an argument: -root"},
        {{"-job", "j", "--pid"}, "flag needs an argument: -pid"},
        {{"-pid", "abc"}, "invalid value \"abc\" for flag -pid: parse error"},
        {{"-sequence=\"1\n\""}, "invalid value \"\\\"1\\n\\\"\" for flag -sequence: parse error"},
        {{"---x"}, "bad flag syntax: ---x"},
        {{"-=x"}, "bad flag syntax: -=x"},
        {{"--=x"}, "bad flag syntax: --=x"},
        {{"-root", "a", "---"}, "bad flag syntax: ---"},
    };
    // Standard output is captured to prove that nothing goes there. The message, a newline and the
    // usage must appear only in the diagnostics.
    for (const Case& c : cases) {
        ::testing::internal::CaptureStdout();
        const Parsed parsed = parseUpdater(c.args);
        const std::string out = ::testing::internal::GetCapturedStdout();
        const std::string label = ::testing::PrintToString(c.args);
        ASSERT_TRUE(parsed.error) << label;
        EXPECT_EQ(parsed.error.message(), c.message) << label;
        EXPECT_EQ(parsed.diagnostics, c.message + "\n" + usage) << label;
        EXPECT_EQ(out, "") << label;
    }
}

TEST(Flags, HelpRequests) {
    // The help word sits between other flags. Each form, even "-help=1", makes parse fail with the
    // help error and put the usage in the diagnostics.
    for (const std::string help : {"-h", "-help", "--help", "--h", "-help=1"}) {
        ::testing::internal::CaptureStdout();
        const Parsed parsed = parseUpdater({"-root", "a", help, "-job", "j"});
        const std::string out = ::testing::internal::GetCapturedStdout();
        ASSERT_TRUE(parsed.error) << help;
        EXPECT_EQ(parsed.error.message(), "flag: help requested") << help;
        EXPECT_NE(parsed.diagnostics.find("  -root string\n    \tLÖVE save directory\n"), std::string::npos) << help;
        EXPECT_EQ(out, "") << help;
    }
    // A set that defines "h" itself gets the value instead.
    FlagSet set("own");
    set.text("h", "host");
    std::ostringstream diagnostics;
    // Here "-h" is an ordinary text flag, so it takes "x" and parse succeeds.
    EXPECT_FALSE(set.parse(std::vector<std::string>{"-h", "x"}, diagnostics));
    EXPECT_EQ(set.textValue("h"), "x");
}

TEST(Flags, DefaultsAndLookups) {
    FlagSet set("sign");
    set.text("key", "private key file", "k.txt");
    set.integer("sequence", "strictly increasing release number", 5);
    EXPECT_EQ(set.textValue("key"), "k.txt");
    EXPECT_EQ(set.integerValue("sequence"), 5);
    // Looking up a name under the wrong type, or a name that is not defined, yields "" or 0 rather
    // than an error.
    EXPECT_EQ(set.textValue("sequence"), "");
    EXPECT_EQ(set.integerValue("key"), 0);
    EXPECT_EQ(set.textValue("missing"), "");
    // Defaults appear in the usage, with text quoted and integers bare; the updater set, defined
    // without defaults, showed none.
    EXPECT_EQ(set.usage(),
              "Usage of sign:\n"
              "  -key string\n    \tprivate key file (default \"k.txt\")\n"
              "  -sequence int\n    \tstrictly increasing release number (default 5)\n");

    std::ostringstream diagnostics;
    // Values given explicitly replace the defaults, even the empty "-key=" and a zero.
    ASSERT_FALSE(set.parse(std::vector<std::string>{"-sequence", "0", "-key="}, diagnostics));
    EXPECT_EQ(set.textValue("key"), "");
    EXPECT_EQ(set.integerValue("sequence"), 0);
}

}  // namespace
}  // namespace lumora
