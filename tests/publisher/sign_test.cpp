#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "codec/base64.h"
#include "codec/json.h"
#include "publisher_fixture.h"
#include "store/engine.h"
#include "support/test_support.h"
#include "trust/release.h"

namespace lumora::test {
namespace {

const std::string kUrlMessage = "update URL must use HTTPS without credentials or fragments";

// The key of a public key file as an engine holds it.
std::string publicKeyBytes(const std::string& path) {
    Outcome<std::string> key = base64Decode(readFile(path));
    EXPECT_TRUE(key.ok()) << key.error.message();
    return key.value;
}

// Reads a signed release file, checks its four-line layout and verifies it
// under `key` as the updater does.
Outcome<Release> verifiedRelease(const std::string& path, const std::string& key) {
    const std::string text = readFile(path);
    Envelope envelope;
    if (Error error = json::decode(text, envelope)) return error;
    EXPECT_EQ(text, "{\n  \"payload\": \"" + envelope.Payload + "\",\n  \"signature\": \"" + envelope.Signature +
                        "\"\n}\n");
    EXPECT_EQ(envelope.Signature.size(), 88u);
    Engine engine;
    engine.publicKey = key;
    return engine.verify(envelope);
}

// The decoded payload bytes of a signed release file.
std::string payloadBytes(const std::string& path) {
    Envelope envelope;
    EXPECT_FALSE(json::decode(readFile(path), envelope));
    return base64Decode(envelope.Payload).value;
}

class Sign : public PublisherTest {
protected:
    // Expects the run to fail with exactly `message` and to leave no output.
    void expectFailure(const std::string& message) {
        ProcessResult result = signRelease();
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err, message + "\n");
        EXPECT_FALSE(exists(out));
    }
    // Expects a failure of the file system about `path`, and no output.
    void expectFileSystemFailure(const std::string& path) {
        ProcessResult result = signRelease();
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err.rfind("open " + path + ": ", 0), 0u) << result.err;
        EXPECT_FALSE(exists(out));
    }
};

TEST_F(Sign, WritesAReleaseTheUpdaterAccepts) {
    ProcessResult result = signRelease();
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(permissions(out), 0644u);

    Outcome<Release> release = verifiedRelease(out, publicKeyBytes(publicKey));
    ASSERT_TRUE(release.ok()) << release.error.message();
    EXPECT_EQ(release.value.Schema, 1);
    EXPECT_EQ(release.value.Sequence, 14);
    EXPECT_EQ(release.value.Version, "1.4.0");
    EXPECT_EQ(release.value.Source, "3f2a9c1");
    EXPECT_EQ(release.value.Runtime, "love-11.5-updater-v1");
    EXPECT_EQ(release.value.URL, "https://cdn.example.com/lumora/1.4.0.love");
    EXPECT_EQ(std::to_string(release.value.Bytes) + " " + release.value.SHA256, gameFacts);
    EXPECT_EQ(release.value.Notes, "First release\n");
    // The payload is the compact encoding, members in field order.
    EXPECT_EQ(payloadBytes(out), json::encode(release.value));

    // Another key does not accept it.
    TempDir other;
    ASSERT_EQ(runUpdater({"keygen", "-key", other / "k", "-public", other / "p"}).exitCode, 0);
    EXPECT_EQ(verifiedRelease(out, publicKeyBytes(other / "p")).error.message(), "update signature rejected");
}

TEST_F(Sign, OptionalInputsMayBeLeftOut) {
    // No -public, no -source, and an empty notes file.
    flags.erase("public");
    flags.erase("source");
    writeFile(notes, "");
    ProcessResult result = signRelease();
    ASSERT_EQ(result.exitCode, 0) << result.err;
    Outcome<Release> release = verifiedRelease(out, publicKeyBytes(publicKey));
    ASSERT_TRUE(release.ok()) << release.error.message();
    EXPECT_EQ(release.value.Source, "");
    EXPECT_EQ(release.value.Notes, "");
}

TEST_F(Sign, ReadsKeyTextWithSurroundingWhiteSpace) {
    const std::string line = readFile(privateKey);
    const std::string key = line.substr(0, line.size() - 1);
    const std::vector<std::string> texts = {
        key, "  " + key + "  ", "\t" + key + "\r\n", "\r\n\n" + key + "\v\f\n", key.substr(0, 40) + "\r\n" + key.substr(40),
    };
    for (size_t i = 0; i < texts.size(); ++i) {
        const std::string path = dir / ("key" + std::to_string(i));
        writeFile(path, texts[i]);
        flags["key"] = path;
        flags["out"] = dir / ("out" + std::to_string(i));
        writeFile(dir / ("pub" + std::to_string(i)), "\n " + readFile(publicKey) + "\t");
        flags["public"] = dir / ("pub" + std::to_string(i));
        ProcessResult result = signRelease();
        EXPECT_EQ(result.exitCode, 0) << i << ": " << result.err;
    }
}

TEST_F(Sign, RejectsKeysThatAreNotThePublishersKey) {
    const std::string publicLine = readFile(publicKey);
    const std::string privateLine = readFile(privateKey);
    TempDir other;
    ASSERT_EQ(runUpdater({"keygen", "-key", other / "k", "-public", other / "p"}).exitCode, 0);

    struct Case {
        std::string keyText;     // private key file content
        std::string publicText;  // public key file content; "" leaves -public out
        std::string message;
    };
    const std::vector<Case> cases = {
        {publicLine, "", "invalid publisher key"},                      // 32 bytes
        {privateLine.substr(0, 80) + "\n", "", "invalid publisher key"},  // 60 bytes
        {privateLine + privateLine, "", "invalid publisher key"},        // two keys
        {"not a key!\n", "", "invalid publisher key"},
        {"\n", "", "invalid publisher key"},
        {privateLine, readFile(other / "p"), "publisher key does not match the packaged public key"},
        {privateLine, "this is not base64\n", "publisher key does not match the packaged public key"},
        {privateLine, privateLine, "publisher key does not match the packaged public key"},
        {privateLine, "\n", "publisher key does not match the packaged public key"},
        // A seed with another key's public half: the self-check refuses it.
        {base64Encode(base64Decode(privateLine).value.substr(0, 32) + base64Decode(readFile(other / "p")).value), "",
         "update signature rejected"},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        writeFile(dir / "case.key", cases[i].keyText);
        writeFile(dir / "case.pub", cases[i].publicText);
        flags["key"] = dir / "case.key";
        if (cases[i].publicText.empty()) {
            flags.erase("public");
        } else {
            flags["public"] = dir / "case.pub";
        }
        expectFailure(cases[i].message);
    }
}

TEST_F(Sign, SelfCheckRefusesWhatTheUpdaterWouldRefuse) {
    struct Case {
        std::string flag;
        std::optional<std::string> value;  // nullopt leaves the flag out
        std::string message;
    };
    const std::vector<Case> cases = {
        {"sequence", std::nullopt, "invalid release metadata"},
        {"sequence", "-3", "invalid release metadata"},
        {"sequence", "9007199254740992", "invalid release metadata"},
        {"version", "1.2", "invalid release metadata"},
        {"version", std::nullopt, "invalid release metadata"},
        {"source", std::string(65, 'c'), "invalid release metadata"},
        {"url", "https://user:secret@cdn.example.com/game.love", kUrlMessage},
        {"url", "http://cdn.example.com/game.love", kUrlMessage},
        {"url", std::nullopt, kUrlMessage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flag + "=" + c.value.value_or("(absent)"));
        const auto saved = flags;
        if (c.value) {
            flags[c.flag] = *c.value;
        } else {
            flags.erase(c.flag);
        }
        expectFailure(c.message);
        flags = saved;
    }
    // The largest sequence passes.
    flags["sequence"] = "9007199254740991";
    EXPECT_EQ(signRelease().exitCode, 0);
}

TEST_F(Sign, NotesAreTakenWholeAndUnchanged) {
    struct Case {
        std::string text;
        std::string expected;  // Notes after verification
    };
    const std::vector<Case> cases = {
        {"Fixed the lighthouse.\n\n", "Fixed the lighthouse.\n\n"},
        {"  padded\r\n", "  padded\r\n"},
        {"caf\xc3\xa9 \xe2\x80\xa8 <b>&", "caf\xc3\xa9 \xe2\x80\xa8 <b>&"},
        {"bad \xff\xfe end", "bad \xef\xbf\xbd\xef\xbf\xbd end"},
        {std::string(4096, 'n'), std::string(4096, 'n')},
        {std::string(1, '\0') + "x", std::string(1, '\0') + "x"},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        writeFile(notes, cases[i].text);
        flags["out"] = dir / ("release" + std::to_string(i) + ".json");
        ProcessResult result = signRelease();
        ASSERT_EQ(result.exitCode, 0) << result.err;
        Outcome<Release> release = verifiedRelease(flags["out"], publicKeyBytes(publicKey));
        ASSERT_TRUE(release.ok()) << release.error.message();
        EXPECT_EQ(release.value.Notes, cases[i].expected);
    }
}

TEST_F(Sign, NotesBeyondTheLimitsFailTheSelfCheck) {
    writeFile(notes, std::string(4097, 'n'));
    expectFailure("invalid release metadata");
    // Within the notes limit, but each "<" takes six bytes in the payload.
    writeFile(notes, std::string(4096, '<'));
    expectFailure("invalid signed payload");
    // A huge or endless notes file is read only up to a bound and fails the
    // same way.
    writeFile(notes, std::string(3 << 20, 'n'));
    expectFailure("invalid signed payload");
    flags["notes"] = "/dev/zero";
    expectFailure("invalid signed payload");
}

TEST_F(Sign, MissingFilesFailWithTheFileSystemsMessage) {
    // Without -notes the notes file is still read.
    flags.erase("notes");
    expectFileSystemFailure("");
    flags["notes"] = dir / "missing.txt";
    expectFileSystemFailure(dir / "missing.txt");
    flags["notes"] = notes;
    flags["public"] = dir / "missing.pub";
    expectFileSystemFailure(dir / "missing.pub");
    flags["key"] = dir / "missing.key";
    expectFileSystemFailure(dir / "missing.key");
}

TEST_F(Sign, EndlessKeyFileIsNotAKey) {
    flags["key"] = "/dev/zero";
    expectFailure("invalid publisher key");
    flags["key"] = privateKey;
    flags["public"] = "/dev/zero";
    expectFailure("publisher key does not match the packaged public key");
}

TEST_F(Sign, ArchiveMustMeetTheArchiveRules) {
    writeArchive(dir / "incomplete.love", {"main.lua", "conf.lua"});
    flags["game"] = dir / "incomplete.love";
    expectFailure("incomplete game update");

    writeArchive(dir / "unsafe.love", {"main.lua", "conf.lua", "native_updates.lua", "../escape.lua"});
    flags["game"] = dir / "unsafe.love";
    expectFailure("unsafe update archive");

    writeFile(dir / "plain.love", "this is not a zip archive");
    flags["game"] = dir / "plain.love";
    ProcessResult result = signRelease();
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_FALSE(result.err.empty());
    EXPECT_FALSE(exists(out));

    flags.erase("game");
    result = signRelease();
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_FALSE(result.err.empty());
    EXPECT_FALSE(exists(out));
}

TEST_F(Sign, InputsAreCheckedInOrder) {
    // Key before public key before archive before notes: with every later
    // input broken too, the first broken one decides.
    writeFile(dir / "bad.key", "x\n");
    writeFile(dir / "bad.pub", "x\n");
    writeFile(dir / "bad.love", "x");
    flags["notes"] = dir / "missing.txt";
    flags["game"] = dir / "bad.love";
    flags["public"] = dir / "bad.pub";
    flags["key"] = dir / "bad.key";
    flags["version"] = "1.2";
    expectFailure("invalid publisher key");
    flags["key"] = privateKey;
    expectFailure("publisher key does not match the packaged public key");
    flags["public"] = publicKey;
    ProcessResult archiveFailure = signRelease();
    EXPECT_EQ(archiveFailure.exitCode, 1);
    EXPECT_EQ(archiveFailure.err.find("missing.txt"), std::string::npos) << archiveFailure.err;
    flags["game"] = game;
    expectFileSystemFailure(dir / "missing.txt");
    flags["notes"] = notes;
    expectFailure("invalid release metadata");
}

TEST_F(Sign, NeverOverwritesTheOutputFile) {
    ASSERT_EQ(signRelease().exitCode, 0);
    const std::string first = readFile(out);
    flags["sequence"] = "15";
    ProcessResult second = signRelease();
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_EQ(second.err.rfind("open " + out + ": ", 0), 0u) << second.err;
    EXPECT_EQ(readFile(out), first);
}

}  // namespace
}  // namespace lumora::test
