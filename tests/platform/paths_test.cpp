#include "platform/paths.h"

#include <gtest/gtest.h>

#include <string>

namespace lumora::platform {
namespace {

struct Absolute {
    std::string path;
    bool absolute;
};

struct Transform {
    std::string in;
    std::string out;
};

struct Join {
    std::string base;
    std::string name;
    std::string out;
};

TEST(WindowsPaths, Absolute) {
    const Absolute cases[] = {
        {"C:\\Users\\p\\AppData\\Roaming\\LOVE\\lumora", true},
        {"C:\\", true},
        {"c:/x", true},
        {"C:/Users/p/save", true},
        {"z:\\", true},
        {"\\\\server\\share", true},
        {"\\\\server\\share\\dir", true},
        {"//server/share/dir", true},
        {"\\/server/share", true},
        {"\\\\?\\C:\\x", true},
        {"\\\\.\\C:\\x", true},
        {"\\\\", true},
        {"C:x", false},
        {"C:", false},
        {"C:.", false},
        {"\\x", false},
        {"/x", false},
        {"\\", false},
        {"/", false},
        {"x", false},
        {"save", false},
        {".\\x", false},
        {"..\\x", false},
        {"", false},
        {":\\x", false},
        {"CC:\\x", false},
        {"1:\\x", false},
        {"\\??\\C:\\x", true},
        {"\\??\\C:", false},
    };
    for (const Absolute& c : cases) EXPECT_EQ(windowsIsAbsolute(c.path), c.absolute) << c.path;
}

TEST(WindowsPaths, Clean) {
    const Transform cases[] = {
        {"", "."},
        {".", "."},
        {"abc", "abc"},
        {"abc/def", "abc\\def"},
        {"a//b\\\\c", "a\\b\\c"},
        {"abc\\", "abc"},
        {"abc/./def", "abc\\def"},
        {"./abc", "abc"},
        {"abc/..", "."},
        {"abc/../..", ".."},
        {"../../abc", "..\\..\\abc"},
        {"abc/def/../ghi/../jkl", "abc\\jkl"},
        {"c:", "c:."},
        {"c:\\", "c:\\"},
        {"c:\\abc", "c:\\abc"},
        {"c:abc\\..\\..\\.\\.\\..\\def", "c:..\\..\\def"},
        {"c:\\abc\\def\\..\\..", "c:\\"},
        {"c:\\..\\abc", "c:\\abc"},
        {"c:..\\abc", "c:..\\abc"},
        {"c:\\b:\\..\\..\\..\\d", "c:\\d"},
        {"C:/Users/p/./save//", "C:\\Users\\p\\save"},
        {"C:/a/b/../../..", "C:\\"},
        {"\\", "\\"},
        {"/", "\\"},
        {"/..", "\\"},
        {"/../a", "\\a"},
        {"\\\\i\\..\\c$", "\\\\i\\..\\c$"},
        {"\\\\i\\..\\i\\c$", "\\\\i\\..\\i\\c$"},
        {"\\\\host\\share\\foo\\..\\bar", "\\\\host\\share\\bar"},
        {"//host/share/foo/../baz", "\\\\host\\share\\baz"},
        {"\\\\host\\share\\foo\\..\\..\\..\\..\\bar", "\\\\host\\share\\bar"},
        {"\\\\host\\share\\", "\\\\host\\share\\"},
        {"\\\\host\\share", "\\\\host\\share"},
        {"\\\\.\\C:\\a\\..\\..\\..\\..\\bar", "\\\\.\\C:\\bar"},
        {"\\\\.\\C:\\\\\\\\a", "\\\\.\\C:\\a"},
        {"\\\\a\\b\\..\\c", "\\\\a\\b\\c"},
        {"\\\\a\\b", "\\\\a\\b"},
        {"//abc", "\\\\abc"},
        {"///abc", "\\\\\\abc"},
        {"//abc//", "\\\\abc\\\\"},
        {"\\\\?\\C:\\", "\\\\?\\C:\\"},
        {"\\\\?\\C:\\a", "\\\\?\\C:\\a"},
        {"\\\\.\\UNC\\host\\share\\a\\..\\..", "\\\\.\\UNC\\host\\share\\"},
        {".\\c:", ".\\c:"},
        {".\\c:\\foo", ".\\c:\\foo"},
        {".\\c:foo", ".\\c:foo"},
        // cleaning never moves an element with a colon to the front, nor
        // makes a device path out of a rooted one
        {"a/../c:", ".\\c:"},
        {"a\\..\\c:", ".\\c:"},
        {"a/../c:/a", ".\\c:\\a"},
        {"a/../../c:", "..\\c:"},
        {"foo:bar", "foo:bar"},
        {"1:\\..\\a", "a"},
        {"\\..\\\\:", "\\:"},
        // a device volume alone stays as it is
        {"\\??\\", "\\??\\"},
        {"\\\\.\\", "\\\\.\\"},
        {"/a/../?\?/a", "\\.\\??\\a"},
    };
    for (const Transform& c : cases) EXPECT_EQ(windowsClean(c.in), c.out) << c.in;
}

TEST(WindowsPaths, Join) {
    const Join cases[] = {
        {"C:\\save", ".lumora-updates-v1", "C:\\save\\.lumora-updates-v1"},
        {"C:/Users/p/save", "x", "C:\\Users\\p\\save\\x"},
        {"C:\\save\\", "x", "C:\\save\\x"},
        {"C:\\save", "..\\x", "C:\\x"},
        {"C:\\save", "./x/./y", "C:\\save\\x\\y"},
        {"C:\\", "x", "C:\\x"},
        {"C:", "f", "C:f"},
        {"C:", "\\f", "C:\\f"},
        {"\\\\host\\share", "x", "\\\\host\\share\\x"},
        {"\\", "host", "\\host"},
        {"\\", "\\host", "\\host"},
        {"/", "??", "\\.\\??"},
        {"/", "?\?/x", "\\.\\??\\x"},
        {"a", "", "a"},
        {"", "a", "a"},
        {"", "", ""},
        {"a", "b", "a\\b"},
        {"a\\", "\\\\b", "a\\b"},
    };
    for (const Join& c : cases) EXPECT_EQ(windowsJoin(c.base, c.name), c.out) << c.base << " + " << c.name;
}

TEST(PosixPaths, Clean) {
    const Transform cases[] = {
        {"", "."},
        {".", "."},
        {"..", ".."},
        {"/", "/"},
        {"//", "/"},
        {"abc", "abc"},
        {"abc/", "abc"},
        {"a//b///c", "a/b/c"},
        {"/abc/./def/", "/abc/def"},
        {"abc/def/../ghi/../jkl", "abc/jkl"},
        {"abc/..", "."},
        {"abc/../..", ".."},
        {"../../abc", "../../abc"},
        {"/../abc", "/abc"},
        {"/abc/../../..", "/"},
        {"a/../../b/..", ".."},
        {"...", "..."},
        {"a/.../b", "a/.../b"},
        {".a/..b/b..", ".a/..b/b.."},
        {"a\\b", "a\\b"},
    };
    for (const Transform& c : cases) EXPECT_EQ(posixClean(c.in), c.out) << c.in;
}

TEST(PosixPaths, AbsoluteAndJoin) {
    EXPECT_TRUE(posixIsAbsolute("/"));
    EXPECT_TRUE(posixIsAbsolute("/home/p"));
    EXPECT_FALSE(posixIsAbsolute(""));
    EXPECT_FALSE(posixIsAbsolute("home/p"));
    EXPECT_FALSE(posixIsAbsolute("C:\\x"));

    const Join cases[] = {
        {"/save", ".lumora-updates-v1", "/save/.lumora-updates-v1"},
        {"/save/", "/content/", "/save/content"},
        {"/save", "../x", "/x"},
        {"save", "x", "save/x"},
        {"", "x", "x"},
        {"x", "", "x"},
        {"", "", ""},
        {"/", "..", "/"},
    };
    for (const Join& c : cases) EXPECT_EQ(posixJoin(c.base, c.name), c.out) << c.base << " + " << c.name;
}

#ifndef _WIN32
TEST(NativePaths, FollowPosixRules) {
    EXPECT_TRUE(isAbsolute("/tmp"));
    EXPECT_FALSE(isAbsolute("C:\\tmp"));
    EXPECT_EQ(joinPath("/save", ".lumora-updates-v1", "content", "ab.love"), "/save/.lumora-updates-v1/content/ab.love");
    EXPECT_EQ(joinPath("/save/./x/..", "busy"), "/save/busy");

    const Transform directories[] = {
        {"/save/store/state.json", "/save/store"},
        {"/save/store/", "/save/store"},
        {"/state.json", "/"},
        {"/", "/"},
        {"state.json", "."},
        {"", "."},
        {"a//b//c", "a/b"},
        {"a/../b/c", "b"},
    };
    for (const Transform& c : directories) EXPECT_EQ(directoryOf(c.in), c.out) << c.in;
}
#endif

}  // namespace
}  // namespace lumora::platform
