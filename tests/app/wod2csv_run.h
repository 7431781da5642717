#pragma once

// Running the built wod2csv from a test, in a folder of its own.

#include "tests/decoding/wod_fixtures.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <unistd.h>
#include <cstdint>

namespace wod2csvtest {

// Generous: a sanitizer build converts the largest sample in a few seconds.
inline constexpr int kProcessTimeoutMs = 120000;

inline constexpr std::uint32_t kStart = 1259932255;  // 2009-12-04 13:10:55

struct Result {
    bool Finished = false;
    QProcess::ExitStatus Status = QProcess::CrashExit;
    int ExitCode = -1;
    QString Out;
    QString Err;
};

inline QString Wod2csvPath() { return qEnvironmentVariable("WOD2CSV"); }

// Waits for a started process and takes what it printed, as UTF-8 or, for output whose bytes
// matter one by one, as Latin-1; a process that does not end in time is killed.
inline Result Finish(QProcess& process, bool latin1 = false) {
    Result result;
    result.Finished = process.waitForFinished(kProcessTimeoutMs);
    if (!result.Finished) {
        process.kill();
        process.waitForFinished(kProcessTimeoutMs);
        return result;
    }
    result.Status = process.exitStatus();
    result.ExitCode = process.exitCode();
    const QByteArray out = process.readAllStandardOutput();
    const QByteArray err = process.readAllStandardError();
    result.Out = latin1 ? QString::fromLatin1(out) : QString::fromUtf8(out);
    result.Err = latin1 ? QString::fromLatin1(err) : QString::fromUtf8(err);
    return result;
}

// Runs wod2csv in folder, in the C locale unless told; as the unprivileged user "nobody" when
// asked and running as root, since permissions do not stop root.
inline Result Run(const QString& folder, const QStringList& args, bool unprivileged = false,
                  const QString& locale = "C") {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LC_ALL", locale);
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(folder);
    if (unprivileged && ::geteuid() == 0) {
        process.start(
            "setpriv",
            QStringList{"--reuid=65534", "--regid=65534", "--clear-groups", Wod2csvPath()} + args);
    } else {
        process.start(Wod2csvPath(), args);
    }
    return Finish(process);
}

// Runs a shell script in folder, in the C locale, with $W naming wod2csv; its output taken as
// Latin-1, byte for byte.
inline Result RunShell(const QString& folder, const QString& script, const QString& shell = "sh") {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LC_ALL", "C");
    env.insert("W", Wod2csvPath());
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(folder);
    process.start(shell, {"-c", script});
    return Finish(process, true);
}

// The error box's three lines as wod2csv prints them.
inline QString ErrorLines(const QString& subject, int number, const QString& description) {
    return QString("The following error with %1 occured: \nError # %2\n%3\n")
        .arg(subject)
        .arg(number)
        .arg(description);
}

// Two channels: 1 is Alpha = 1 + 0.5 C, 2 is Beta = -2 + 0.25 C.
inline QByteArray TestCalibration() {
    return (wodtest::LinearCalibrationLine(1, "Alpha", 1, 0.5) + "\r\n" +
            wodtest::LinearCalibrationLine(2, "Beta", -2, 0.25) +
            "\r\nNOTES\r\nChannels 1 and 2 only.\r\n")
        .toUtf8();
}

// Two frames of channels 1 and 2.
inline QByteArray TwoFrameFile() {
    return wodtest::WodFile(kStart, kStart + 60, 60, {1, 2}, {{300, 10}, {600, 20}});
}

inline constexpr char kTwoFrameExport[] =
    "Time,Alpha,Beta,\r\n"
    "4 Dec 2009 13:10:55,151.000,0.500,\r\n"
    "4 Dec 2009 13:11:55,301.000,3.000,\r\n";

inline bool MakeFolder(const QString& path, QFile::Permissions permissions) {
    return QDir().mkpath(path) && QFile::setPermissions(path, permissions);
}

inline const QFile::Permissions kOpenFolder = QFile::ReadOwner | QFile::WriteOwner |
                                              QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup |
                                              QFile::ReadOther | QFile::ExeOther;
inline const QFile::Permissions kReadOnlyFolder = kOpenFolder & ~QFile::WriteOwner;

// A test folder that the unprivileged user can enter, with the test calibration in it.
class Workspace {
public:
    Workspace() {
        QFile::setPermissions(dir_.path(), kOpenFolder);
        wodtest::WriteFile(Path("cal.csv"), TestCalibration());
    }
    QString Path(const QString& name) const { return dir_.filePath(name); }
    QString Folder() const { return dir_.path(); }
    bool IsValid() const { return dir_.isValid(); }

private:
    QTemporaryDir dir_;
};

}  // namespace wod2csvtest
