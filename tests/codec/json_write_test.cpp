/*
 * Tests the JSON writer against records declared through describe functions. Each describe
 * overload names a record's members in order on a json::Fields builder, and json::encode,
 * encodeIndented, indent and decode all work from that description. The cases cover compact member
 * order and the dropping of empty optionals, string escaping, byte-by-byte replacement of invalid
 * UTF-8, a round trip through decode, and the two-space indented layout.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "codec/json.h"

namespace lumora {
namespace {

// Two-string record nested inside State; the keys it is written under come from its describe
// overload, not from these field names.
struct Envelope {
    std::string Payload;
    std::string Signature;
};

// The order of the chained calls is the order of the written members: payload before signature, as
// every expected string shows.
void describe(json::Fields& f, Envelope& e) { f.text("payload", e.Payload).text("signature", e.Signature); }

// Trial and Highest are always written, even at their defaults: an empty State encodes to exactly
// those two members.
struct State {
    std::optional<Envelope> Active;
    std::optional<Envelope> Previous;
    bool Trial = false;
    std::int64_t Highest = 0;
};

// optionalRecord drops the whole member when its optional is empty. On decode, as the round-trip
// test shows, a member that is absent leaves the field as it was.
void describe(json::Fields& f, State& s) {
    f.optionalRecord("active", s.Active).optionalRecord("previous", s.Previous).boolean("trial", s.Trial).integer(
        "highest", s.Highest);
}

struct Note {
    std::string Text;
};

// Note writes its single string under the key notes, so each escaping case reduces to comparing
// the text between the quotes of {"notes":"..."}.
void describe(json::Fields& f, Note& n) { f.text("notes", n.Text); }

std::string encodeText(const std::string& text) { return json::encode(Note{text}); }

// Checks key order, the dropping of empty optionals, and both int64 extremes written out in full
// decimal.
TEST(JsonWrite, WritesCompactMembersInFieldOrderAndLeavesOutAbsentRecords) {
    State s;
    EXPECT_EQ(json::encode(s), R"({"trial":false,"highest":0})");

    s.Previous = Envelope{"cA==", "c2ln"};
    s.Trial = true;
    s.Highest = INT64_MIN;
    EXPECT_EQ(json::encode(s), R"({"previous":{"payload":"cA==","signature":"c2ln"},"trial":true,"highest":-9223372036854775808})");

    // An engaged but default Envelope is still written, with empty strings: only an empty optional
    // drops a member.
    s.Active = Envelope{};
    s.Highest = INT64_MAX;
    EXPECT_EQ(json::encode(s),
              R"({"active":{"payload":"","signature":""},"previous":{"payload":"cA==","signature":"c2ln"},)"
              R"("trial":true,"highest":9223372036854775807})");
}

TEST(JsonWrite, EscapesStrings) {
    struct Case {
        std::string text;
        std::string written;  // between the quotation marks
    };
    const Case cases[] = {
        {"plain text 123", "plain text 123"},
        {"\"", R"(\")"},
        {"\\", R"(\\)"},
        {"/", "/"},
        {"\b\f\n\r\t", R"(\b\f\n\r\t)"},
        {std::string("\0\x01\x1f", 3), R"(\u0000\u0001\u001f)"},
        {"\x0b\x1b", R"(\u000b\u001b)"},
        {"\x7f", "\x7f"},
        {"<a href='x'>&amp;</a>", R"(\u003ca href='x'\u003e\u0026amp;\u003c/a\u003e)"},
        {"a\xE2\x80\xA8" "b\xE2\x80\xA9" "c", R"(a\u2028b\u2029c)"},
        {"\xE2\x80\xA7\xE2\x80\xAA", "\xE2\x80\xA7\xE2\x80\xAA"},   // neighbours of U+2028/2029 as they are
        {"caf\xC3\xA9 \xF0\x9F\x98\x80 \xEF\xBF\xBD", "caf\xC3\xA9 \xF0\x9F\x98\x80 \xEF\xBF\xBD"},
    };
    for (const Case& c : cases) {
        // Streaming c.written names the failing case in the test output.
        EXPECT_EQ(encodeText(c.text), R"({"notes":")" + c.written + "\"}") << c.written;
    }
}

TEST(JsonWrite, WritesEachInvalidByteAsOneReplacementCharacter) {
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        std::string text;
        std::string written;
    };
    // Every byte that cannot be part of a valid sequence becomes its own U+FFFD, not one per
    // broken sequence. The cut-off \xE2\x82 gives two, and \xF0\x9F\x98 gives three. A valid byte
    // after the broken run, like < here, is still escaped normally.
    const Case cases[] = {
        {"a\xFF" "b", "a" + fffd + "b"},
        {"\x80\x80", fffd + fffd},
        {"\xE2\x82", fffd + fffd},                    // truncated at the end
        {"\xE2\x82<", fffd + fffd + "\\u003c"},
        {"\xC0\xAF", fffd + fffd},                    // overlong
        {"\xED\xA0\x80", fffd + fffd + fffd},         // encoded surrogate
        {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},
        {"\xF0\x9F\x98", fffd + fffd + fffd},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(encodeText(c.text), R"({"notes":")" + c.written + "\"}");
    }
}

TEST(JsonWrite, EncodedRecordsDecodeToEqualValues) {
    std::string awkward;
    // Every byte from 1 to 127, so each control and escaped character passes through encode and
    // decode; NUL is covered by the signature instead.
    for (int i = 1; i < 128; ++i) {
        awkward += static_cast<char>(i);
    }
    awkward += "\xE2\x80\xA8\xE2\x80\xA9\xF0\x9F\x98\x80\xC3\xA9";

    State s;
    s.Active = Envelope{awkward, std::string("\0 zero", 6)};
    s.Trial = true;
    s.Highest = -5;
    const std::string encoded = json::encode(s);
    // Compact output has no raw newline, so the \n taken from the awkward string must have been
    // written as an escape.
    EXPECT_EQ(encoded.find('\n'), std::string::npos);

    State back;
    back.Previous = Envelope{"stale", "stale"};  // no member names it, so it stays
    const Error e = json::decode(encoded, back);
    ASSERT_FALSE(e) << e.message();
    ASSERT_TRUE(back.Active.has_value());
    EXPECT_EQ(back.Active->Payload, awkward);
    EXPECT_EQ(back.Active->Signature, std::string("\0 zero", 6));
    EXPECT_TRUE(back.Previous.has_value());
    EXPECT_TRUE(back.Trial);
    EXPECT_EQ(back.Highest, -5);
    // Comparing encodings checks every member at once, including the stale Previous that decode
    // left in place.
    EXPECT_EQ(json::encode(back), json::encode(State{s.Active, Envelope{"stale", "stale"}, true, -5}));
}

TEST(JsonWrite, IndentsForReadersWithTwoSpacesPerLevel) {
    EXPECT_EQ(json::encodeIndented(Envelope{"cGF5", "c2ln"}),
              "{\n  \"payload\": \"cGF5\",\n  \"signature\": \"c2ln\"\n}");

    // Brackets, commas and colons inside strings are text, not layout.
    State s;
    // Escaped quotes and a trailing backslash inside the payload check that the indenter tracks
    // where a string really ends before it treats brackets or commas as layout.
    s.Active = Envelope{"{\"a\":[1,2]}\\", ""};
    EXPECT_EQ(json::encodeIndented(s),
              "{\n"
              "  \"active\": {\n"
              "    \"payload\": \"{\\\"a\\\":[1,2]}\\\\\",\n"
              "    \"signature\": \"\"\n"
              "  },\n"
              "  \"trial\": false,\n"
              "  \"highest\": 0\n"
              "}");
    // indent also reformats an already compact string, and it keeps an empty object and an empty
    // array on one line as {} and [].
    EXPECT_EQ(json::indent(R"({"a":{},"b":[]})"), "{\n  \"a\": {},\n  \"b\": []\n}");
}

}  // namespace
}  // namespace lumora
