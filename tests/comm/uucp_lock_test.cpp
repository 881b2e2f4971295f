// UUCP lock files beside minicom and ser2net: a live holder's lock refuses
// the port with its PID and program, a stale one is cleared, ours is written
// in their format while the port is open and gone after every way out.
#include "platform/comm/uucp_lock.h"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <memory>

#include "file_bytes.h"
#include "lock_holders.h"
#include "peer.h"

namespace {

std::string base_name(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

class UucpLock : public ::testing::Test {
   protected:
    TmpDir locks;
    LockDirWired wired{locks.path.c_str()};
    PtyPair pair;
    std::string lock;  // the lock file of the pair's slave

    void SetUp() override {
        ASSERT_GE(pair.master, 0);
        lock = locks.at("LCK.." + base_name(pair.slave));
        com_wire(0, pair.slave.c_str());
    }
    void TearDown() override {
        com_close(0);
        com_wire(0, nullptr);
    }
    bool lock_exists() const { return access(lock.c_str(), F_OK) == 0; }
};

TEST_F(UucpLock, OursInTheFormatOthersReadWhileOpen) {
    ASSERT_EQ(com_open(0, 3, 256, 256), kComOk) << com_errtext(0);
    EXPECT_EQ(slurp(lock), ascii_pid(getpid()));
    struct stat st;
    ASSERT_EQ(stat(lock.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_EQ(com_close(0), kComOk);
    EXPECT_FALSE(lock_exists());
    // Nothing of ours is left beside it either.
    EXPECT_TRUE(std::filesystem::is_empty(locks.path));
}

TEST_F(UucpLock, LiveHolderRefusedWithItsPidAndProgram) {
    Sleeper minicom;
    ASSERT_GT(minicom.pid, 0);
    minicom.wait_exec();
    spit(lock, ascii_pid(minicom.pid));
    EXPECT_EQ(com_open(0, 3, 256, 256), kComInUse);
    std::string why = com_errtext(0);
    EXPECT_NE(why.find(pair.slave + ": port already in use by sleep (PID " +
                       std::to_string(minicom.pid) + ", lock file " + lock + ")"),
              std::string::npos)
        << why;
    EXPECT_EQ(slurp(lock), ascii_pid(minicom.pid)) << "the holder's lock was touched";
    // Once the holder has gone its lock is stale: the port opens.
    minicom.end();
    EXPECT_EQ(com_open(0, 3, 256, 256), kComOk) << com_errtext(0);
    EXPECT_EQ(slurp(lock), ascii_pid(getpid()));
}

TEST_F(UucpLock, StaleLocksAreClearedInEveryForm) {
    pid_t dead = dead_pid();
    int bin = static_cast<int>(dead);
    const std::string forms[] = {
        ascii_pid(dead),                                               // minicom, ser2net
        std::to_string(dead) + "\n",                                   // unpadded
        std::string(reinterpret_cast<const char*>(&bin), sizeof bin),  // old binary form
        "",                                                            // empty
        "garbage\n",                                                   // no PID at all
    };
    for (const std::string& form : forms) {
        spit(lock, form);
        EXPECT_EQ(com_open(0, 3, 256, 256), kComOk) << com_errtext(0);
        EXPECT_EQ(slurp(lock), ascii_pid(getpid()));
        com_close(0);
        EXPECT_FALSE(lock_exists());
    }
}

TEST_F(UucpLock, FlockHolderRefusedAndNoLockLeftBehind) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t holder = fork();
    if (holder == 0) {
        int fd = open(pair.slave.c_str(), O_RDWR | O_NOCTTY);
        char ok = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 ? 'y' : 'n';
        (void)!write(ready[1], &ok, 1);
        pause();
        _exit(0);
    }
    close(ready[1]);
    char ok = 0;
    ASSERT_EQ(read(ready[0], &ok, 1), 1);
    close(ready[0]);
    ASSERT_EQ(ok, 'y');
    EXPECT_EQ(com_open(0, 3, 256, 256), kComInUse);
    EXPECT_NE(std::string(com_errtext(0)).find("already in use"), std::string::npos)
        << com_errtext(0);
    EXPECT_FALSE(lock_exists());
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    EXPECT_EQ(com_open(0, 3, 256, 256), kComOk) << com_errtext(0);
}

TEST_F(UucpLock, ALinkClaimsItsOwnNameAndTheDevice) {
    TmpDir by_id;
    std::string link = by_id.at("usb-FTDI_FT232R-if00-port0");
    ASSERT_EQ(symlink(pair.slave.c_str(), link.c_str()), 0);
    com_wire(0, link.c_str());
    std::string link_lock = locks.at("LCK..usb-FTDI_FT232R-if00-port0");
    ASSERT_EQ(com_open(0, 3, 256, 256), kComOk) << com_errtext(0);
    EXPECT_EQ(slurp(link_lock), ascii_pid(getpid()));
    EXPECT_EQ(slurp(lock), ascii_pid(getpid()));
    com_close(0);
    EXPECT_FALSE(lock_exists());
    EXPECT_EQ(access(link_lock.c_str(), F_OK), -1);
    // A holder that named the device itself keeps the link out too.
    Sleeper other;
    spit(lock, ascii_pid(other.pid));
    EXPECT_EQ(com_open(0, 3, 256, 256), kComInUse);
    EXPECT_EQ(access(link_lock.c_str(), F_OK), -1) << "a claim was left for the link";
}

TEST_F(UucpLock, ACrashRemovesTheLock) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    if (child == 0) {
        char ok = com_open(0, 3, 256, 256) == kComOk ? 'y' : 'n';
        (void)!write(ready[1], &ok, 1);
        if (ok == 'y') raise(SIGABRT);
        _exit(1);
    }
    close(ready[1]);
    char ok = 0;
    ASSERT_EQ(read(ready[0], &ok, 1), 1);
    close(ready[0]);
    ASSERT_EQ(ok, 'y');
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGABRT);
    EXPECT_FALSE(lock_exists());
}

TEST_F(UucpLock, PtyLinksOfTheKitWriteNone) {
    TmpDir dir;
    com_wire(0, ("pty:" + dir.at("line")).c_str());
    ASSERT_EQ(com_open(0, 3, 256, 256), kComOk) << com_errtext(0);
    EXPECT_TRUE(std::filesystem::is_empty(locks.path));
}

TEST(UucpLockLoss, AVanishedPseudoTerminalGivesItsLockBack) {
    TmpDir locks;
    LockDirWired wired(locks.path.c_str());
    auto pair = std::make_unique<PtyPair>();
    std::string lock = locks.at("LCK.." + base_name(pair->slave));
    com_wire(0, pair->slave.c_str());
    ASSERT_EQ(com_open(0, 3, 256, 256), kComOk) << com_errtext(0);
    ASSERT_EQ(com_arm(0, 3), kComOk);
    EXPECT_EQ(slurp(lock), ascii_pid(getpid()));
    // Its number goes to the next program that asks for a pseudo-terminal.
    pair.reset();
    int64_t end = mono_now_ms() + 5000;
    while (com_event(0) != kComLost && mono_now_ms() < end) poll(nullptr, 0, 10);
    EXPECT_EQ(access(lock.c_str(), F_OK), -1) << "the lock outlived the device";
    com_close(0);
    com_wire(0, nullptr);
}

// A link to a pseudo-terminal that the peer made and took away with it:
// both claims go when the device does, the one of the device behind the link
// too, though its name can no longer be found through the link.
TEST(UucpLockLoss, AVanishedLinkGivesTheLockOfItsDeviceBack) {
    TmpDir locks, dir;
    LockDirWired wired(locks.path.c_str());
    auto pair = std::make_unique<PtyPair>();
    std::string link = dir.at("peer-line");
    ASSERT_EQ(symlink(pair->slave.c_str(), link.c_str()), 0);
    std::string lock = locks.at("LCK.." + base_name(pair->slave));
    std::string link_lock = locks.at("LCK..peer-line");
    com_wire(0, link.c_str());
    ASSERT_EQ(com_open(0, 3, 256, 256), kComOk) << com_errtext(0);
    ASSERT_EQ(com_arm(0, 3), kComOk);
    EXPECT_EQ(slurp(lock), ascii_pid(getpid()));
    EXPECT_EQ(slurp(link_lock), ascii_pid(getpid()));
    pair.reset();
    unlink(link.c_str());
    int64_t end = mono_now_ms() + 5000;
    while (com_event(0) != kComLost && mono_now_ms() < end) poll(nullptr, 0, 10);
    EXPECT_EQ(access(lock.c_str(), F_OK), -1) << "the device's lock outlived it";
    EXPECT_EQ(slurp(link_lock), ascii_pid(getpid())) << "the link is still ours to reopen";
    // The peer comes back with another pseudo-terminal behind the same link:
    // the reopen claims that one.
    PtyPair again;
    ASSERT_EQ(symlink(again.slave.c_str(), link.c_str()), 0);
    std::string again_lock = locks.at("LCK.." + base_name(again.slave));
    end = mono_now_ms() + 5000;
    while (access(again_lock.c_str(), F_OK) != 0 && mono_now_ms() < end) poll(nullptr, 0, 10);
    EXPECT_EQ(slurp(again_lock), ascii_pid(getpid()));
    com_close(0);
    EXPECT_TRUE(std::filesystem::is_empty(locks.path)) << "a claim was left behind";
    com_wire(0, nullptr);
}

TEST(UucpLockDir, TheWiringElseRunLock) {
    LockDirWired none(nullptr);
    struct stat st;
    bool run_lock = stat("/run/lock", &st) == 0 && S_ISDIR(st.st_mode);
    EXPECT_STREQ(uucp_lock_dir(), run_lock ? "/run/lock" : "/var/lock");
    setenv("TALVORN_LOCKDIR", "/tmp/somewhere", 1);
    EXPECT_STREQ(uucp_lock_dir(), "/tmp/somewhere");
}

}  // namespace
