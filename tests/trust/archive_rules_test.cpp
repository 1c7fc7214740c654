/*
 * Tests validateArchive on archives built in memory by ZipBuilder, mostly as tables of cases that
 * compare the returned message with one of three rule messages or with "" for a pass. The cases
 * cover entry names, the three root files a game needs, symbolic links by host system, and the
 * total declared size. Further tests cover which rule wins when several are broken, a damaged
 * central directory, archives with more entries than a 16-bit count holds, and the overload that
 * reads a file on disk.
 */
#include "trust/archive_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"
#include "zip_builder.h"

namespace lumora {
namespace {

using test::ZipBuilder;
using test::ZipBuilderEntry;

// The messages validateArchive gives for each broken rule; a passing archive's message is empty.
const std::string unsafe = "unsafe update archive";
const std::string tooLarge = "expanded update too large";
const std::string incomplete = "incomplete game update";

// The declared size lets a tiny archive claim sizes far beyond the bytes it actually holds.
ZipBuilderEntry named(std::string name, uint64_t declared = 0) {
    ZipBuilderEntry e;
    e.name = std::move(name);
    e.declaredSize = declared;
    return e;
}

// For Unix and OSX hosts, the file type sits in the upper 16 bits of the external attributes.
ZipBuilderEntry withHost(std::string name, uint8_t host, uint32_t attributes) {
    ZipBuilderEntry e = named(std::move(name));
    e.hostSystem = host;
    e.externalAttributes = attributes;
    return e;
}

// Validates from memory; when no rule is broken the message is empty, so "" means the archive
// passes.
std::string validate(const std::string& bytes) {
    MemorySource source(bytes);
    return validateArchive(source).message();
}

// Each case is a complete game archive (the required files come last) with
// one extra entry in front; "" means the archive passes.
TEST(ArchiveRules, EntryNames) {
    struct Case {
        std::string name;
        std::string expected;
    };
    // Refused: a whole ".." component, a leading slash or backslash, any backslash or colon, an
    // embedded NUL (the length-10 string keeps "main.lua", a NUL and "x"), and a root-level
    // "_bootstrap/" in that exact case. Look-alikes such as "...", "..hidden", "./main.lua" and
    // "a//b" pass, as do bytes that are not valid UTF-8.
    const std::vector<Case> cases = {
        {"/etc/passwd", unsafe},
        {"/", unsafe},
        {"dir\\file.lua", unsafe},
        {"\\", unsafe},
        {"C:file", unsafe},
        {"a:b/c", unsafe},
        {std::string("main.lua\0x", 10), unsafe},
        {std::string("\0", 1), unsafe},
        {"..", unsafe},
        {"../outside.lua", unsafe},
        {"dir/../../outside.lua", unsafe},
        {"dir/..", unsafe},
        {"../", unsafe},
        {"_bootstrap/", unsafe},
        {"_bootstrap/main.lua", unsafe},
        {"_bootstrap/deep/x", unsafe},
        // Accepted as they are.
        {"...", ""},
        {"dir/.../x", ""},
        {"..hidden", ""},
        {"dir/name..", ""},
        {"dir/..a/b", ""},
        {".", ""},
        {"./main.lua", ""},
        {"a//b", ""},
        {"", ""},
        {"dir/", ""},
        {"_bootstrap", ""},
        {"_bootstrap.lua", ""},
        {"assets/_bootstrap/x", ""},
        {"_Bootstrap/x", ""},
        {"_BOOTSTRAP/", ""},
        {"\xc3\xa9t\xc3\xa9/\xff.png", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(validate(test::gameArchive({named(c.name)})), c.expected) << "name: " << c.name;
    }
}

TEST(ArchiveRules, RequiredRootFiles) {
    struct Case {
        const char* label;
        std::vector<std::string> names;
        std::string expected;
    };
    // Root names match exactly and case-sensitively, so "Conf.lua", "game/main.lua" and
    // "./native_updates.lua" do not count. Duplicate detection is just as exact: "Main.lua" beside
    // "main.lua" passes, while a second "main.lua", "a/" or "" is unsafe even when every required
    // file follows.
    const std::vector<Case> cases = {
        {"exactly the three files", {"main.lua", "conf.lua", "native_updates.lua"}, ""},
        {"in another order, with more", {"assets/", "native_updates.lua", "x.png", "conf.lua", "main.lua"}, ""},
        {"empty archive", {}, incomplete},
        {"main.lua missing", {"conf.lua", "native_updates.lua"}, incomplete},
        {"conf.lua missing", {"main.lua", "native_updates.lua"}, incomplete},
        {"native_updates.lua missing", {"main.lua", "conf.lua"}, incomplete},
        {"one only under a directory", {"game/main.lua", "conf.lua", "native_updates.lua"}, incomplete},
        {"one only spelled with a capital", {"main.lua", "Conf.lua", "native_updates.lua"}, incomplete},
        {"one only with a leading ./", {"main.lua", "conf.lua", "./native_updates.lua"}, incomplete},
        {"names differing in case both pass", {"main.lua", "Main.lua", "conf.lua", "native_updates.lua"}, ""},
        {"duplicate refused at the second", {"main.lua", "conf.lua", "main.lua", "native_updates.lua"}, unsafe},
        {"duplicate directory", {"a/", "a/", "main.lua", "conf.lua", "native_updates.lua"}, unsafe},
        {"duplicate empty name", {"", "", "main.lua", "conf.lua", "native_updates.lua"}, unsafe},
    };
    for (const auto& c : cases) {
        ZipBuilder builder;
        for (const auto& name : c.names) {
            builder.add(name);
        }
        EXPECT_EQ(validate(builder.build()), c.expected) << c.label;
    }
}

TEST(ArchiveRules, SymbolicLinksOnlyOnUnixAndOsxHosts) {
    struct Case {
        const char* label;
        uint8_t host;
        uint32_t attributes;
        std::string expected;
    };
    // In the upper half of the attributes, 0xA000 is the link type; 0xC000 contains those same
    // bits, so the type field must be compared whole. 0xA000u << 16 shows that permission bits are
    // not needed, the directory case adds the DOS directory bit 0x10, and on DOS, NTFS and VFAT
    // hosts the bits are not taken as links.
    const std::vector<Case> cases = {
        {"unix link", test::hostUnix, test::unixLink, unsafe},
        {"osx link", test::hostOsx, test::unixLink, unsafe},
        {"unix link, no permission bits", test::hostUnix, 0xA000u << 16, unsafe},
        {"unix regular file", test::hostUnix, test::unixFile, ""},
        {"unix directory", test::hostUnix, (040755u << 16) | 0x10, ""},
        // Socket type 0xC000 shares the link bits but is not a link.
        {"unix socket", test::hostUnix, 0140755u << 16, ""},
        {"link bits in the low half only", test::hostUnix, 0xA000, ""},
        {"dos host with link bits", test::hostDos, test::unixLink, ""},
        {"ntfs host with link bits", test::hostNtfs, test::unixLink, ""},
        {"vfat host with link bits", test::hostVfat, test::unixLink, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(validate(test::gameArchive({withHost("assets/entry", c.host, c.attributes)})), c.expected)
            << c.label;
    }
}

TEST(ArchiveRules, TotalDeclaredSize) {
    // The cap on the sum of all declared sizes; a sum equal to it passes, so the cases probe one
    // byte on each side.
    const uint64_t limit = 6442450944ull;
    struct Case {
        const char* label;
        std::vector<uint64_t> sizes;
        std::string expected;
    };
    // 1 + 2 + (UINT64_MAX - 1) wraps to 1, and 2^63 + 2^63 + 5 wraps to 5, so a plain 64-bit sum
    // would let both pass. The last case, 5 << 30 plus 1 << 30, equals the limit exactly and
    // checks that sizes beyond 32 bits add up.
    const std::vector<Case> cases = {
        {"exactly the limit in one entry", {limit}, ""},
        {"exactly the limit in parts", {limit - 100, 60, 40}, ""},
        {"one byte more in one entry", {limit + 1}, tooLarge},
        {"one byte more in parts", {limit - 100, 60, 41}, tooLarge},
        {"near 2^64 after small entries", {1, 2, UINT64_MAX - 1}, tooLarge},
        {"largest size alone", {UINT64_MAX}, tooLarge},
        {"two sizes that wrap around 2^64", {1ull << 63, 1ull << 63, 5}, tooLarge},
        {"many entries over 4 GiB within the limit", {5ull << 30, 1ull << 30}, ""},
    };
    for (const auto& c : cases) {
        // Entries are named data/0, data/1 and so on, so only their sizes differ.
        std::vector<ZipBuilderEntry> entries;
        for (size_t i = 0; i < c.sizes.size(); ++i) {
            entries.push_back(named("data/" + std::to_string(i), c.sizes[i]));
        }
        EXPECT_EQ(validate(test::gameArchive(entries)), c.expected) << c.label;
    }
}

TEST(ArchiveRules, FirstBrokenRuleDecides) {
    const uint64_t limit = 6442450944ull;
    struct Case {
        const char* label;
        std::vector<ZipBuilderEntry> entries;
        std::string expected;
    };
    // A link whose declared size is, on its own, over the limit.
    ZipBuilderEntry bigLink = named("link", UINT64_MAX);
    bigLink.externalAttributes = test::unixLink;
    // Within one entry, the name, link and duplicate checks come before the size check; across
    // entries the first offending entry decides, and the size rule beats missing required files.
    // In the duplicate case the second entry also brings the sum to limit + 1.
    const std::vector<Case> cases = {
        {"bad name and too large at the same entry", {named("../x", UINT64_MAX)}, unsafe},
        {"link and too large at the same entry", {bigLink}, unsafe},
        {"duplicate and too large at the same entry", {named("a", 1), named("a", limit)}, unsafe},
        {"too large before a bad name", {named("a", limit), named("b", 1), named("../x")}, tooLarge},
        {"bad name before too large", {named("/x"), named("b", UINT64_MAX)}, unsafe},
        {"too large with required files missing", {named("x", limit + 1)}, tooLarge},
    };
    for (const auto& c : cases) {
        ZipBuilder builder;
        for (const auto& e : c.entries) {
            builder.add(e);
        }
        EXPECT_EQ(validate(builder.build()), c.expected) << c.label;
        // Required files after the offending entries change nothing.
        EXPECT_EQ(validate(test::gameArchive(c.entries)), c.expected) << c.label << " (complete)";
    }
}

TEST(ArchiveRules, DamagedDirectoryWinsOverBrokenRules) {
    ZipBuilder builder;
    // "../evil" would be unsafe, but a directory that cannot be read has to be reported first.
    builder.add("../evil").add("main.lua").add("conf.lua").add("native_updates.lua");
    std::string bytes = builder.build();
    // Declare one entry more than the directory holds.
    test::put16(bytes, builder.layout().endOffset + 8, 5);
    // Offsets 8 and 10 of the end-of-central-directory record hold this disk's entry count and the
    // total count; both become 5 while the directory holds four entries.
    test::put16(bytes, builder.layout().endOffset + 10, 5);
    EXPECT_EQ(validate(bytes), "zip: central directory is damaged");
}

TEST(ArchiveRules, ManyEntriesWithZip64) {
    ZipBuilder builder;
    // 70003 entries exceed 65535, the most the classic 16-bit count holds, so the count fits only
    // in the ZIP64 form.
    for (int i = 0; i < 70000; ++i) {
        builder.add("assets/" + std::to_string(i) + ".png");
    }
    builder.add("main.lua").add("conf.lua").add("native_updates.lua");
    EXPECT_EQ(validate(builder.build()), "");
    // A repeat of an early asset name, added after the required files, shows that duplicates are
    // found across the whole large directory.
    builder.add("assets/69999.png");
    EXPECT_EQ(validate(builder.build()), unsafe);
}

TEST(ArchiveRules, FilesOnDisk) {
    test::TempDir dir;
    const std::string good = dir / "good.love";
    // Declares 5 << 30 bytes, under the limit; the returned Error tests false when no rule is
    // broken.
    test::writeFile(good, test::gameArchive({named("assets/big.bin", 5ull << 30)}));
    EXPECT_FALSE(validateArchive(good)) << validateArchive(good).message();

    const std::string commented = dir / "commented.love";
    // An archive comment follows the end record, so the record has to be found in front of the
    // trailing text.
    test::writeFile(commented, ZipBuilder().add("main.lua").add("conf.lua").add("native_updates.lua").comment("v1.2").build());
    EXPECT_EQ(validateArchive(commented).message(), "");

    const std::string text = dir / "notes.txt";
    test::writeFile(text, "just some text, no archive here\n");
    EXPECT_EQ(validateArchive(text).message(), "zip: not a valid zip file");

    const std::string bytes = test::gameArchive();
    const std::string cut = dir / "cut.love";
    // Dropping just the last byte is enough for the file to be rejected as a zip.
    test::writeFile(cut, bytes.substr(0, bytes.size() - 1));
    EXPECT_EQ(validateArchive(cut).message(), "zip: not a valid zip file");

    // A missing file is told apart from a damaged one through isNotFound.
    Error missing = validateArchive(dir / "absent.love");
    EXPECT_TRUE(missing.isNotFound()) << missing.message();

    Error directory = validateArchive(dir.path());
    // Any error will do for a directory; only that one is reported is checked.
    EXPECT_TRUE(directory);

    // The archive is left as it was.
    EXPECT_EQ(test::readFile(good), test::gameArchive({named("assets/big.bin", 5ull << 30)}));
}

}  // namespace
}  // namespace lumora
