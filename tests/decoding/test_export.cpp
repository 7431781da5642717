/*
 * Checks where an export goes, what text it holds and what its folder contains after success,
 * failure, discard or a kill. The tests of the text fill the global tables with FillTables(), run
 * ExportCsv(), which takes both the values and the input path from those tables, and read the
 * result back from ExportPath(). The tests of paths mostly drive CsvExportFile directly through
 * construction, Write() and Commit(), where Streams decides whether a device or FIFO may be
 * written through. Many compare the folder's entries before and after, so a left-over temporary
 * file fails them. The input file is often just a name in the tables, as an export does not read
 * it.
 */
#include "decoding/csv_export_file.h"
#include "decoding/decode_failure.h"
#include "decoding/telemetry_tables.h"
#include "decoding/wod_decoder.h"
#include "failure_kind_of.h"
#include "recording_view.h"
#include "wod_fixtures.h"

#include <QTemporaryDir>
#include <QTest>

#include <optional>

#include "decoding/path_bytes.h"

#include <QFileInfo>
#include <QScopeGuard>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <cstdlib>

using namespace wod;

// The tests share the process: its tables, locale, umask and the switch for unnamed files. A test
// that changes the umask or the switch restores it itself, while init() resets the locale and
// FillTables() the tables.
class TestExport : public QObject {
    Q_OBJECT

private:
    // A new folder for each row, so a check of the folder's whole contents sees nothing from an
    // earlier row.
    std::unique_ptr<QTemporaryDir> dir_;

    // The type bits of what is at path itself (a link stays a link); 0 when nothing is.
    static mode_t TypeAt(const QString& path) {
        struct stat info {};
        if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return 0;
        return info.st_mode & S_IFMT;
    }

    // Makes at path what a row names: "fifo", "socket", "folder", "block device", "link to
    // /dev/null", "link to a folder". A socket's descriptor stays open in socketFd.
    bool MakeAt(const QString& path, const QString& what, int& socketFd) {
        // False means the thing could not be made or the name is unknown. Callers decide whether
        // that skips the row or fails it.
        if (what == "fifo") {
            return wodtest::MakeSpecialFile(path, wodtest::SpecialFile::Fifo, socketFd);
        }
        if (what == "socket") {
            return wodtest::MakeSpecialFile(path, wodtest::SpecialFile::Socket, socketFd);
        }
        if (what == "folder") return QDir().mkdir(path);
        if (what == "block device") {
            // Making a device node needs privileges an ordinary user lacks, so false is an
            // expected answer here and callers skip the row.
            return ::mknod(QFile::encodeName(path).constData(), S_IFBLK | 0600, makedev(7, 0)) == 0;
        }
        if (what == "link to /dev/null") return QFile::link("/dev/null", path);
        // The link's text "f" is relative and is resolved from the folder the link is in. This
        // case leaves two entries in the folder, the link and "f", so a caller has to list the
        // folder after this call.
        if (what == "link to a folder") return QDir().mkdir(Path("f")) && QFile::link("f", path);
        return false;
    }

    QString Path(const QString& name) const { return dir_->filePath(name); }

    // Three channels named A, B and C, two frames.
    void FillTables(const QString& input) {
        // Starts from reset tables, so whatever a test changes in them has to be changed after
        // this call.
        ResetTelemetry();
        TelemetryTables& t = Telemetry();
        t.DecodedPath = input;
        t.Header.ChannelCount = 3;
        const char* names[] = {"A", "B", "C"};
        for (int j = 1; j <= 3; ++j) {
            // Column j takes its name from record j + 10, not from record j: columns 1, 2 and 3
            // use records 11, 12 and 13. An export that took the column for the channel number
            // would find no names.
            t.ChannelList[j] = std::int16_t(j + 10);
            t.CoefTable[j + 10].Name = names[j - 1];
        }
        // The counter stands one past the last valid frame, so 3 means the two frames in slots 1
        // and 2.
        t.FrameCounter = 3;
        t.FrameTable[1].Time = 1259932255;
        t.FrameTable[1].Values[1] = 151;
        t.FrameTable[1].Values[2] = -2.5;
        t.FrameTable[1].Values[3] = 1234567.25;
        t.FrameTable[2].Time = 1259932255 + 86400;
        // This row tests rounding to three decimals: -0.0001 becomes 0.000 without its minus,
        // 0.0005 becomes 0.001 and 1e-9 becomes 0.000.
        t.FrameTable[2].Values[1] = -0.0001;
        t.FrameTable[2].Values[2] = 0.0005;
        t.FrameTable[2].Values[3] = 1e-9;
        t.FrameTable[3].Values[1] = 999;  // the slot of the read past the end
    }

    // The input has to be the path FillTables() was given: ExportCsv() goes by the path in the
    // tables, and the argument merely says where to read the result.
    QByteArray Export(const QString& input) {
        ExportCsv();
        return wodtest::ReadFile(ExportPath(input));
    }

private slots:
    void init() {
        QLocale::setDefault(QLocale::c());
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
    }

    void exportPath_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("extension") << "/d/orbit.bin"
                                   << "/d/orbit.csv";
        // Only the part after the last dot is replaced, so a date written with dots keeps its
        // month and day.
        QTest::newRow("last extension only") << "/d/orbit.2009.bin"
                                             << "/d/orbit.2009.csv";
        QTest::newRow("archive by date") << "/d/2009.12.04.wod"
                                         << "/d/2009.12.04.csv";
        QTest::newRow("no extension") << "/d/orbit"
                                      << "/d/orbit.csv";
        // The dot a hidden file's name begins with does not start an extension; a later dot in the
        // name does.
        QTest::newRow("hidden file") << "/d/.hidden"
                                     << "/d/.hidden.csv";
        QTest::newRow("hidden with extension") << "/d/.orbit.bin"
                                               << "/d/.orbit.csv";
        // The dot is looked for in the file's name alone; one in the folder's name must not cut
        // the path there.
        QTest::newRow("dotted folder") << "/d/wod.old/orbit.bin"
                                       << "/d/wod.old/orbit.csv";
        QTest::newRow("dotted folder, no extension") << "/d/wod.old/orbit"
                                                     << "/d/wod.old/orbit.csv";
        QTest::newRow("trailing dot") << "/d/orbit."
                                      << "/d/orbit.csv";
        QTest::newRow("relative") << "orbit.bin"
                                  << "orbit.csv";
        QTest::newRow("relative folder") << "../w.x/orbit.bin"
                                         << "../w.x/orbit.csv";
        // Replacing the extension would give the input's own path, and the export would overwrite
        // it. The second .csv is added instead.
        QTest::newRow("csv input") << "/d/x.csv"
                                   << "/d/x.csv.csv";
        // Names are compared with case, so x.CSV and x.csv count as two files.
        QTest::newRow("upper-case csv is another file") << "/nonexistent/x.CSV"
                                                        << "/nonexistent/x.csv";
    }
    void exportPath() {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(ExportPath(input), expected);
    }

    void exportPathNeverTheInputItself() {
        const QString input = Path("orbit.bin");
        QVERIFY(wodtest::WriteFile(input, "wod"));
        // The export's usual name now leads to the input, so writing there would replace the
        // input; the full input name with .csv added is used instead.
        QVERIFY(QFile::link(input, Path("orbit.csv")));
        QCOMPARE(ExportPath(input), input + ".csv");
        // A chain of two links: alias.csv leads to orbit.csv and that to orbit.bin. Here the
        // input's own name already ends in .csv, and the last check spells the same path with
        // "./", which has to be kept in the answer.
        QVERIFY(QFile::link(Path("orbit.csv"), Path("alias.csv")));
        QCOMPARE(ExportPath(Path("alias.csv")), Path("alias.csv") + ".csv");
        QCOMPARE(ExportPath(Path("./alias.csv")), Path("./alias.csv") + ".csv");
    }

    void format_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QByteArray>("expected");
        // Each line, the header included, ends with a comma before the line break. The numbers
        // have no thousands separators in the three locales, as 1234567.250 shows.
        QTest::newRow("C") << "C"
                           << QByteArray(
                                  "Time,A,B,C,\r\n"
                                  "4 Dec 2009 13:10:55,151.000,-2.500,1234567.250,\r\n"
                                  "5 Dec 2009 13:10:55,0.000,0.001,0.000,\r\n");
        QTest::newRow("en_US") << "en_US"
                               << QByteArray(
                                      "Time,A,B,C,\r\n"
                                      "12/4/2009 1:10:55 PM,151.000,-2.500,1234567.250,\r\n"
                                      "12/5/2009 1:10:55 PM,0.000,0.001,0.000,\r\n");
        // The German decimal sign is a comma, so the numbers have to be quoted to stay one field;
        // the times have no comma and stay bare.
        QTest::newRow("de_DE")
            << "de_DE"
            << QByteArray(
                   "Time,A,B,C,\r\n"
                   "04.12.2009 13:10:55,\"151,000\",\"-2,500\",\"1234567,250\",\r\n"
                   "05.12.2009 13:10:55,\"0,000\",\"0,001\",\"0,000\",\r\n");
    }
    void format() {
        QFETCH(QString, locale);
        QFETCH(QByteArray, expected);
        QLocale::setDefault(QLocale(locale));
        const QString input = Path("orbit.bin");
        FillTables(input);
        QCOMPARE(Export(input), expected);
        QCOMPARE(wodtest::FolderEntries(dir_->path()), QStringList{"orbit.csv"});
    }

    void headerOnlyWithoutValidFrames() {
        FillTables(Path("orbit.bin"));
        // One past the last valid frame is slot 1, so there is no frame to write, though the slots
        // still hold values.
        Telemetry().FrameCounter = 1;
        QCOMPARE(Export(Path("orbit.bin")), QByteArray("Time,A,B,C,\r\n"));
    }

    void namesQuotedOnlyWhenNeeded_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("field");
        QTest::newRow("plain") << "Battery V" << QByteArray("Battery V");
        QTest::newRow("comma") << "I, bus" << QByteArray("\"I, bus\"");
        QTest::newRow("quote") << "5\" panel" << QByteArray("\"5\"\" panel\"");
        QTest::newRow("CR") << "a\rb" << QByteArray("\"a\rb\"");
        QTest::newRow("LF") << "a\nb" << QByteArray("\"a\nb\"");
        // Only the comma separates fields here, so a semicolon needs no quotes, whatever the
        // locale's list separator is.
        QTest::newRow("semicolon kept") << "a;b" << QByteArray("a;b");
        QTest::newRow("utf-8") << QString::fromUtf8("µA €")
                               << QByteArray(
                                      "\xC2\xB5"
                                      "A \xE2\x82\xAC");
        QTest::newRow("empty") << "" << QByteArray("");
    }
    void namesQuotedOnlyWhenNeeded() {
        QFETCH(QString, name);
        QFETCH(QByteArray, field);
        FillTables(Path("orbit.bin"));
        // Record 12 belongs to the second column, B, so the name is tested with a neighbour on
        // both sides.
        Telemetry().CoefTable[12].Name = name;
        const QByteArray text = Export(Path("orbit.bin"));
        QVERIFY2(text.startsWith("Time,A," + field + ",C,\r\n"), text.constData());
        // The text must not begin with a UTF-8 byte order mark, which would become part of the
        // first header name.
        QVERIFY(!text.startsWith("\xEF\xBB\xBF"));
    }

    void replacesAnEarlierExport() {
        const QString input = Path("orbit.bin");
        QVERIFY(wodtest::WriteFile(Path("orbit.csv"), QByteArray(100000, 'x')));
        FillTables(input);
        QVERIFY(Export(input).startsWith("Time,A,B,C,\r\n4 Dec"));
        QCOMPARE(wodtest::FolderEntries(dir_->path()), QStringList{"orbit.csv"});
    }

    void newFileModeFollowsTheUmask() {
        // A new file asks for 0666 and the mask 027 takes away group write and all rights of
        // others, which leaves 0640. The mask belongs to the process, so it is put back before the
        // first check that could leave the test early.
        const mode_t old = ::umask(027);
        FillTables(Path("orbit.bin"));
        ExportCsv();
        ::umask(old);
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(Path("orbit.csv")).constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, mode_t(0640));
    }

    // A failure part way through leaves the earlier export as it was and no temporary file.
    void failureKeepsTheEarlierExport() {
        QVERIFY(wodtest::WriteFile(Path("orbit.csv"), "earlier"));
        FillTables(Path("orbit.bin"));
        // Filling the whole table lets the export write thousands of lines before it fails, so the
        // failure comes with much of the text already produced.
        for (int i = 1; i <= 6000; ++i) Telemetry().FrameTable[i].Values[1] = i;
        Telemetry().FrameCounter = 6002;  // reaches beyond the frame table
        QCOMPARE(wodtest::FailureKindOf([] { ExportCsv(); }),
                 std::optional{FailureKind::SubscriptOutOfRange});
        QCOMPARE(wodtest::ReadFile(Path("orbit.csv")), QByteArray("earlier"));
        QCOMPARE(wodtest::FolderEntries(dir_->path()), QStringList{"orbit.csv"});
    }

    void folderWhereTheExportGoes() {
        // A folder cannot be replaced by a file; the refusal must also leave no temporary file
        // beside it.
        QVERIFY(QDir().mkdir(Path("orbit.csv")));
        FillTables(Path("orbit.bin"));
        QCOMPARE(wodtest::FailureKindOf([] { ExportCsv(); }),
                 std::optional{FailureKind::PathFileAccessError});
        QCOMPARE(wodtest::FolderEntries(dir_->path()), QStringList{"orbit.csv"});
    }

    void missingFolder() {
        FillTables(Path("gone/orbit.bin"));
        QCOMPARE(wodtest::FailureKindOf([] { ExportCsv(); }),
                 std::optional{FailureKind::PathFileAccessError});
    }

    // Only a regular file is ever replaced: anything else where the export goes is refused with
    // error 75 and stays what it was, with nothing beside it.
    void exportPathThatIsNotAFile_data() {
        QTest::addColumn<QString>("what");
        for (const char* what : {"fifo", "socket", "folder", "block device", "link to /dev/null",
                                 "link to a folder"}) {
            QTest::newRow(what) << what;
        }
    }
    void exportPathThatIsNotAFile() {
        QFETCH(QString, what);
        int socketFd = -1;
        // Declared before the socket is made, so the descriptor is closed on every way out, a skip
        // or a failed check included.
        const auto closeSocket = qScopeGuard([&] {
            if (socketFd >= 0) ::close(socketFd);
        });
        if (!MakeAt(Path("orbit.csv"), what, socketFd)) QSKIP("cannot be made here");
        // Taken without following links, so for the two link rows this is the type of the link,
        // and the check afterwards shows that the link itself was not replaced.
        const mode_t type = TypeAt(Path("orbit.csv"));
        const QStringList before = wodtest::FolderEntries(dir_->path());
        FillTables(Path("orbit.bin"));
        // As the window writes it: through its view.
        wodtest::RecordingView view;
        QCOMPARE(wodtest::FailureKindOf([&] { ExportCsv(&view); }),
                 std::optional{FailureKind::PathFileAccessError});
        QCOMPARE(TypeAt(Path("orbit.csv")), type);
        QCOMPARE(wodtest::FolderEntries(dir_->path()), before);
    }

    // A timeline may go into a character device or a FIFO, written through; never into a
    // folder, a block device or a socket.
    void streamsWrittenThrough_data() {
        QTest::addColumn<QString>("path");  // "@": in the test's folder
        QTest::addColumn<std::optional<FailureKind>>("failure");
        QTest::addColumn<std::optional<FailureKind>>("exportFailure");  // as an export
        const std::optional<FailureKind> none;
        const std::optional refused{FailureKind::PathFileAccessError};
        QTest::newRow("/dev/null") << "/dev/null" << none << refused;
        // This device can be opened, but every write to it fails for lack of space. The error
        // therefore comes from writing, not from the check of the path, and is of another kind
        // than the refusals.
        QTest::newRow("/dev/full")
            << "/dev/full" << std::optional{FailureKind::DeviceIoError} << refused;
        QTest::newRow("a link to /dev/null") << "@link" << none << refused;
        // Opening a FIFO for writing waits for a reader or fails without one, so the test has to
        // hold a reading end open.
        QTest::newRow("a FIFO with a reader") << "@fifo" << none << refused;
        // Nothing follows the sign, so this is the test's folder itself.
        QTest::newRow("a folder") << "@" << refused << refused;
        QTest::newRow("a socket") << "@socket" << refused << refused;
        QTest::newRow("a block device") << "@block" << refused << refused;
    }
    void streamsWrittenThrough() {
        QFETCH(QString, path);
        QFETCH(std::optional<FailureKind>, failure);
        QFETCH(std::optional<FailureKind>, exportFailure);
        int socketFd = -1;
        int readerFd = -1;
        const auto close = qScopeGuard([&] {
            for (const int fd : {socketFd, readerFd}) {
                if (fd >= 0) ::close(fd);
            }
        });
        if (path.startsWith('@')) path = Path(path.mid(1));
        QVERIFY(QFile::link("/dev/null", Path("link")));
        QVERIFY(MakeAt(Path("fifo"), "fifo", socketFd));
        QVERIFY(MakeAt(Path("socket"), "socket", socketFd));
        // The block device is made for its own row alone, so the other rows also run for a user
        // who may not make one.
        if (path.endsWith("block") && !MakeAt(Path("block"), "block device", socketFd)) {
            QSKIP("no block device can be made here");
        }
        // O_NONBLOCK lets the reading end open at once though there is no writer yet; without it
        // this call would wait forever. It has to come before the file is opened for writing
        // below.
        readerFd = ::open(QFile::encodeName(Path("fifo")).constData(), O_RDONLY | O_NONBLOCK);
        QVERIFY(readerFd >= 0);
        const mode_t type = TypeAt(path);
        const QStringList before = wodtest::FolderEntries(dir_->path());

        // Without the second argument a stream is refused, and construction alone has to say so,
        // before a byte is written.
        QCOMPARE(wodtest::FailureKindOf([&] { CsvExportFile file(path); }), exportFailure);
        // The steps run in the order a timeline takes them, and the first that throws gives the
        // failure compared with the row. The nine bytes expected from Commit() are the seven
        // characters of "Time,A," and the line break's two.
        QCOMPARE(wodtest::FailureKindOf([&] {
                     CsvExportFile::CheckPath(path, CsvExportFile::Streams::WrittenThrough);
                     CsvExportFile file(path, CsvExportFile::Streams::WrittenThrough);
                     file.Write("Time,A,\r\n");
                     QCOMPARE(file.Commit(), qint64(9));
                 }),
                 failure);
        QCOMPARE(TypeAt(path), type);
        QCOMPARE(wodtest::FolderEntries(dir_->path()), before);
        if (path.endsWith("fifo")) {
            // The bytes wait in the FIFO because the reading end stayed open after the writer
            // closed. The array starts as zeros and is longer than the text, so what was read ends
            // in a zero byte.
            char got[16] = {};
            QCOMPARE(::read(readerFd, got, sizeof got), ssize_t(9));
            QCOMPARE(QByteArray(got), QByteArray("Time,A,\r\n"));
        }
    }

    // A link where the export goes stays a link: the file it leads to is replaced, in that
    // file's own folder, for an export and for a timeline alike.
    void linkKeptAndItsTargetReplaced_data() {
        QTest::addColumn<QString>("link");    // the link's own text
        QTest::addColumn<QString>("second");  // a second link at "elsewhere/hop", when not empty
        QTest::addColumn<bool>("targetThere");
        QTest::addColumn<bool>("stream");
        for (const bool stream : {false, true}) {
            const char* as = stream ? "timeline" : "export";
            QTest::addRow("relative, %s", as) << "elsewhere/target.csv"
                                              << "" << true << stream;
            // The sign stands for the test's folder, whose name is not known until the row runs.
            QTest::addRow("absolute, %s", as) << "@elsewhere/target.csv"
                                              << "" << true << stream;
            // orbit.csv leads to elsewhere/hop, and that to "target.csv", which counts from the
            // folder elsewhere, not from the folder of the first link.
            QTest::addRow("a chain of two, %s", as) << "elsewhere/hop"
                                                    << "target.csv" << true << stream;
            // The link leads to nothing yet; the export has to create the file at the link's far
            // end and keep the link.
            QTest::addRow("to a name not there yet, %s", as) << "elsewhere/target.csv"
                                                             << "" << false << stream;
        }
    }
    void linkKeptAndItsTargetReplaced() {
        QFETCH(QString, link);
        QFETCH(QString, second);
        QFETCH(bool, targetThere);
        QFETCH(bool, stream);
        link.replace("@", dir_->path() + "/");
        QVERIFY(QDir().mkdir(Path("elsewhere")));
        if (targetThere) QVERIFY(wodtest::WriteFile(Path("elsewhere/target.csv"), "earlier"));
        if (!second.isEmpty()) QVERIFY(QFile::link(second, Path("elsewhere/hop")));
        QVERIFY(QFile::link(link, Path("orbit.csv")));
        {
            CsvExportFile file(Path("orbit.csv"), stream ? CsvExportFile::Streams::WrittenThrough
                                                         : CsvExportFile::Streams::Refused);
            file.Write("new");
            // Written in the target's folder, nothing in the link's.
            QCOMPARE(wodtest::ExportInProgress(Path("elsewhere")), true);
            // Commit() returns the size written, the three bytes of "new"; until then the target
            // still has its earlier content or does not exist.
            QCOMPARE(file.Commit(), qint64(3));
        }
        QCOMPARE(TypeAt(Path("orbit.csv")), mode_t(S_IFLNK));
        // readlink() adds no terminating zero, so the array is zeroed and its last byte kept out
        // of the call.
        char text[4096] = {};
        QVERIFY(::readlink(QFile::encodeName(Path("orbit.csv")).constData(), text,
                           sizeof text - 1) > 0);
        // The link's text has to be unchanged, so that a relative link has not been turned into an
        // absolute one.
        QCOMPARE(QFile::decodeName(text), link);
        QCOMPARE(wodtest::ReadFile(Path("elsewhere/target.csv")), QByteArray("new"));
        QCOMPARE(wodtest::FolderEntries(dir_->path()), (QStringList{"elsewhere", "orbit.csv"}));
        QCOMPARE(wodtest::FolderEntries(Path("elsewhere")),
                 (second.isEmpty() ? QStringList{"target.csv"} : QStringList{"hop", "target.csv"}));
    }

    // A link is followed only when it belongs to the caller or to root, or does not sit in a
    // sticky world-writable folder: a run as root is never led by a link someone planted in
    // /tmp. Every link of a chain is held to it.
    void plantedLinkIsRefused_data() {
        QTest::addColumn<int>("folderMode");
        QTest::addColumn<bool>("othersLink");  // the link belongs to another user
        QTest::addColumn<bool>("chained");     // the other user's link is the second of two
        QTest::addColumn<bool>("followed");
        // The modes separate the two conditions: 01777 is sticky and writable by everyone, 0777
        // lacks the sticky bit and 01775 the write right for others. Another user's link is
        // refused under the first alone.
        QTest::newRow("another's, sticky world-writable") << 01777 << true << false << false;
        QTest::newRow("another's, second of a chain") << 01777 << true << true << false;
        QTest::newRow("root's, sticky world-writable") << 01777 << false << false << true;
        QTest::newRow("another's, world-writable, not sticky") << 0777 << true << false << true;
        QTest::newRow("another's, sticky, not world-writable") << 01775 << true << false << true;
    }
    void plantedLinkIsRefused() {
        QFETCH(int, folderMode);
        QFETCH(bool, othersLink);
        QFETCH(bool, chained);
        QFETCH(bool, followed);
        if (::geteuid() != 0) QSKIP("needs root to give a link to another user");
        // An owner is just a number to the file system, so no account with this id has to exist.
        constexpr uid_t kOther = 54321;
        QVERIFY(QDir().mkdir(Path("shared")));
        // Set separately because the mode given when a folder is made is cut by the umask, and
        // these tests depend on the exact bits.
        QVERIFY(::chmod(QFile::encodeName(Path("shared")).constData(), mode_t(folderMode)) == 0);
        QVERIFY(QDir().mkdir(Path("etc")));
        // This file lies in the test's own folder; it is the one that would be overwritten if the
        // link were followed.
        QVERIFY(wodtest::WriteFile(Path("etc/passwd"), "root:x:0:0"));
        // In a chain the other user's link is shared/hop, while shared/x.csv, which leads to it,
        // belongs to the caller. A check of the first link alone would let this pass.
        const QString planted = Path(chained ? "shared/hop" : "shared/x.csv");
        QVERIFY(QFile::link(Path("etc/passwd"), planted));
        if (chained) QVERIFY(QFile::link(planted, Path("shared/x.csv")));
        if (othersLink) {
            // lchown() changes the owner of the link itself; chown() would follow it and change
            // the target instead.
            QVERIFY(::lchown(QFile::encodeName(planted).constData(), kOther, kOther) == 0);
        }
        // A timeline gets no exception from the rule. The second pass works on what the first
        // left, which is the same link either way.
        for (const auto streams :
             {CsvExportFile::Streams::Refused, CsvExportFile::Streams::WrittenThrough}) {
            const std::optional<FailureKind> failure = wodtest::FailureKindOf([&] {
                CsvExportFile file(Path("shared/x.csv"), streams);
                file.Write("new");
                file.Commit();
            });
            QCOMPARE(failure,
                     followed ? std::nullopt : std::optional{FailureKind::PathFileAccessError});
            QCOMPARE(wodtest::ReadFile(Path("etc/passwd")),
                     QByteArray(followed ? "new" : "root:x:0:0"));
            QCOMPARE(TypeAt(Path("shared/x.csv")), mode_t(S_IFLNK));
        }
    }

    // The temporary file's name fits wherever the export's own name fits, an unnamed file's
    // (which gets one only once complete) and a named one's alike.
    void longestNamesExport_data() {
        QTest::addColumn<int>("exportNameBytes");
        QTest::addColumn<bool>("unnamed");
        for (const bool unnamed : {true, false}) {
            const char* kind = unnamed ? "unnamed file" : "named temporary file";
            QTest::addRow("251 bytes, %s", kind) << 251 << unnamed;
            QTest::addRow("255 bytes, the limit, %s", kind) << 255 << unnamed;
            // The minus marks the row with two-byte letters; the length meant is 255 all the same.
            // A limit counted in characters instead of bytes would pass the other rows and fail
            // here.
            QTest::addRow("255 bytes of two-byte letters, %s", kind) << -255 << unnamed;
        }
    }
    void longestNamesExport() {
        QFETCH(int, exportNameBytes);
        QFETCH(bool, unnamed);
        // The switch holds for the whole process, so the guard turns it on again even when a check
        // leaves the test early.
        CsvExportFile::AllowUnnamedFiles(unnamed);
        const auto restore = qScopeGuard([] { CsvExportFile::AllowUnnamedFiles(true); });
        // 125 two-byte letters, "n" and ".csv" make 255 bytes.
        const QString stem = exportNameBytes > 0 ? QString(exportNameBytes - 4, u'n')
                                                 : QString(125, QChar(0xE9)) + "n";
        const QString input = Path(stem + ".bin");
        FillTables(input);
        // Confirms the row's own arithmetic: the name is measured in the bytes the file system
        // sees, so 125 letters of two bytes, one of one byte and the extension's four give 255.
        QCOMPARE(PathBytes(QFileInfo(ExportPath(input)).fileName()).size(),
                 qsizetype(std::abs(exportNameBytes)));
        QVERIFY(Export(input).startsWith("Time,A,B,C,\r\n4 Dec"));
        QCOMPARE(wodtest::FolderEntries(dir_->path()), QStringList{stem + ".csv"});
    }

    void nameTakenWhileANewExportIsWritten_data() {
        QTest::addColumn<QString>("what");        // what comes at the export's name meanwhile
        QTest::addColumn<QByteArray>("content");  // of orbit.csv afterwards; empty: refused
        QTest::newRow("nothing") << "" << QByteArray("new");
        QTest::newRow("a file") << "file" << QByteArray("new");
        QTest::newRow("a link to a file beside") << "link" << QByteArray("new");
        QTest::newRow("fifo") << "fifo" << QByteArray();
        QTest::newRow("folder") << "folder" << QByteArray();
    }
    // A new export is linked in under its own name once complete, which never replaces what came
    // there meanwhile: that is looked at then, by the rules of any export's path.
    void nameTakenWhileANewExportIsWritten() {
        QFETCH(QString, what);
        QFETCH(QByteArray, content);
        const QString path = Path("orbit.csv");
        std::optional<FailureKind> failed;
        int socketFd = -1;
        try {
            // Seen::Absent tells the file that nothing was found at the path, so the things made
            // after the write arrive behind its back and are met in Commit().
            CsvExportFile file(path, CsvExportFile::Streams::Refused, CsvExportFile::Seen::Absent);
            file.Write("new");
            if (what == "file") QVERIFY(wodtest::WriteFile(path, "earlier"));
            if (what == "link") {
                // The target is made along with the link, so both the link and the file it leads
                // to are new to the export.
                QVERIFY(wodtest::WriteFile(Path("target.csv"), "earlier"));
                QVERIFY(QFile::link("target.csv", path));
            }
            if (what == "fifo" || what == "folder") QVERIFY(MakeAt(path, what, socketFd));
            // The moment of decision: for a fifo or a folder this throws, and the catch below
            // records the kind. The file object is gone by the time the folder is checked at the
            // end.
            QCOMPARE(file.Commit(), qint64(3));
        } catch (const DecodeFailure& failure) {
            failed = failure.Kind();
        }
        if (what == "link") {
            // Followed, in the same folder: the link stays, its target is replaced.
            QVERIFY(!failed);
            QCOMPARE(TypeAt(path), mode_t(S_IFLNK));
            QCOMPARE(wodtest::ReadFile(Path("target.csv")), content);
        } else if (content.isEmpty()) {
            QCOMPARE(failed, std::optional(FailureKind::PathFileAccessError));
            // The refused export must leave what came there in place, so the type is still that of
            // the fifo or the folder.
            QCOMPARE(TypeAt(path), what == "fifo" ? mode_t(S_IFIFO) : mode_t(S_IFDIR));
        } else {
            QVERIFY(!failed);
            QCOMPARE(wodtest::ReadFile(path), content);
        }
        QVERIFY(!wodtest::ExportInProgress(dir_->path()));
    }

    // Killed while an export is being written, a process leaves nothing behind in its folder.
    void killedDuringAnExportLeavesNothing() {
        QVERIFY(wodtest::WriteFile(Path("orbit.csv"), "earlier"));
        // The export runs in a child so that the kill ends that process and not the test.
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            // SIGKILL runs no destructors, so nothing in the program can tidy up after this. The
            // partial text must be in a file without a name, which goes when the process does.
            CsvExportFile file(Path("orbit.csv"));
            file.Write("partial");
            ::raise(SIGKILL);
            ::_exit(1);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        // Tells the kill apart from a child that ended in another way, by an exit code for
        // example.
        QVERIFY(WIFSIGNALED(status));
        QCOMPARE(wodtest::FolderEntries(dir_->path()), QStringList{"orbit.csv"});
        QCOMPARE(wodtest::ReadFile(Path("orbit.csv")), QByteArray("earlier"));
    }

    void discardRemovesTheExportInProgress_data() {
        QTest::addColumn<bool>("unnamed");
        QTest::newRow("unnamed file") << true;
        QTest::newRow("named temporary file") << false;
    }
    void discardRemovesTheExportInProgress() {
        QFETCH(bool, unnamed);
        CsvExportFile::AllowUnnamedFiles(unnamed);
        const auto restore = qScopeGuard([] { CsvExportFile::AllowUnnamedFiles(true); });
        {
            CsvExportFile file(Path("orbit.csv"));
            file.Write("partial");
            QVERIFY(wodtest::ExportInProgress(dir_->path()));
            // Makes sure the row tests the kind it names: the switch alone would not show that an
            // unnamed file was really used.
            QCOMPARE(wodtest::HoldsUnnamedFile(dir_->path()), unnamed);
            // Called while the file object still exists. The partial file has to go at once, and a
            // later Commit() has to throw instead of bringing an incomplete export into place.
            DiscardPendingExport();
            QCOMPARE(wodtest::FolderEntries(dir_->path()), QStringList{});
            QVERIFY_THROWS_EXCEPTION(DecodeFailure, file.Commit());
        }
        QCOMPARE(wodtest::FolderEntries(dir_->path()), QStringList{});
        // With no export pending the call must do nothing.
        DiscardPendingExport();
    }

    void longExportYieldsAndFinishes() {
        ResetTelemetry();
        TelemetryTables& t = Telemetry();
        t.DecodedPath = Path("long.bin");
        t.Header.ChannelCount = 129;
        for (int j = 1; j <= 129; ++j) t.ChannelList[j] = std::int16_t(j);
        // The counter gives 5999 valid frames, and with the header line that makes the 6000 line
        // breaks counted below.
        t.FrameCounter = 6000;
        for (int i = 1; i <= 5999; ++i) {
            t.FrameTable[i].Time = 1259932255 + 60 * i;
            // The last row, 5999, has 5.999 - 128 = -122.001 and 5.999 - 129 = -123.001 in its
            // last two columns, which is the ending checked below.
            for (int j = 1; j <= 129; ++j) t.FrameTable[i].Values[j] = i * 0.001 - j;
        }
        wodtest::RecordingView view;
        // A yield has to come while the export is still being written, so the file must be in
        // progress in the folder at that moment.
        view.OnYield = [&] { QVERIFY(wodtest::ExportInProgress(dir_->path())); };
        ExportCsv(&view);
        const QByteArray text = wodtest::ReadFile(Path("long.csv"));
        QCOMPARE(text.count("\r\n"), 6000);
        QVERIFY(text.endsWith(",-122.001,-123.001,\r\n"));
    }
};

// Runs with a QCoreApplication and needs no display, as the view used here only records its calls.
QTEST_GUILESS_MAIN(TestExport)
#include "test_export.moc"
