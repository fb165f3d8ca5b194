#include <gtest/gtest.h>
#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include "platform/single_instance.h"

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

}  // namespace
}  // namespace kestra
