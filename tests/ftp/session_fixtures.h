#pragma once

// Shared by the session's and the window's tests: a home of the test's own (settings, ~/.netrc,
// a work folder as the current directory holding "somefile"), clocks under the test's control
// and file helpers.

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <random>

#include "ftp/session/ftp_clock.h"

namespace ftp_test {

inline const QString kUser = QStringLiteral("ann");
inline const QString kPassword = QStringLiteral("pw-that-must-not-show");

// Time that moves only when the test says so.
class ManualClock final : public ftp::FtpClock {
public:
    double Seconds() override { return now_; }
    void Advance(double seconds) { now_ += seconds; }

private:
    double now_ = 1000.0;
};

class SteppingClock final : public ftp::FtpClock {
public:
    double Seconds() override { return Now += 0.01; }
    int IdleMilliseconds() const override { return 0; }
    double Now = 0.0;
};

inline QByteArray Pattern(qint64 size, unsigned seed) {
    std::mt19937 random(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i) bytes[i] = static_cast<char>(random() & 0xFF);
    return bytes;
}

inline bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

inline QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Points HOME and the XDG folders into home, before Qt reads any path; false if it cannot.
inline bool UseOwnHome(const QTemporaryDir& home) {
    if (!home.isValid()) return false;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(QDir(home.path()).filePath(".config")));
    const QString runtime = QDir(home.path()).filePath(QStringLiteral(".runtime"));
    if (!QDir().mkpath(runtime) ||
        !QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return false;
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    return true;
}

// The settings, ~/.netrc and work folder of one test function: Init() from the test's init(),
// Cleanup() from its cleanup().
class SessionHome {
public:
    explicit SessionHome(const QTemporaryDir& home) : home_(home) {}

    void Init() {
        work_ = std::make_unique<QTemporaryDir>();
        QVERIFY(work_->isValid());
        QVERIFY(QDir::setCurrent(work_->path()));
        WriteSettings(QStringLiteral("127.0.0.1"));
        WriteNetrc("machine 127.0.0.1 login " + kUser.toUtf8() + " password " + kPassword.toUtf8() +
                   "\n");
        QVERIFY(WriteFile(WorkPath(QStringLiteral("somefile")), Pattern(5000, 1)));
    }
    void Cleanup() {
        QVERIFY(QDir::setCurrent(home_.path()));
        work_.reset();
    }

    void WriteSettings(const QString& host) {
        QSettings settings(QStringLiteral("Vexal"), QStringLiteral("wod-decoder"));
        settings.setValue(QStringLiteral("FtpHost"), host);
        settings.setValue(QStringLiteral("FtpLogin"), kUser);
        settings.sync();
    }
    void WriteNetrc(const QByteArray& text,
                    QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner) {
        const QString path = QDir(home_.path()).filePath(QStringLiteral(".netrc"));
        QVERIFY(WriteFile(path, text));
        QVERIFY(QFile::setPermissions(path, permissions));
    }
    [[nodiscard]] QString HomePath() const { return home_.path(); }
    [[nodiscard]] QString WorkPath(const QString& name) const {
        return QDir(work_->path()).filePath(name);
    }

private:
    const QTemporaryDir& home_;
    std::unique_ptr<QTemporaryDir> work_;
};

}  // namespace ftp_test
