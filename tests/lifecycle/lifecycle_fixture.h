// An in-process Engine over a fresh save directory, with releases signed in
// the test by the well-known RFC 8032 test-1 key that the engine trusts.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "lifecycle/state.h"
#include "store/engine.h"
#include "support/test_support.h"

namespace lumora::test {

// A release that meets every rule, with the given sequence and version.
Release releaseOf(int64_t sequence, const std::string& version = "0.3.0");

// The envelope of `release`, signed with the trusted test key.
Envelope signedEnvelope(const Release& release);
Envelope signedEnvelope(int64_t sequence, const std::string& version = "0.3.0");

// An envelope whose signature belongs to other bytes than its payload.
Envelope wronglySigned(int64_t sequence);

class LifecycleTest : public ::testing::Test {
protected:
    void SetUp() override;

    std::string storePath(const std::string& name) const { return root_ + "/.lumora-updates-v1/" + name; }
    std::string statePath() const { return storePath("state.json"); }
    const std::string& root() const { return root_; }

    // A release whose archive (a playable game) lies in the store's content
    // directory, so that it passes the content check.
    Release storedRelease(int64_t sequence, const std::string& version);

    // Writes state.json as the JSON encoding of these fields.
    void writeState(const std::optional<Envelope>& active, const std::optional<Envelope>& previous, bool trial,
                    int64_t highest);

    TempDir dir_;
    std::string root_;
    Engine engine_;
};

}  // namespace lumora::test
