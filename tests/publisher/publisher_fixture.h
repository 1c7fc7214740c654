// Runs the shipped program's publisher commands in a scratch directory that
// holds a fresh key pair, a small game archive and a notes file.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace lumora::test {

// The shipped program run with these arguments.
ProcessResult runUpdater(const std::vector<std::string>& args);

// Writes a ZIP archive at `path` holding the given file names (each with a
// line of Lua), and returns its size and its SHA-256 digest as sha256sum
// computes it: "SIZE HEX".
std::string writeArchive(const std::string& path, const std::vector<std::string>& names);

// The permission bits of a file.
unsigned permissions(const std::string& path);

class PublisherTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The arguments of a "sign" run with the current flags, in flag order.
    std::vector<std::string> signArgs() const;
    ProcessResult signRelease() const { return runUpdater(signArgs()); }

    TempDir dir;
    std::string privateKey;  // path of the key pair's private key file
    std::string publicKey;   // path of its public key file
    std::string game;        // a valid game archive
    std::string gameFacts;   // writeArchive's "SIZE HEX" of it
    std::string notes;       // notes file holding "First release\n"
    std::string out;         // where the signed release goes
    // Flag name (without the dash) to value; a flag not in the map is not given.
    std::map<std::string, std::string> flags;

private:
    unsigned oldMask_ = 0;
};

}  // namespace lumora::test
