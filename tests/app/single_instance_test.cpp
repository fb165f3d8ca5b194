#include "platform/single_instance.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>

namespace kestra {
namespace {

bool IsLockHeld(const QString& path) {
    int fd = open(path.toLocal8Bit().constData(), O_RDWR);
    if (fd < 0) {
        return false;
    }
    bool held = flock(fd, LOCK_EX | LOCK_NB) != 0;
    close(fd);  // also drops the lock if we just took it
    return held;
}

TEST(SingleInstance, TheSecondHolderIsRefused) {
    QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    EXPECT_TRUE(platform::AcquireSingleInstance("kestra-test-lock"));
    EXPECT_FALSE(platform::AcquireSingleInstance("kestra-test-lock"));
    EXPECT_TRUE(platform::AcquireSingleInstance("kestra-test-other"));
    qunsetenv("XDG_RUNTIME_DIR");
}

TEST(SingleInstance, ASecondProgramExitsAtOnceWhileTheFirstRuns) {
    QTemporaryDir runtime, home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    env.insert("KESTRA_HOME", home.path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    const QString program = KESTRA_BIN_DIR "/kestra";

    QProcess first;
    first.setProcessEnvironment(env);
    first.start(program);
    ASSERT_TRUE(first.waitForStarted());
    QElapsedTimer waited;
    waited.start();
    while (!IsLockHeld(runtime.path() + "/90duzodov3") && waited.elapsed() < 20000) {
        QThread::msleep(20);
    }
    ASSERT_TRUE(IsLockHeld(runtime.path() + "/90duzodov3"));

    QProcess second;
    second.setProcessEnvironment(env);
    second.start(program);
    ASSERT_TRUE(second.waitForFinished(10000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(first.state(), QProcess::Running);

    first.kill();  // no close path: nothing is opened in a browser
    first.waitForFinished();
}

// Another user's running copy must not keep this user's from starting. Root can be that other user
// for a moment: a child process that drops to "nobody" takes the lock and holds it.
TEST(SingleInstance, AnotherUsersCopyDoesNotBlockThisUserWithoutARuntimeFolder) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to act as a second user";
    }
    QTemporaryDir tmp;
    ASSERT_TRUE(QFile::setPermissions(tmp.path(), QFileDevice::Permissions(0x7777)));
    chmod(tmp.path().toLocal8Bit().constData(), 01777);  // a shared /tmp, sticky
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("TMPDIR", tmp.path().toLocal8Bit());

    int toParent[2];
    ASSERT_EQ(pipe(toParent), 0);
    pid_t child = fork();
    if (child == 0) {
        close(toParent[0]);
        char held = (setgid(65534) == 0 && setuid(65534) == 0 &&
                     platform::AcquireSingleInstance("kestra-test-user-lock"))
                        ? '1'
                        : '0';
        (void)!write(toParent[1], &held, 1);
        pause();  // hold the lock until the parent is done
        _exit(0);
    }
    close(toParent[1]);
    char held = 0;
    ASSERT_EQ(read(toParent[0], &held, 1), 1);
    close(toParent[0]);
    EXPECT_EQ(held, '1');

    EXPECT_TRUE(platform::AcquireSingleInstance("kestra-test-user-lock"));
    EXPECT_FALSE(platform::AcquireSingleInstance("kestra-test-user-lock"));

    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    qunsetenv("TMPDIR");
}

// A folder of that name made by someone else, or a link put in its place, is not trusted with the lock.
TEST(SingleInstance, AFolderThatIsNotPrivatelyOursHoldsNoLock) {
    QTemporaryDir tmp, elsewhere;
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("TMPDIR", tmp.path().toLocal8Bit());
    const QString ours = tmp.path() + "/kestra-" + QString::number(geteuid());
    ASSERT_TRUE(QFile::link(elsewhere.path(), ours));
    EXPECT_TRUE(platform::AcquireSingleInstance("kestra-test-link-lock"));
    EXPECT_TRUE(platform::AcquireSingleInstance("kestra-test-link-lock"));  // started, but unlocked
    EXPECT_FALSE(QFile::exists(elsewhere.path() + "/kestra-test-link-lock"));
    qunsetenv("TMPDIR");
}

}  // namespace
}  // namespace kestra
