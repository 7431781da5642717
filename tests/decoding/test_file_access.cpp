// The bounded read of a file: what it gives and how it fails, with and without the caller's look
// just before. A path that a look found to be a regular file may be something else by the time
// it is read: it is refused as a read without that look refuses it, and nothing blocks on it.

#include "decoding/file_access.h"

#include "decoding/decode_failure.h"
#include "failure_kind_of.h"
#include "wod_fixtures.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <memory>

using wod::FailureKind;

namespace {

constexpr int kNoFailure = 0;

// What is at the path when it is read.
enum class Entry { File, Empty, Folder, Fifo, Missing, Device };

}  // namespace

Q_DECLARE_METATYPE(Entry)

class TestFileAccess : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> dir_;

    // Makes the entry at "input" in the test's folder; returns its path.
    QString Make(Entry entry) {
        const QString path = dir_->filePath("input");
        switch (entry) {
            case Entry::File:
                if (!wodtest::WriteFile(path, "0123456789")) return {};
                break;
            case Entry::Empty:
                if (!wodtest::WriteFile(path, {})) return {};
                break;
            case Entry::Folder:
                if (!QDir(dir_->path()).mkdir("input")) return {};
                break;
            case Entry::Fifo:
                if (::mkfifo(QFile::encodeName(path).constData(), 0600) != 0) return {};
                break;
            case Entry::Missing:
                break;
            case Entry::Device:
                return QStringLiteral("/dev/null");
        }
        return path;
    }

private slots:
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
    }
    void cleanup() { dir_.reset(); }

    void readsOnlyARegularFile_data() {
        QTest::addColumn<Entry>("entry");
        QTest::addColumn<bool>("looked");
        QTest::addColumn<int>("maxBytes");
        QTest::addColumn<int>("failure");
        QTest::addColumn<QByteArray>("bytes");
        const int kFolder = static_cast<int>(FailureKind::PathFileAccessError);
        const int kMissing = static_cast<int>(FailureKind::FileNotFound);
        for (const bool looked : {false, true}) {
            // With looked, the caller found a regular file at the path just before; the other
            // entries are what it has become since.
            const char* how = looked ? "after a look: " : "without a look: ";
            const auto row = [&](const char* name) {
                return &QTest::newRow((QByteArray(how) + name).constData());
            };
            *row("file") << Entry::File << looked << 100 << kNoFailure << QByteArray("0123456789");
            *row("file at the bound")
                << Entry::File << looked << 10 << kNoFailure << QByteArray("0123456789");
            *row("file beyond the bound")
                << Entry::File << looked << 4 << kNoFailure << QByteArray("0123");
            *row("empty file") << Entry::Empty << looked << 100 << kNoFailure << QByteArray();
            *row("folder") << Entry::Folder << looked << 100 << kFolder << QByteArray();
            *row("FIFO without a writer")
                << Entry::Fifo << looked << 100 << kFolder << QByteArray();
            *row("device") << Entry::Device << looked << 100 << kFolder << QByteArray();
            *row("nothing") << Entry::Missing << looked << 100 << kMissing << QByteArray();
        }
    }
    void readsOnlyARegularFile() {
        QFETCH(Entry, entry);
        QFETCH(bool, looked);
        QFETCH(int, maxBytes);
        QFETCH(int, failure);
        QFETCH(QByteArray, bytes);
        const QString path = Make(entry);
        QVERIFY(!path.isEmpty());
        QByteArray read;
        const std::optional<FailureKind> kind = wodtest::FailureKindOf(
            [&] { read = wod::ReadFileBounded(path, static_cast<std::size_t>(maxBytes), looked); });
        QCOMPARE(kind ? static_cast<int>(*kind) : kNoFailure, failure);
        QCOMPARE(read, bytes);
    }
};

QTEST_GUILESS_MAIN(TestFileAccess)
#include "test_file_access.moc"
