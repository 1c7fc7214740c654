#include "store/durable_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/test_support.h"

namespace lumora {
namespace {

using test::listDir;
using test::readFile;
using test::TempDir;
using test::writeFile;

struct Sample {
    std::string Name;
    int64_t Count = 0;
};

void describe(json::Fields& fields, Sample& sample) { fields.text("name", sample.Name).integer("count", sample.Count); }

TEST(AtomicWrite, ReplacesWholeFileAndLeavesNoTemporary) {
    TempDir dir;
    writeFile(dir / "target", "old content that is longer");
    ASSERT_FALSE(atomicWrite(dir / "target", "new"));
    EXPECT_EQ(readFile(dir / "target"), "new");
    EXPECT_EQ(listDir(dir.path()), std::vector<std::string>{"target"});

    ASSERT_FALSE(atomicWrite(dir / "empty", ""));
    EXPECT_EQ(readFile(dir / "empty"), "");
    struct stat st {};
    ASSERT_EQ(stat((dir / "empty").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(AtomicWrite, FailuresLeaveTargetAndNoTemporary) {
    TempDir dir;
    // Missing directory: fails creating the temporary file.
    Error missing = atomicWrite(dir / "absent/target", "x");
    EXPECT_TRUE(missing);
    EXPECT_TRUE(missing.isNotFound());
    EXPECT_EQ(listDir(dir.path()), std::vector<std::string>{});

    // Target is a directory: the rename fails, the directory stays.
    ASSERT_EQ(mkdir((dir / "target").c_str(), 0700), 0);
    writeFile(dir / "target/inside", "keep");
    Error onDirectory = atomicWrite(dir / "target", "x");
    EXPECT_TRUE(onDirectory);
    EXPECT_EQ(readFile(dir / "target/inside"), "keep");
    EXPECT_EQ(listDir(dir.path()), std::vector<std::string>{"target"});
}

TEST(ExclusiveWrite, CreatesNewFilesOnly) {
    TempDir dir;
    ASSERT_FALSE(exclusiveWrite(dir / "key", "secret\n", 0600));
    EXPECT_EQ(readFile(dir / "key"), "secret\n");
    struct stat st {};
    ASSERT_EQ(stat((dir / "key").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    EXPECT_TRUE(exclusiveWrite(dir / "key", "other", 0644));
    EXPECT_EQ(readFile(dir / "key"), "secret\n");
}

TEST(Regular, TellsPlainFilesFromEverythingElse) {
    TempDir dir;
    writeFile(dir / "file", "");
    ASSERT_EQ(mkdir((dir / "dir").c_str(), 0700), 0);
    ASSERT_EQ(symlink((dir / "file").c_str(), (dir / "link").c_str()), 0);
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);

    EXPECT_FALSE(regular(dir / "file"));
    for (const char* name : {"dir", "link", "fifo"}) {
        Error error = regular(dir / name);
        EXPECT_EQ(error.message(), "update file is not a regular file") << name;
    }
    EXPECT_EQ(regular("/dev/null").message(), "update file is not a regular file");
    Error missing = regular(dir / "missing");
    EXPECT_TRUE(missing.isNotFound());
    EXPECT_TRUE(regular(dir / "missing/deeper").isNotFound());
}

TEST(ReadJSON, SizeLimitAndRegularFileRule) {
    TempDir dir;
    // A valid document padded with white space to exactly the limit.
    std::string document = R"({"name":"x","count":5})";
    writeFile(dir / "limit.json", document + std::string(kMetadataLimit - document.size(), ' '));
    Sample sample;
    ASSERT_FALSE(readJSON(dir / "limit.json", sample));
    EXPECT_EQ(sample.Name, "x");
    EXPECT_EQ(sample.Count, 5);

    writeFile(dir / "over.json", document + std::string(kMetadataLimit + 1 - document.size(), ' '));
    EXPECT_EQ(readJSON(dir / "over.json", sample).message(), "update metadata too large");

    ASSERT_EQ(symlink((dir / "limit.json").c_str(), (dir / "link.json").c_str()), 0);
    EXPECT_EQ(readJSON(dir / "link.json", sample).message(), "update file is not a regular file");
    ASSERT_EQ(mkdir((dir / "dir.json").c_str(), 0700), 0);
    EXPECT_EQ(readJSON(dir / "dir.json", sample).message(), "update file is not a regular file");
    EXPECT_TRUE(readJSON(dir / "missing.json", sample).isNotFound());

    writeFile(dir / "empty.json", "");
    Error empty = readJSON(dir / "empty.json", sample);
    EXPECT_TRUE(empty);
    EXPECT_FALSE(empty.isNotFound());
}

TEST(ReadJSON, MissingMembersKeepDefaultsAndWriteRoundTrips) {
    TempDir dir;
    Sample written{"Grüße <&>", -42};
    ASSERT_FALSE(writeJSON(dir / "sample.json", written));
    EXPECT_EQ(readFile(dir / "sample.json"), R"({"name":"Grüße \u003c\u0026\u003e","count":-42})");

    Sample read;
    ASSERT_FALSE(readJSON(dir / "sample.json", read));
    EXPECT_EQ(read.Name, written.Name);
    EXPECT_EQ(read.Count, written.Count);

    writeFile(dir / "partial.json", R"({"count":7})");
    Sample preset{"kept", 1};
    ASSERT_FALSE(readJSON(dir / "partial.json", preset));
    EXPECT_EQ(preset.Name, "kept");
    EXPECT_EQ(preset.Count, 7);
}

}  // namespace
}  // namespace lumora
