/*
 * Tests listZipDirectory and readZipDirectory against archives from ZipBuilder, read from a
 * MemorySource or a FileSource. Each entry is expected in directory order with its raw name,
 * uncompressed size, host system and external attributes. Declared sizes let an entry claim
 * gigabytes without writing them, and the builder's layout lets a test overwrite single fields
 * with put16, put32 and put64. Damaged archives must fail with one of four exact "zip: " messages,
 * and every truncated prefix must fail with some "zip: " message. A last test checks the reader
 * against archives written by a Python script.
 */
#include "trust/zip_directory.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "zip_builder.h"

namespace lumora {
namespace {

using test::ZipBuilder;
using test::ZipBuilderEntry;

// Compared whole in the tests, so any change of wording in the reader shows up here.
const char* const notZip = "zip: not a valid zip file";
const char* const damaged = "zip: central directory is damaged";
const char* const truncated = "zip: truncated central directory";
const char* const multiDisk = "zip: multi-disk archives are not supported";

// Lists every entry of in-memory bytes and returns the whole vector or the error.
Outcome<std::vector<ZipEntry>> list(const std::string& bytes) {
    MemorySource source(bytes);
    return listZipDirectory(source);
}

ZipBuilderEntry entry(std::string name, std::string data, uint8_t host, uint32_t attributes,
                      std::optional<uint64_t> declared = std::nullopt) {
    ZipBuilderEntry e;
    e.name = std::move(name);
    e.data = std::move(data);
    e.hostSystem = host;
    e.externalAttributes = attributes;
    e.declaredSize = declared;
    return e;
}

// Names are compared as raw bytes: an embedded NUL, bytes that are not valid UTF-8 and an empty
// name must come back unchanged.
TEST(ZipDirectory, ReadsEveryEntryInDirectoryOrderWithRawNames) {
    ZipBuilder builder;
    builder.add(entry("b.txt", "hello", test::hostUnix, test::unixFile))
        .add(entry("dir/", "", test::hostDos, 0x10))
        .add(entry(std::string("nul\0name", 8), "", test::hostOsx, test::unixLink))
        .add(entry("\xff\xfe/\xc3\xa9", "", test::hostNtfs, 0x20))
        .add(entry("", "", test::hostVfat, 0))
        .add(entry("declared", "tiny", test::hostUnix, 0xDEADBEEF, 123456789));
    // The last entry declares 123456789 bytes over four bytes of data, and the declared value is
    // expected, so sizes are read from the central directory.
    auto result = list(builder.build());
    ASSERT_TRUE(result.ok()) << result.error.message();
    const std::vector<std::tuple<std::string, uint64_t, uint8_t, uint32_t>> expected = {
        {"b.txt", 5, test::hostUnix, test::unixFile},
        {"dir/", 0, test::hostDos, 0x10},
        {std::string("nul\0name", 8), 0, test::hostOsx, test::unixLink},
        {"\xff\xfe/\xc3\xa9", 0, test::hostNtfs, 0x20},
        {"", 0, test::hostVfat, 0},
        {"declared", 123456789, test::hostUnix, 0xDEADBEEF},
    };
    ASSERT_EQ(result.value.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const auto& got = result.value[i];
        EXPECT_EQ(std::tie(got.name, got.uncompressedSize, got.hostSystem, got.externalAttributes), expected[i])
            << "entry " << i;
    }
}

TEST(ZipDirectory, EmptyArchiveHasNoEntries) {
    auto result = list(ZipBuilder().build());
    ASSERT_TRUE(result.ok()) << result.error.message();
    EXPECT_TRUE(result.value.empty());
}

TEST(ZipDirectory, VisitorFailureStopsTheWalk) {
    const std::string bytes = ZipBuilder().add("one").add("two").add("three").build();
    MemorySource source(bytes);
    std::vector<std::string> names;
    // The visitor's Error decides the walk: a failure comes back as the result, and no later entry
    // is visited.
    Error error = readZipDirectory(source, [&](const ZipEntry& e) {
        names.push_back(e.name);
        return e.name == "two" ? Error::failure("stop here") : Error();
    });
    EXPECT_EQ(error.message(), "stop here");
    // "three" never reaches the visitor.
    EXPECT_EQ(names, (std::vector<std::string>{"one", "two"}));
}

TEST(ZipDirectory, ArchiveCommentsAreSkipped) {
    // The end record must still be found behind a comment of up to 0xFFFF bytes, the most its
    // 16-bit length field allows.
    const std::vector<std::pair<const char*, std::string>> comments = {
        {"short", "made by a tool"},
        // Looks like the start of an end record but cannot be one.
        {"signature near the end", std::string("xxPK\x05\x06", 6)},
        {"longest possible", std::string(0xFFFF, 'c')},
    };
    for (const auto& [label, comment] : comments) {
        auto result = list(ZipBuilder().add("a", "1").add("b", "22").comment(comment).build());
        ASSERT_TRUE(result.ok()) << label << ": " << result.error.message();
        ASSERT_EQ(result.value.size(), 2u) << label;
        EXPECT_EQ(result.value[1].name, "b") << label;
    }
}

TEST(ZipDirectory, Zip64ExtraFieldHoldsOnlyTheSaturatedFieldsInOrder) {
    struct Case {
        const char* label;
        uint64_t declared;
        bool size, compressed, offset;
    };
    // The first three declare at least 0xFFFFFFFF and need the extra field; the rest force chosen
    // fields into it for small values.
    const std::vector<Case> cases = {
        {"size over 4 GiB", 5ull << 30, false, false, false},
        {"largest 64-bit size", UINT64_MAX, false, false, false},
        {"exactly 0xFFFFFFFF", 0xFFFFFFFFull, false, false, false},
        {"small size in the extra field", 7, true, false, false},
        {"size, compressed size and offset", 6ull << 30, true, true, true},
        {"only compressed size and offset", 9, false, true, true},
        {"only the offset", 11, false, false, true},
    };
    for (const auto& c : cases) {
        ZipBuilderEntry e = entry("pad", "abc", test::hostUnix, test::unixFile);
        ZipBuilderEntry big = entry("big", "data", test::hostUnix, test::unixFile, c.declared);
        big.zip64Size = c.size;
        big.zip64CompressedSize = c.compressed;
        big.zip64Offset = c.offset;
        // Reading "after" correctly shows that the extra field's length let the reader step over
        // the big entry.
        auto result = list(ZipBuilder().add(e).add(big).add("after", "x").build());
        ASSERT_TRUE(result.ok()) << c.label << ": " << result.error.message();
        ASSERT_EQ(result.value.size(), 3u) << c.label;
        EXPECT_EQ(result.value[1].uncompressedSize, c.declared) << c.label;
        EXPECT_EQ(result.value[2].name, "after") << c.label;
    }
}

TEST(ZipDirectory, Zip64EndRecordWithMoreThan65535Entries) {
    ZipBuilder builder;
    // 70000 is over 65535, so build() writes the ZIP64 records and saturates the 16-bit counts.
    const size_t count = 70000;
    for (size_t i = 0; i < count; ++i) {
        builder.add("f/" + std::to_string(i));
    }
    const std::string bytes = builder.build();
    ASSERT_TRUE(builder.layout().zip64EndOffset.has_value());
    MemorySource source(bytes);
    size_t seen = 0;
    bool inOrder = true;
    Error error = readZipDirectory(source, [&](const ZipEntry& e) {
        // Names are built from the index, so this also checks directory order over all 70000
        // entries.
        inOrder = inOrder && e.name == "f/" + std::to_string(seen);
        ++seen;
        return Error();
    });
    ASSERT_FALSE(error) << error.message();
    EXPECT_EQ(seen, count);
    EXPECT_TRUE(inOrder);
}

TEST(ZipDirectory, Zip64EndRecordIsUsedWheneverALocatorIsPresent) {
    // The count fits in 16 bits, but zip64End saturates the end record's fields, so the listing
    // works only if the reader uses the ZIP64 record.
    auto result = list(ZipBuilder().zip64End().add("x", "1").add("y", "2").comment("c").build());
    ASSERT_TRUE(result.ok()) << result.error.message();
    ASSERT_EQ(result.value.size(), 2u);
    EXPECT_EQ(result.value[1].name, "y");
}

// One corruption: apply edits a copy of the archive, and message is the exact error expected.
struct Damage {
    const char* label;
    std::function<void(std::string&, const test::ZipLayout&)> apply;
    const char* message;
};

// Each case works on its own copy of the original, so no case sees another's damage.
void expectDamage(const std::string& original, const test::ZipLayout& layout, const std::vector<Damage>& cases) {
    for (const auto& c : cases) {
        std::string bytes = original;
        c.apply(bytes, layout);
        auto result = list(bytes);
        EXPECT_EQ(result.error.message(), c.message) << c.label;
    }
}

TEST(ZipDirectory, RejectsDamagedArchives) {
    ZipBuilder builder;
    builder.add("main.lua", "x").add("conf.lua", "yy").add("native_updates.lua", "zzz");
    const std::string original = builder.build();
    const auto layout = builder.layout();
    // End record fields used below: +4 disk number, +8 and +10 entry counts, +12 directory size,
    // +16 directory offset, +20 comment length.
    const size_t dir = layout.directoryOffset;
    const size_t end = layout.endOffset;
    // Central entry fields used below: +24 uncompressed size, +28 name length, +32 comment length.
    const size_t dirSize = layout.directorySize;
    using L = test::ZipLayout;
    // "truncated" is expected when the directory's offset and size reach past the bytes before the
    // end record; "damaged" when they fit but the entries inside fail to parse or disagree with
    // the counts.
    expectDamage(original, layout, {
        {"text file", [](std::string& b, const L&) { b = "function love.load() end\n-- not an archive\n"; }, notZip},
        {"empty file", [](std::string& b, const L&) { b.clear(); }, notZip},
        {"shorter than an end record", [](std::string& b, const L&) { b = b.substr(b.size() - 21); }, notZip},
        {"end signature broken", [&](std::string& b, const L&) { b[end] = 'Q'; }, notZip},
        {"comment longer than the file", [&](std::string& b, const L&) { test::put16(b, end + 20, 1); }, notZip},
        {"directory offset past the end", [&](std::string& b, const L&) { test::put32(b, end + 16, 0x7FFFFFF0); }, truncated},
        {"directory runs into the end record", [&](std::string& b, const L&) { test::put32(b, end + 12, static_cast<uint32_t>(dirSize + 1)); }, truncated},
        {"directory size cuts the last entry", [&](std::string& b, const L&) { test::put32(b, end + 12, static_cast<uint32_t>(dirSize - 1)); }, damaged},
        {"directory offset inside an entry", [&](std::string& b, const L&) {
             // Moving the start 4 bytes forward and shrinking the size by 4 keeps the directory
             // ending at the end record, so only the bytes found at the new start can reveal the
             // damage.
             test::put32(b, end + 16, static_cast<uint32_t>(dir + 4));
             test::put32(b, end + 12, static_cast<uint32_t>(dirSize - 4));
         }, damaged},
        {"central signature broken", [&](std::string& b, const L&) { test::put32(b, dir, 0x04034b50); }, damaged},
        {"name runs past the directory", [&](std::string& b, const L&) { test::put16(b, dir + 28, 0xFFFF); }, damaged},
        {"comment runs past the directory", [&](std::string& b, const L&) { test::put16(b, dir + 32, 0x100); }, damaged},
        {"more entries declared", [&](std::string& b, const L&) { test::put16(b, end + 8, 4); test::put16(b, end + 10, 4); }, damaged},
        {"fewer entries declared", [&](std::string& b, const L&) { test::put16(b, end + 8, 2); test::put16(b, end + 10, 2); }, damaged},
        {"disk and total counts differ", [&](std::string& b, const L&) { test::put16(b, end + 8, 2); }, damaged},
        {"size saturated without extra field", [&](std::string& b, const L&) { test::put32(b, dir + 24, 0xFFFFFFFF); }, damaged},
        {"second disk", [&](std::string& b, const L&) { test::put16(b, end + 4, 1); }, multiDisk},
    });
}

TEST(ZipDirectory, RejectsDamagedZip64Records) {
    ZipBuilderEntry big = entry("big", "", test::hostUnix, test::unixFile, 5ull << 30);
    ZipBuilder builder;
    builder.zip64End().add("a", "1").add(big);
    const std::string original = builder.build();
    const auto layout = builder.layout();
    ASSERT_TRUE(list(original).ok());
    // ZIP64 end record fields: +4 record size, +24 and +32 entry counts, +40 directory size, +48
    // directory offset; locator fields: +4 disk, +8 record offset.
    const size_t record = *layout.zip64EndOffset;
    const size_t locator = layout.locatorOffset;
    // The first entry "a" has a one-byte name; the second entry's extra
    // field follows its three-byte name.
    const size_t bigExtra = layout.directoryOffset + 46 + 1 + 46 + 3;
    using L = test::ZipLayout;
    // In the last two cases, bigExtra + 2 is the block's length, and 4 leaves no room for the
    // 8-byte size; changing the header id leaves the saturated size with no ZIP64 block.
    expectDamage(original, layout, {
        {"locator points past itself", [&](std::string& b, const L&) { test::put64(b, locator + 8, locator); }, damaged},
        {"locator points far beyond the file", [&](std::string& b, const L&) { test::put64(b, locator + 8, UINT64_MAX - 3); }, damaged},
        {"locator points at a local header", [&](std::string& b, const L&) { test::put64(b, locator + 8, 0); }, damaged},
        {"locator on another disk", [&](std::string& b, const L&) { test::put32(b, locator + 4, 1); }, multiDisk},
        {"record signature broken", [&](std::string& b, const L&) { b[record] = 'Q'; }, damaged},
        {"record size too small", [&](std::string& b, const L&) { test::put64(b, record + 4, 40); }, damaged},
        {"record counts differ", [&](std::string& b, const L&) { test::put64(b, record + 24, 3); }, damaged},
        {"more entries than the directory can hold", [&](std::string& b, const L&) {
             // Both counts agree, but UINT64_MAX entries of at least 46 bytes each cannot fit in
             // the directory.
             test::put64(b, record + 24, UINT64_MAX);
             test::put64(b, record + 32, UINT64_MAX);
         }, damaged},
        {"directory offset and size overflow", [&](std::string& b, const L&) {
             // 16 + (UINT64_MAX - 8) wraps to 7 in 64-bit arithmetic, so an unchecked sum would
             // look in range.
             test::put64(b, record + 40, 16);
             test::put64(b, record + 48, UINT64_MAX - 8);
         }, truncated},
        {"directory size past the record", [&](std::string& b, const L&) { test::put64(b, record + 40, layout.directorySize + 1); }, truncated},
        {"zip64 extra field too short", [&](std::string& b, const L&) { test::put16(b, bigExtra + 2, 4); }, damaged},
        {"zip64 extra field missing", [&](std::string& b, const L&) { test::put16(b, bigExtra, 0x5455); }, damaged},
    });
}

// Every proper prefix, from empty up to one byte short, must be refused with a "zip: " message,
// for a plain archive with a comment and for a ZIP64 one.
TEST(ZipDirectory, EveryTruncatedPrefixFailsCleanly) {
    ZipBuilderEntry big = entry("big", "", test::hostUnix, test::unixFile, 5ull << 30);
    std::vector<std::pair<const char*, std::string>> archives;
    archives.emplace_back("plain with comment", ZipBuilder().add("main.lua", "abc").add("dir/").add("x", "y").comment("note").build());
    archives.emplace_back("zip64", ZipBuilder().zip64End().add("a", "1").add(big).build());
    for (const auto& [label, bytes] : archives) {
        ASSERT_TRUE(list(bytes).ok()) << label;
        for (size_t length = 0; length < bytes.size(); ++length) {
            auto result = list(bytes.substr(0, length));
            ASSERT_FALSE(result.ok()) << label << " cut at " << length;
            EXPECT_EQ(result.error.message().rfind("zip: ", 0), 0u) << label << " cut at " << length;
        }
    }
}

TEST(ZipDirectory, ReadsFromAFile) {
    test::TempDir dir;
    const std::string bytes = ZipBuilder().add("one", "1").add("two", "22").comment("c").build();
    test::writeFile(dir / "game.love", bytes);
    auto source = FileSource::open(dir / "game.love");
    ASSERT_TRUE(source.ok()) << source.error.message();
    // The source's size is the file's length in bytes.
    EXPECT_EQ(source.value.size(), bytes.size());
    auto result = listZipDirectory(source.value);
    ASSERT_TRUE(result.ok()) << result.error.message();
    ASSERT_EQ(result.value.size(), 2u);
    EXPECT_EQ(result.value[1].name, "two");
    EXPECT_EQ(result.value[1].uncompressedSize, 2u);

    auto missing = FileSource::open(dir / "absent.love");
    // A missing file is reported as not found, not as a zip error.
    EXPECT_TRUE(missing.error.isNotFound()) << missing.error.message();
}

// Archives written by Python's zipfile must read exactly as zipfile itself
// reads them back.
TEST(ZipDirectory, AgreesWithPythonZipfile) {
    test::TempDir dir;
    for (const char* mode : {"plain", "many", "zip64-extra"}) {
        const std::string path = dir / (std::string(mode) + ".zip");
        // The script writes the archive at path for the given mode and prints one line per entry
        // in the same form built below: hex name, size, host system and external attributes,
        // separated by tabs.
        auto run = test::runProgram(LUMORA_PYTHON, {test::sourcePath("trust/python_zip.py"), path, mode});
        ASSERT_EQ(run.exitCode, 0) << mode << ": " << run.err;

        std::vector<std::string> expected;
        std::istringstream lines(run.out);
        for (std::string line; std::getline(lines, line);) {
            expected.push_back(line);
        }
        auto source = FileSource::open(path);
        ASSERT_TRUE(source.ok()) << source.error.message();
        std::vector<std::string> actual;
        Error error = readZipDirectory(source.value, [&](const ZipEntry& e) {
            // Names go out as lower-case hex, so NUL and other non-text bytes compare as plain
            // text lines.
            static const char* digits = "0123456789abcdef";
            std::string hex;
            for (unsigned char ch : e.name) {
                hex += digits[ch >> 4];
                hex += digits[ch & 15];
            }
            actual.push_back(hex + "\t" + std::to_string(e.uncompressedSize) + "\t" +
                             std::to_string(e.hostSystem) + "\t" + std::to_string(e.externalAttributes));
            return Error();
        });
        ASSERT_FALSE(error) << mode << ": " << error.message();
        // More than two entries are required, so a nearly empty archive cannot pass.
        EXPECT_GT(actual.size(), 2u) << mode;
        EXPECT_EQ(actual, expected) << mode;
    }
}

}  // namespace
}  // namespace lumora
