#include "store/patterns.h"

#include <gtest/gtest.h>

#include <string>

namespace lumora {
namespace {

struct Case {
    std::string text;
    bool accepted;
};

TEST(Patterns, JobToken) {
    const Case cases[] = {
        {"a", true},
        {"job-42-ABC", true},
        {"-", true},
        {std::string(80, 'x'), true},
        {std::string(81, 'x'), false},
        {"", false},
        {"job_1", false},
        {"job 1", false},
        {"job1\n", false},
        {"\njob1", false},
        {"job.1", false},
        {"job/1", false},
        {std::string("job\0x", 5), false},
        {"j\xc3\xa9", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(matchesJob(c.text), c.accepted) << '"' << c.text << '"';
        EXPECT_EQ(jobPattern.matches(c.text), c.accepted) << '"' << c.text << '"';
    }
}

TEST(Patterns, Version) {
    const Case cases[] = {
        {"1.2.3", true},
        {"0.2.0", true},
        {"01.2.3", true},
        {"1.2.3-beta.1", true},
        {"10.200.3000", true},
        {"1.2.3-rc-1.x-Y", true},
        {"1.2.3--", true},
        {"1.2.3-.", true},
        {"1.2", false},
        {"v1.2.3", false},
        {"1.2.3+build", false},
        {"1.2.3-", false},
        {"1.2.3-beta+1", false},
        {"1.2.3-beta_1", false},
        {"1.2.3.4", false},
        {"1..2.3", false},
        {".1.2.3", false},
        {"1.2.", false},
        {"1.2.3\n", false},
        {" 1.2.3", false},
        {"", false},
        {"1.2.3-b\xc3\xa9ta", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(matchesVersion(c.text), c.accepted) << '"' << c.text << '"';
        EXPECT_EQ(versionPattern.matches(c.text), c.accepted) << '"' << c.text << '"';
    }
}

TEST(Patterns, Hash) {
    const std::string digest = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
    ASSERT_EQ(digest.size(), 64u);
    const Case cases[] = {
        {digest, true},
        {std::string(64, '0'), true},
        {std::string(64, 'f'), true},
        {digest.substr(0, 63), false},
        {digest + "0", false},
        {"9F86D081884C7D659A2FEAA0C55AD015A3BF4F1B2B0B822CD15D6C15B0F00A08", false},
        {digest.substr(0, 63) + "A", false},
        {digest.substr(0, 63) + "g", false},
        {digest.substr(0, 63) + "\n", false},
        {digest + "\n", false},
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(matchesHash(c.text), c.accepted) << '"' << c.text << '"';
        EXPECT_EQ(hashPattern.matches(c.text), c.accepted) << '"' << c.text << '"';
    }
}

}  // namespace
}  // namespace lumora
