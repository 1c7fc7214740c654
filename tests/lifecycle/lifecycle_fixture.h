// An in-process Engine over a fresh save directory, with releases signed in
// the test by the well-known RFC 8032 test-1 key that the engine trusts.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "lifecycle/state.h"
#include "store/engine.h"
#include "support/test_releases.h"
#include "support/test_support.h"

namespace lumora::test {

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
