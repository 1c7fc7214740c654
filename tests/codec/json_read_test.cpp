/*
 * Tests json::decode on small records shaped like the stored envelopes and a state record, bound
 * to member names through describe. The cases cover member names matched under case folding,
 * repeated and null members, unknown members, the integer range, values of the wrong kind, partial
 * application on failure, string escapes and UTF-8 repair, syntax errors with their offsets, and
 * the nesting limit. Failures are checked by message content: expectDecodeFails requires the
 * "json: " prefix and a key phrase.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "codec/json.h"
#include "codec/json_reader.h"

namespace lumora {
namespace {

// Shaped like the stored envelopes and the state record around them.
struct Inner {
    std::string Payload;
    std::string Signature;
};

// Binds the two text fields to the member names that the nested objects use.
void describe(json::Fields& f, Inner& r) { f.text("payload", r.Payload).text("signature", r.Signature); }

struct Outer {
    std::optional<Inner> Active;
    std::optional<Inner> Previous;
    std::string Source;
    std::string Kind;
    std::int64_t Highest = 0;
    bool Trial = false;
};

// source_commit and kind are the names the case-folding cases aim at, and highest and trial hold
// the integer and boolean cases.
void describe(json::Fields& f, Outer& r) {
    f.optionalRecord("active", r.Active)
        .optionalRecord("previous", r.Previous)
        .text("source_commit", r.Source)
        .text("kind", r.Kind)
        .integer("highest", r.Highest)
        .boolean("trial", r.Trial);
}

// An rfind that starts at position 0 can only match at the start, so this is a prefix test.
bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// A record whose every field holds a recognisable non-default value.
Outer preset() {
    // Every field differs from its default, so a test can tell a kept value from a reset one;
    // Previous stays absent, and one test checks that it remains so.
    Outer r;
    r.Active = Inner{"old-payload", "old-signature"};
    r.Source = "old-source";
    r.Kind = "old-kind";
    r.Highest = 41;
    r.Trial = true;
    return r;
}

// Decoding `json` into a record fails, with a message of the codec that
// contains `keyWords`.
void expectDecodeFails(const std::string& json, const std::string& keyWords) {
    Outer r;
    const Error e = json::decode(json, r);
    // An ASSERT inside a helper returns only from the helper, so the calling loop goes on to the
    // next case.
    ASSERT_TRUE(e) << json;
    EXPECT_TRUE(startsWith(e.message(), "json: ")) << e.message();
    EXPECT_NE(e.message().find(keyWords), std::string::npos) << json << " -> " << e.message();
}

TEST(JsonRead, MatchesMemberNamesUnderSimpleCaseFolding) {
    struct Case {
        std::string name;
        bool matches;
    };
    // A name matches when each character folds simply to the corresponding one in source_commit.
    // The long s, raw or escaped, folds to s, but any extra, missing or substituted character
    // fails, as do a fullwidth letter and U+0130.
    const Case cases[] = {
        {"source_commit", true},
        {"SOURCE_COMMIT", true},
        {"Source_Commit", true},
        {"\\u0053ource_commit", true},           // escaped "S"
        {"\xC5\xBFource_commit", true},           // U+017F LATIN SMALL LETTER LONG S
        {"\\u017fOURCE_COMMIT", true},
        {"sourcecommit", false},                   // underscore left out
        {"source-commit", false},                  // hyphen for underscore
        {"source_commit ", false},
        {"source_commi", false},
        {"source_commit_", false},
        {"\xC5\xBF\xC5\xBFource_commit", false},
        {"source_comm\xC4\xB0t", false},           // U+0130 is not a simple folding of "i"
        {"\xEF\xBD\x93ource_commit", false},       // fullwidth "s"
    };
    for (const Case& c : cases) {
        Outer r;
        // Each name becomes the only member of an object; a name that does not match is an unknown
        // member, which decodes without error and leaves Source empty.
        const Error e = json::decode("{\"" + c.name + "\":\"v\"}", r);
        ASSERT_FALSE(e) << c.name << ": " << e.message();
        EXPECT_EQ(r.Source, c.matches ? "v" : "") << c.name;
    }

    // The Kelvin sign folds to k, so written raw or escaped it still matches kind, as any mix of
    // cases does.
    const std::string kelvinNames[] = {"\xE2\x84\xAAind", "\\u212aIND", "KIND", "kInD"};
    for (const std::string& name : kelvinNames) {
        Outer r;
        ASSERT_FALSE(json::decode("{\"" + name + "\":\"v\"}", r)) << name;
        EXPECT_EQ(r.Kind, "v") << name;
    }
}

TEST(JsonRead, AppliesRepeatedMembersInTurn) {
    Outer r;
    // Later members override earlier ones whatever their case: highest ends at 2, trial at false
    // and kind at b.
    const Error e = json::decode(
        R"({"highest":1,"HIGHEST":2,"trial":true,"Trial":false,"kind":"a","KIND":"b",)"
        R"("active":{"payload":"p1","signature":"s1"},"Active":{"payload":"p2"}})",
        r);
    ASSERT_FALSE(e) << e.message();
    EXPECT_EQ(r.Highest, 2);
    EXPECT_FALSE(r.Trial);
    EXPECT_EQ(r.Kind, "b");
    // The second object decodes into the record that the first one made.
    ASSERT_TRUE(r.Active.has_value());
    EXPECT_EQ(r.Active->Payload, "p2");
    EXPECT_EQ(r.Active->Signature, "s1");

    // A null in between makes the record absent; the next object starts afresh.
    Outer s;
    ASSERT_FALSE(json::decode(R"({"active":{"payload":"p1","signature":"s1"},"active":null,"active":{"payload":"p2"}})", s));
    ASSERT_TRUE(s.Active.has_value());
    EXPECT_EQ(s.Active->Payload, "p2");
    // The object after the null starts from a fresh Inner, so Signature is empty instead of s1.
    EXPECT_EQ(s.Active->Signature, "");
}

TEST(JsonRead, NullLeavesValuesAndMakesRecordsAbsent) {
    Outer r = preset();
    // A null for a scalar member keeps its current value; only for a record does null make it
    // absent.
    ASSERT_FALSE(json::decode(R"({"source_commit":null,"kind":null,"highest":null,"trial":null,"active":null})", r));
    EXPECT_EQ(r.Source, "old-source");
    EXPECT_EQ(r.Kind, "old-kind");
    EXPECT_EQ(r.Highest, 41);
    EXPECT_TRUE(r.Trial);
    EXPECT_FALSE(r.Active.has_value());

    // A null for the whole document, with or without white space around it, decodes without error
    // and changes no field.
    for (const char* whole : {"null", " \r\n\tnull\n"}) {
        Outer s = preset();
        ASSERT_FALSE(json::decode(whole, s)) << whole;
        EXPECT_EQ(s.Source, "old-source");
        EXPECT_EQ(s.Highest, 41);
        EXPECT_TRUE(s.Active.has_value());
    }
}

TEST(JsonRead, FieldsThatNoMemberSetsKeepTheirValues) {
    Outer r = preset();
    // A nested object updates the record already present instead of replacing it, so Payload keeps
    // old-payload.
    ASSERT_FALSE(json::decode(R"({"kind":"new","active":{"signature":"new-signature"}})", r));
    EXPECT_EQ(r.Kind, "new");
    EXPECT_EQ(r.Source, "old-source");
    EXPECT_EQ(r.Highest, 41);
    EXPECT_TRUE(r.Trial);
    EXPECT_EQ(r.Active->Payload, "old-payload");
    EXPECT_EQ(r.Active->Signature, "new-signature");
    EXPECT_FALSE(r.Previous.has_value());

    Outer empty = preset();
    // An empty object is valid and changes nothing.
    ASSERT_FALSE(json::decode(" { } ", empty));
    EXPECT_EQ(empty.Highest, 41);
}

TEST(JsonRead, IgnoresUnknownMembersOfAnyShape) {
    Outer r;
    // A number with 5,000 integer digits and a 3,000-digit exponent, in an unknown member, must
    // still be accepted.
    const std::string longNumber = "-" + std::string(5000, '7') + ".5e-" + std::string(3000, '9');
    // The highest inside the unknown x object does not reach the record; only the top-level
    // highest:5 does, and extra inside active is ignored as well.
    const Error e = json::decode(
        R"({"x":{"a":[1,{"b":null,"c":[true,false,[]]}],"highest":99},"highest":5,"y":[[],{}],)"
        R"("z":-1.5E+10,"w":"\u00e9\ud83d\ude00","active":{"extra":{"payload":"no"},"payload":"yes"},"n":)" +
            longNumber + "}",
        r);
    ASSERT_FALSE(e) << e.message();
    EXPECT_EQ(r.Highest, 5);
    ASSERT_TRUE(r.Active.has_value());
    EXPECT_EQ(r.Active->Payload, "yes");

    // Ignored members are still checked.
    for (const char* bad : {R"({"x":[1,]})", R"({"x":{"a"}})", R"({"x":01})", R"({"x":"\q"})", R"({"x":[}})"}) {
        Outer s;
        // Each input has a syntax error inside an unknown member, and decode fails on each of
        // them.
        EXPECT_TRUE(json::decode(bad, s)) << bad;
    }
}

TEST(JsonRead, IntegerFieldsTakeOnlyIntegersWithinSigned64Bits) {
    struct Case {
        std::string number;
        bool ok;
        std::int64_t value;     // when ok
        std::string keyWords;   // in the message when not ok
    };
    // An integer field takes exactly the int64 range, and -0 gives 0; a fraction or exponent fails
    // even when the value is whole, as 1.0 and 1E+0 show.
    const Case cases[] = {
        {"0", true, 0, ""},
        {"-0", true, 0, ""},
        {"7", true, 7, ""},
        {"-12", true, -12, ""},
        {"9223372036854775807", true, INT64_MAX, ""},
        {"-9223372036854775808", true, INT64_MIN, ""},
        {"9223372036854775808", false, 0, "out of range"},
        {"-9223372036854775809", false, 0, "out of range"},
        {"18446744073709551616", false, 0, "out of range"},
        {"1" + std::string(400, '0'), false, 0, "out of range"},
        {"1.0", false, 0, "not an integer"},
        {"1.5", false, 0, "not an integer"},
        {"1e2", false, 0, "not an integer"},
        {"1E+0", false, 0, "not an integer"},
        {"-0.0", false, 0, "not an integer"},
        {"\"1\"", false, 0, "cannot decode string into integer field"},
        {"true", false, 0, "cannot decode boolean into integer field"},
        {"[1]", false, 0, "cannot decode array into integer field"},
        {"{}", false, 0, "cannot decode object into integer field"},
    };
    for (const Case& c : cases) {
        Outer r;
        // Starting from 3 lets a failing case show that the field was left unchanged.
        r.Highest = 3;
        const Error e = json::decode("{\"highest\":" + c.number + "}", r);
        if (c.ok) {
            ASSERT_FALSE(e) << c.number << ": " << e.message();
            EXPECT_EQ(r.Highest, c.value) << c.number;
        } else {
            ASSERT_TRUE(e) << c.number;
            EXPECT_TRUE(startsWith(e.message(), "json: ")) << e.message();
            EXPECT_NE(e.message().find(c.keyWords), std::string::npos) << e.message();
            // The message names the member, in quotes.
            EXPECT_NE(e.message().find("\"highest\""), std::string::npos) << e.message();
            // The 401-digit case is the one that checks that the message stays under 120
            // characters.
            EXPECT_LT(e.message().size(), 120u) << "a long number is shortened in the message";
            EXPECT_EQ(r.Highest, 3);
        }
    }
}

TEST(JsonRead, ValuesOfTheWrongKindFail) {
    struct Case {
        std::string json;
        std::string keyWords;
    };
    // Each message names the JSON kind found, the kind of field expected and, for a member, its
    // quoted name; at the top level the target is "a record".
    const Case cases[] = {
        {R"({"kind":1})", "cannot decode number into text field \"kind\""},
        {R"({"kind":false})", "cannot decode boolean into text field"},
        {R"({"kind":["a"]})", "cannot decode array into text field"},
        {R"({"kind":{}})", "cannot decode object into text field"},
        {R"({"trial":1})", "cannot decode number into boolean field \"trial\""},
        {R"({"trial":"true"})", "cannot decode string into boolean field"},
        {R"({"active":"x"})", "cannot decode string into record field \"active\""},
        {R"({"active":[]})", "cannot decode array into record field"},
        {R"({"active":{"payload":7}})", "cannot decode number into text field \"payload\""},
        {"[]", "cannot decode array into a record"},
        {"12", "cannot decode number into a record"},
        {R"("x")", "cannot decode string into a record"},
        {"true", "cannot decode boolean into a record"},
    };
    for (const Case& c : cases) expectDecodeFails(c.json, c.keyWords);
}

TEST(JsonRead, AFailureKeepsWhatWasDecodedBeforeIt) {
    Outer r;
    // Decoding stops at the number given for signature: highest and payload, applied before it,
    // stay, while kind, which comes after, stays empty.
    const Error e = json::decode(R"({"highest":7,"active":{"payload":"p","signature":1},"kind":"late"})", r);
    ASSERT_TRUE(e);
    EXPECT_EQ(r.Highest, 7);
    ASSERT_TRUE(r.Active.has_value());
    EXPECT_EQ(r.Active->Payload, "p");
    EXPECT_EQ(r.Kind, "");

    // Malformed JSON is found before anything is applied.
    Outer s;
    // The fault here comes after a complete object, yet highest and kind stay at their defaults.
    EXPECT_TRUE(json::decode(R"({"highest":7,"kind":"x"} trailing)", s));
    EXPECT_EQ(s.Highest, 0);
    EXPECT_EQ(s.Kind, "");
}

TEST(JsonRead, DecodesStringEscapesAndReplacesInvalidText) {
    struct Case {
        std::string literal;  // between the quotation marks
        std::string text;
    };
    // U+FFFD, the replacement character, in UTF-8.
    const std::string fffd = "\xEF\xBF\xBD";
    // Invalid UTF-8 is replaced, not rejected. An unpaired surrogate escape gives a single
    // replacement, and whatever follows it is decoded on its own terms.
    const Case cases[] = {
        {R"(\"\\\/\b\f\n\r\t)", "\"\\/\b\f\n\r\t"},
        {R"(\u0041\u00e9\u20AC\u0000)", std::string("A\xC3\xA9\xE2\x82\xAC\0", 7)},
        {R"(\ud83d\ude00)", "\xF0\x9F\x98\x80"},                 // surrogate pair
        {R"(\uD800\uDC00)", "\xF0\x90\x80\x80"},
        {R"(\ud800)", fffd},                                      // unpaired high
        {R"(\udc00)", fffd},                                      // unpaired low
        {R"(\ud800x)", fffd + "x"},
        {R"(\ud800\u0041)", fffd + "A"},                          // next escape is kept
        {R"(\ud800\ud800\udc00)", fffd + "\xF0\x90\x80\x80"},
        {R"(\ude00\ud83d)", fffd + fffd},
        {"caf\xC3\xA9 \xE2\x80\xA8 \xF4\x8F\xBF\xBF", "caf\xC3\xA9 \xE2\x80\xA8 \xF4\x8F\xBF\xBF"},
        {"a\xFF" "b", "a" + fffd + "b"},
        {"\xE2\x82" "a", fffd + fffd + "a"},                      // truncated sequence: one per byte
        {"\xC0\xAF", fffd + fffd},                                // overlong
        {"\xED\xA0\x80", fffd + fffd + fffd},                     // encoded surrogate
        {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},          // above U+10FFFF
        {"\xE2\x82", fffd + fffd},                                // truncated at the closing quote
        {"\x7F", "\x7F"},
    };
    for (const Case& c : cases) {
        Outer r;
        const Error e = json::decode("{\"kind\":\"" + c.literal + "\"}", r);
        ASSERT_FALSE(e) << c.literal << ": " << e.message();
        EXPECT_EQ(r.Kind, c.text) << c.literal;
    }
}

TEST(JsonRead, RejectsInvalidJson) {
    struct Case {
        std::string json;
        std::string keyWords;
    };
    // Offsets count bytes from 0: in the case with a trailing x the object is 13 bytes long, so x
    // is at offset 13, and in {"a":1,} the brace is at offset 7.
    const Case cases[] = {
        {"", "unexpected end of input"},
        {" \n\t ", "unexpected end of input"},
        {"{", "unexpected end of input"},
        {R"({"highest":1)", "unexpected end of input"},
        {R"({"kind":"abc)", "unexpected end of input"},
        {R"({"kind":"\u12)", "unexpected end of input"},
        {R"({"highest":1}x)", "invalid character 'x' after top-level value at offset 13"},
        {"{}{}", "after top-level value"},
        {"{} null", "after top-level value"},
        {R"({"a":1,})", "invalid character '}' at offset 7"},
        {"{'a':1}", "invalid character '''"},
        {R"({"a" 1})", "invalid character '1'"},
        {R"({"a":1 "b":2})", "invalid character '\"'"},
        {"{a:1}", "invalid character 'a'"},
        {"[1,2", "unexpected end of input"},
        {"[1 2]", "invalid character '2'"},
        {std::string("{\"kind\":\"a\tb\"}"), "control byte 0x09 in string"},
        {std::string("{\"kind\":\"a\0b\"}", 14), "control byte 0x00 in string"},
        {R"({"kind":"\x"})", "invalid escape"},
        {R"({"kind":"\u12g4"})", "invalid character 'g'"},
        {R"({"kind":"\U0041"})", "invalid escape"},
        {R"({"highest":01})", "invalid character '1'"},
        {R"({"highest":-})", "invalid character '}'"},
        {R"({"highest":1.})", "invalid character '}'"},
        {R"({"highest":.5})", "invalid character '.'"},
        {R"({"highest":+1})", "invalid character '+'"},
        {R"({"highest":1e})", "invalid character '}'"},
        {R"({"highest":NaN})", "invalid character 'N'"},
        {R"({"trial":tru})", "invalid character '}'"},
        {R"({"trial":True})", "invalid character 'T'"},
        {"nul", "unexpected end of input"},
        {"\xEF\xBB\xBF{}", "invalid byte 0xef at offset 0"},   // a byte-order mark is not white space
        {"{}\f", "invalid byte 0x0c after top-level value"},
    };
    for (const Case& c : cases) expectDecodeFails(c.json, c.keyWords);
}

TEST(JsonRead, LimitsNestingDepth) {
    // The record's own object is the first level.
    auto nested = [](std::size_t levels) {
        // levels - 1 pairs of brackets nest inside the object, so nested(n) reaches depth n
        // counting the object; example: nested(3) is {"x":[[]]}.
        return R"({"x":)" + std::string(levels - 1, '[') + std::string(levels - 1, ']') + "}";
    };
    Outer r;
    // json::maxDepth itself is accepted and one level more fails; the expected message puts the
    // limit at 1000.
    const Error atLimit = json::decode(nested(json::maxDepth), r);
    EXPECT_FALSE(atLimit) << atLimit.message();

    const Error beyond = json::decode(nested(json::maxDepth + 1), r);
    ASSERT_TRUE(beyond);
    EXPECT_NE(beyond.message().find("nesting deeper than 1000 levels"), std::string::npos) << beyond.message();

    // Far deeper input, of objects and arrays, unclosed: fails without exhausting the stack.
    std::string deep;
    // 200,000 alternating array and object openings, 100,000 of each, never closed; the expected
    // message is about nesting, not the end of input, so the depth limit must stop the reader
    // first.
    for (int i = 0; i < 200000; ++i) {
        deep += i % 2 == 0 ? "[" : "{\"a\":";
    }
    const Error hostile = json::decode(deep, r);
    ASSERT_TRUE(hostile);
    EXPECT_NE(hostile.message().find("nesting"), std::string::npos) << hostile.message();
}

}  // namespace
}  // namespace lumora
