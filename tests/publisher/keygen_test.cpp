#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/base64.h"
#include "publisher_fixture.h"
#include "support/test_support.h"
#include "trust/ed25519.h"

namespace lumora::test {
namespace {

// The text of a key file: one base64 line ending in a line feed, nothing else.
std::string keyLine(const std::string& path) {
    std::string text = readFile(path);
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    text.pop_back();
    EXPECT_EQ(text.find_first_of("\r\n \t"), std::string::npos);
    return text;
}

TEST(Keygen, WritesMatchingPrivateAndPublicKeyFiles) {
    TempDir dir;
    const unsigned oldMask = ::umask(022);
    ProcessResult made = runUpdater({"keygen", "-key", dir / "k", "-public", dir / "p"});
    ::umask(oldMask);
    ASSERT_EQ(made.exitCode, 0) << made.err;
    EXPECT_EQ(made.err, "");
    EXPECT_EQ(made.out, "");

    EXPECT_EQ(readFile(dir / "k").size(), 89u);
    EXPECT_EQ(readFile(dir / "p").size(), 45u);
    EXPECT_EQ(permissions(dir / "k"), 0600u);
    EXPECT_EQ(permissions(dir / "p"), 0644u);

    Outcome<std::string> privateKey = base64Decode(keyLine(dir / "k"));
    Outcome<std::string> publicKey = base64Decode(keyLine(dir / "p"));
    ASSERT_TRUE(privateKey.ok() && publicKey.ok());
    ASSERT_EQ(privateKey.value.size(), 64u);
    ASSERT_EQ(publicKey.value.size(), 32u);
    EXPECT_EQ(privateKey.value.substr(32), publicKey.value);
    // The second half is the public key of the seed, so signatures made with
    // the seed verify under the public key file's key.
    Outcome<ed25519::KeyPair> derived = ed25519::keyPairFromSeed(privateKey.value.substr(0, 32));
    ASSERT_TRUE(derived.ok());
    EXPECT_EQ(derived.value.publicKeyBytes(), publicKey.value);
    Outcome<std::string> signature = ed25519::sign(privateKey.value.substr(0, 32), "release");
    ASSERT_TRUE(signature.ok());
    EXPECT_TRUE(ed25519::verify(publicKey.value, "release", signature.value));

    // A second run makes a different key.
    ASSERT_EQ(runUpdater({"keygen", "-key", dir / "k2", "-public", dir / "p2"}).exitCode, 0);
    EXPECT_NE(readFile(dir / "k2"), readFile(dir / "k"));
}

TEST(Keygen, MissingRequiredFlagsWriteNothing) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    TempDir dir;
    const std::vector<Case> cases = {
        {{"keygen", "-public", dir / "p"}, "--key required"},
        {{"keygen", "-key", "", "-public", dir / "p"}, "--key required"},
        {{"keygen", "-key", dir / "k"}, "--public required"},
        {{"keygen", "-key", dir / "k", "-public="}, "--public required"},
        // Checked before the command word: sign needs it just the same.
        {{"sign", "-public", dir / "p", "-game", dir / "g", "-out", dir / "o"}, "--key required"},
    };
    for (const Case& c : cases) {
        ProcessResult result = runUpdater(c.args);
        EXPECT_EQ(result.exitCode, 1) << c.args.back();
        EXPECT_EQ(result.err, c.message + "\n") << c.args.back();
    }
    EXPECT_TRUE(listDir(dir.path()).empty());
}

TEST(Keygen, NeverOverwritesAKeyFile) {
    TempDir dir;
    // An existing private key file: the command fails before writing anything.
    writeFile(dir / "k", "old private\n");
    ProcessResult result = runUpdater({"keygen", "-key", dir / "k", "-public", dir / "p"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find(dir / "k"), std::string::npos) << result.err;
    EXPECT_EQ(readFile(dir / "k"), "old private\n");
    EXPECT_FALSE(exists(dir / "p"));

    // Only the public key file exists: the private key file is written first
    // and stays; the public key file is left as it was.
    writeFile(dir / "p2", "old public\n");
    result = runUpdater({"keygen", "-key", dir / "k2", "-public", dir / "p2"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find(dir / "p2"), std::string::npos) << result.err;
    EXPECT_EQ(readFile(dir / "p2"), "old public\n");
    EXPECT_EQ(readFile(dir / "k2").size(), 89u);
}

TEST(Keygen, HelpListsTheNineFlags) {
    TempDir dir;
    ProcessResult result = runUpdater({"keygen", "-h"});
    EXPECT_EQ(result.exitCode, 1);
    for (const char* help :
         {"private key file (keep outside repo/public output)", "new public key output", "verified native content .love",
          "new signed release JSON", "immutable public HTTPS game URL", "semantic content version",
          "strictly increasing release number", "source commit", "UTF-8 release notes file"}) {
        EXPECT_NE(result.err.find(help), std::string::npos) << help;
    }
    EXPECT_NE(result.err.find("Usage of keygen"), std::string::npos) << result.err;
    EXPECT_NE(runUpdater({"sign", "--help"}).err.find("Usage of sign"), std::string::npos);
}

TEST(Keygen, PublisherCommandsNeverCreateAnUpdateStore) {
    TempDir dir;
    const std::string root = dir / "save";
    ASSERT_EQ(runProgram("/bin/mkdir", {root}).exitCode, 0);
    // -root is not a publisher flag: a command-line error.
    for (const char* word : {"keygen", "sign"}) {
        ProcessResult result = runUpdater({word, "-key", dir / "k", "-public", dir / "p", "-root", root, "-job", "j"});
        EXPECT_EQ(result.exitCode, 1) << word;
        EXPECT_NE(result.err.find("root"), std::string::npos) << result.err;
    }
    EXPECT_FALSE(exists(dir / "k"));
    // After the first argument that is not a flag, parsing stops and the rest
    // is ignored: the keys are made and the save directory stays untouched.
    ProcessResult result = runUpdater({"keygen", "-key", dir / "k", "-public", dir / "p", "then", "-root", root});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(exists(dir / "k"));
    EXPECT_TRUE(listDir(root).empty());
}

}  // namespace
}  // namespace lumora::test
