// The session registry: markers in "sessions" and the process probe.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <thread>

#include "lifecycle_fixture.h"
#include "platform/filesystem.h"

namespace lumora::test {
namespace {

// mark writes a "Lumora\n" marker named by the given string; markers lists what is left in the
// directory.
class SessionRegistryTest : public LifecycleTest {
protected:
    void mark(const std::string& name) { writeFile(storePath("sessions/" + name), "Lumora\n"); }
    std::vector<std::string> markers() const { return listDir(storePath("sessions")); }
};

TEST_F(SessionRegistryTest, EmptyOrMissingDirectoryMeansNoOtherSession) {
    // A registry that is empty, and one whose directory is missing, both mean that no other
    // session is running.
    EXPECT_FALSE(engine_.otherSession(getpid()));
    removeTree(storePath("sessions"));
    EXPECT_FALSE(engine_.otherSession(getpid()));
}

TEST_F(SessionRegistryTest, MarkersCountRemoveOrStayByTheirProcess) {
    SleepingProcess other;
    const std::string own = std::to_string(getpid());
    const std::string live = std::to_string(other.pid());
    const std::string ended = std::to_string(endedPid());
    struct Case {
        const char* what;
        std::vector<std::string> names;
        bool other;
        std::vector<std::string> left;  // sorted
    };
    // Names that parse as int64 are judged by their process. Another live process counts, and the
    // caller's own marker is kept but does not count. An ended process, zero or a negative number
    // is removed. Names beyond 64 bits, and names that are not numbers, are left alone; "+pid" and
    // "00pid" parse to the live pid and so count.
    const Case cases[] = {
        {"own live marker", {own}, false, {own}},
        {"another live marker", {live}, true, {live}},
        {"own and another", {own, live}, true, {own, live}},
        {"ended process removed", {ended}, false, {}},
        {"zero and negative removed", {"0", "-7"}, false, {}},
        {"64-bit extremes parse and are removed", {"9223372036854775807", "-9223372036854775808"}, false, {}},
        {"beyond 64 bits left alone", {"9223372036854775808", "-9223372036854775809", "99999999999999999999"}, false,
         {"-9223372036854775809", "9223372036854775808", "99999999999999999999"}},
        {"plus sign counts", {"+" + live}, true, {"+" + live}},
        {"leading zeros count", {"00" + live}, true, {"00" + live}},
        {"other entries left alone", {".write-123", "notes", "12a", "+", "1 2"}, false,
         {".write-123", "notes", "12a", "+", "1 2"}},
        {"every stale marker goes in one call", {live, ended, "0", "-7", own}, true, {live, own}},
    };
    for (const Case& c : cases) {
        removeTree(storePath("sessions"));
        ASSERT_FALSE(platform::makeDirectories(storePath("sessions"), 0700));
        for (const std::string& name : c.names) mark(name);
        EXPECT_EQ(engine_.otherSession(getpid()), c.other) << c.what;
        std::vector<std::string> left = c.left;
        // The expected names are sorted, so the case table can list them in any order.
        std::sort(left.begin(), left.end());
        EXPECT_EQ(markers(), left) << c.what;
    }
}

TEST_F(SessionRegistryTest, CallerOfPidZeroCountsEveryLiveMarker) {
    mark(std::to_string(getpid()));
    // With a caller pid of 0, no marker is the caller's own, so this process's marker counts as
    // another session.
    EXPECT_TRUE(engine_.otherSession(0));
}

TEST_F(SessionRegistryTest, DirectoryNamedLikeAnEndedProcessIsTriedAndSurvivesHarmlessly) {
    // A non-empty directory cannot be removed as a file; the failure is ignored.
    const std::string ended = std::to_string(endedPid());
    ASSERT_FALSE(platform::makeDirectories(storePath("sessions/" + ended + "/inside"), 0700));
    SleepingProcess other;
    mark(std::to_string(other.pid()));
    EXPECT_TRUE(engine_.otherSession(getpid()));
    // The nested directory is still there after the call.
    EXPECT_TRUE(exists(storePath("sessions/" + ended + "/inside")));
}

// A child that has exited but that nobody has reaped yet.
class Zombie {
public:
    Zombie() {
        pid_ = fork();
        // The child leaves at once through _exit, so it runs none of the parent's destructors or
        // atexit handlers.
        if (pid_ == 0) _exit(0);
    }
    ~Zombie() {
        int status = 0;
        // The destructor reaps the child, so no zombie outlives the test.
        if (pid_ > 0) waitpid(pid_, &status, 0);
    }
    Zombie(const Zombie&) = delete;
    Zombie& operator=(const Zombie&) = delete;
    pid_t pid() const { return pid_; }
    // Waits until the system shows the child as ended.
    bool settle() const {
        // Polls up to 500 times, 10 ms apart, about five seconds in all. WNOWAIT looks at the exit
        // without reaping it, so the child stays unreaped for the alive check.
        for (int i = 0; i < 500; ++i) {
            siginfo_t info{};
            if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid_)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

private:
    pid_t pid_ = -1;
};

// Only a positive value that fits pid_t and names a running process is alive. Negative values are
// never read as process groups, and 2^32 plus the caller's pid is rejected rather than cut down to
// 32 bits.
TEST(Alive, TellsRunningProcessesFromEverythingElse) {
    SleepingProcess sleeper;
    EXPECT_TRUE(platform::alive(getpid()));
    EXPECT_TRUE(platform::alive(sleeper.pid()));
    EXPECT_FALSE(platform::alive(0));
    EXPECT_FALSE(platform::alive(-1));
    EXPECT_FALSE(platform::alive(-static_cast<int64_t>(getpid())));  // never a process group
    EXPECT_FALSE(platform::alive(std::numeric_limits<int64_t>::min()));
    EXPECT_FALSE(platform::alive(std::numeric_limits<int64_t>::max()));
    // A value that truncates to the caller's own pid in 32 bits is not the caller.
    EXPECT_FALSE(platform::alive((int64_t{1} << 32) + getpid()));
    EXPECT_FALSE(platform::alive(int64_t{std::numeric_limits<pid_t>::max()} + 1));
    EXPECT_FALSE(platform::alive(endedPid()));
}

TEST(Alive, ExitedButUnreapedChildHasEnded) {
    Zombie zombie;
    ASSERT_GT(zombie.pid(), 0);
    ASSERT_TRUE(zombie.settle());
    // An unreaped child counts as ended, even though its pid still exists.
    EXPECT_FALSE(platform::alive(zombie.pid()));
}

}  // namespace
}  // namespace lumora::test
