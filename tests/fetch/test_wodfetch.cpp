// wodfetch end to end: the built program against real servers on 127.0.0.1 (pyftpdlib with
// MLSD, pyftpdlib with LIST only, http.server's index pages), and each fault as a server
// behaviour of its own.

#include "fetch_fixtures.h"

#include "tests/decoding/wod_bytes.h"
#include "tests/wait_until.h"

#include <QDateTime>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <map>

namespace {

// Finish waits up to this long for the program to end, and again after a kill, so a hung program
// costs a case a minute instead of blocking the test.
constexpr int kRunTimeoutMs = 60000;

// The outcome of one program run, filled in by Finish. ExitCode stays -1 unless the program ended
// by itself, so a crash or a kill matches none of the codes the cases expect (0, 1, 2 or 128 plus
// a signal).
struct Run {
    bool Finished = false;
    int ExitCode = -1;
    QString Out;
    QString Err;
    qint64 Milliseconds = 0;
};

// A server folder: path (relative, "/"-separated) -> bytes.
using Tree = std::map<QString, QByteArray>;

// n gives each file contents of its own: it is passed on as a 16-bit number and moves the start
// value by 5820 a step, so n = 2 starts at 1262304000 + 11640 = 1262315640. A larger frames makes
// a longer file, which the cases use to change a size. n has to fit 16 bits, or the cast cuts it.
QByteArray OrbitFile(int n, int frames) {
    return wodtest::WodFileOfFrames({0, 1, 2, 3, 12, 30}, frames, static_cast<std::uint16_t>(n),
                                    1262304000u + static_cast<std::uint32_t>(n) * 5820u);
}

// A small year in subfolders, with a space and UTF-8 in some names and one name in capitals.
Tree SmallYear() {
    Tree tree;
    // n runs on across both stations, so A holds files 1 to 9 and B 10 to 18, and no two names or
    // sizes in these folders are alike. With the three WOD files added by hand the tree has 21 of
    // them, plus one text file.
    int n = 0;
    for (const char* station : {"A", "B"}) {
        for (int month = 1; month <= 3; ++month) {
            for (int i = 0; i < 3; ++i) {
                ++n;
                // n = 5 falls in station A's second month and gives A/2010-02/vexal-A-5.wod with 5
                // + 5 = 10 frames. Other cases name this file and B/2010-03/vexal-B-17.wod
                // outright, so a change to the loops or the pattern has to be carried over to
                // them.
                tree[QStringLiteral("%1/2010-%2/vexal-%1-%3.wod")
                         .arg(QLatin1String(station))
                         .arg(month, 2, 10, QLatin1Char('0'))
                         .arg(n)] = OrbitFile(n, 5 + n);
            }
        }
    }
    // These names have to survive the way through a listing, a URL and the local disk. The capital
    // .WOD must be taken as a WOD file as well, and notes.txt must be left behind.
    tree[QStringLiteral("A/orbit one.wod")] = OrbitFile(90, 3);
    tree[QStringLiteral("A/ørbit-ü.WOD")] = OrbitFile(91, 4);
    tree[QStringLiteral("top.wod")] = OrbitFile(92, 7);
    tree[QStringLiteral("notes.txt")] = "not a WOD file";
    return tree;
}

// The number of files a full mirror should report. The ending is compared without regard to case,
// so orbit one.wod and the .WOD name both count and notes.txt does not: 21 for SmallYear.
qint64 WodCount(const Tree& tree, bool recursive = true) {
    qint64 n = 0;
    for (const auto& [path, bytes] : tree)
        if (path.endsWith(QLatin1String(".wod"), Qt::CaseInsensitive) &&
            (recursive || !path.contains(u'/')))
            ++n;
    return n;
}

// The byte total that belongs to WodCount: the same files, at their full sizes, as the closing
// line of a full mirror should state it.
qint64 WodBytes(const Tree& tree) {
    qint64 n = 0;
    for (const auto& [path, bytes] : tree)
        if (path.endsWith(QLatin1String(".wod"), Qt::CaseInsensitive)) n += bytes.size();
    return n;
}

// Writes the tree under root, every file dated time (seconds since 1970).
bool WriteTree(const QString& root, const Tree& tree, qint64 time = 1262304000) {
    for (const auto& [path, bytes] : tree) {
        const QString full = root + u'/' + path;
        // mkpath also succeeds when the folder is there already, so several files may share one
        // and a second WriteTree can overwrite files in an existing tree.
        if (!QDir().mkpath(QFileInfo(full).path())) return false;
        QFile file(full);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) return false;
        // Closing flushes what QFile still buffers. Were the file still open when its date is set,
        // the late write would replace that date with the present time.
        file.close();
        // Access and modification time both get the fixed date. The cases depend on it: what
        // counts as changed, or as older than --since, is decided by dates the server reports.
        const struct timespec times[2] = {{time, 0}, {time, 0}};
        if (::utimensat(AT_FDCWD, QFile::encodeName(full).constData(), times, 0) != 0) return false;
    }
    return true;
}

// Every file under dir, hidden ones too: relative path -> bytes.
Tree ReadTree(const QString& dir) {
    Tree tree;
    // The hidden files matter here: the state file and the partial files both start with a dot,
    // and the cases check for their presence or absence.
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        // A file can vanish between the listing and the open, since one case reads the folder
        // while the program is still renaming files in it. Such a file is left out, not treated as
        // an error.
        if (!file.open(QIODevice::ReadOnly)) continue;
        // Relative paths make the result directly comparable with the tree that was served,
        // whatever the temporary folder is called.
        tree[QDir(dir).relativeFilePath(path)] = file.readAll();
    }
    return tree;
}

// Only the WOD files of a tree.
Tree WodFiles(const Tree& tree) {
    // Leaves out the state file, notes.txt and the partial files, whose names end in .part, so
    // that what remains can be compared with the served files in one step.
    Tree out;
    for (const auto& [path, bytes] : tree)
        if (path.endsWith(QLatin1String(".wod"), Qt::CaseInsensitive)) out[path] = bytes;
    return out;
}

// The paths of the files still being fetched or broken off, such as .one.wod.part for one.wod. An
// empty list after a run means that nothing was left half done.
QStringList PartialFiles(const Tree& tree) {
    QStringList out;
    for (const auto& [path, bytes] : tree)
        if (path.endsWith(QLatin1String(".part"))) out << path;
    return out;
}

// The relative paths of the state file's complete entries.
QStringList StateFiles(const QString& dir) {
    QFile file(dir + QStringLiteral("/.wodfetch-state"));
    // A folder without a state file gives the same empty list as a state file without entries.
    if (!file.open(QIODevice::ReadOnly)) return {};
    QStringList out;
    // The fields of an entry are separated by tabs and the path is the second: "F\tx.wod\t..."
    // gives x.wod. Lines that begin otherwise, such as the heading line, are passed over.
    for (const QByteArray& line : file.readAll().split('\n'))
        if (line.startsWith("F\t")) out << QString::fromUtf8(line.split('\t').value(1));
    // Sorted, so that a comparison does not depend on the order in which the transfers happened to
    // finish.
    out.sort();
    return out;
}

// The summary the program must print, word for word, so a case checks all five counts and the
// folder with one comparison. dir is put in last: a percent sign in the path can then not be
// mistaken for a place still to be filled.
QString ClosingLine(qint64 fetched, qint64 bytes, qint64 upToDate, qint64 skipped, qint64 failed,
                    const QString& dir) {
    return QStringLiteral("fetched %1 (%2 bytes), up to date %3, skipped %4, failed %5 into %6")
        .arg(fetched)
        .arg(bytes)
        .arg(upToDate)
        .arg(skipped)
        .arg(failed)
        .arg(dir);
}

// The closing line comes after any notes and errors, so it is the last line that is not empty.
// Without any output this gives an empty string, which fails the comparison instead of reading
// past the list.
QString LastLine(const QString& text) {
    const QStringList lines = text.split(u'\n', Qt::SkipEmptyParts);
    return lines.isEmpty() ? QString() : lines.back();
}

// Standard output carries one line per file fetched, or per file that a dry run would fetch, so
// the size of this list is checked against the file count.
QStringList OutLines(const Run& run) { return run.Out.split(u'\n', Qt::SkipEmptyParts); }

// A self-signed certificate for 127.0.0.1 and its key, both in one PEM file at path (what the
// test servers take), and the certificate alone at path + ".crt" (what a client trusts).
bool MakeCertificate(const QString& path) {
    QProcess openssl;
    // The key is written without a passphrase (-nodes), so no one has to type one. The address is
    // also given as a subjectAltName of type IP, because clients reach the server by address and
    // check it against that entry. The two days of validity are ample for one test run.
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                   QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                   QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                   QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1"),
                   QStringLiteral("-keyout"), path + QStringLiteral(".key"), QStringLiteral("-out"),
                   path + QStringLiteral(".crt")});
    // waitForFinished also returns false when openssl could not be started at all, so a machine
    // without it fails here and the calling case stops at its QVERIFY.
    if (!openssl.waitForFinished(60000) || openssl.exitStatus() != QProcess::NormalExit ||
        openssl.exitCode() != 0) {
        qWarning().noquote() << "openssl:" << openssl.readAllStandardError();
        return false;
    }
    QFile key(path + QStringLiteral(".key")), crt(path + QStringLiteral(".crt")), both(path);
    if (!key.open(QIODevice::ReadOnly) || !crt.open(QIODevice::ReadOnly) ||
        !both.open(QIODevice::WriteOnly))
        return false;
    // Key first, then certificate, in one file. The separate .crt stays beside it, so a client can
    // be given the certificate without the key.
    const QByteArray pem = key.readAll() + crt.readAll();
    return both.write(pem) == pem.size();
}

}  // namespace

// Each case that needs a server starts its own on temporary folders, runs the built program
// against it and judges the run from outside: exit code, the two output streams, the files left in
// the target folder and the state file. Cases share the program's path, the home folder and the
// output kept for a failure report.
class TestWodfetch : public QObject {
    Q_OBJECT

    QString program_;
    // Stands in for the user's home in every run and lives as long as the test object. A case that
    // puts a .netrc or a cache in it removes it again, because later cases run with the same home.
    QTemporaryDir home_;

    QProcessEnvironment Environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // No ~/.netrc or cache of the user's: the test's own home.
        env.insert(QStringLiteral("HOME"), home_.path());
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home_.path() + QStringLiteral("/cache"));
        // Fixes the language and the encoding: file names are UTF-8 and the system's error texts
        // are in English, which the check for "No space left on device" depends on.
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        return env;
    }

    // Returns without waiting, so that a case can act while the program runs, as the interrupt
    // case does. The process object belongs to the caller and has to live until Finish has read
    // its output.
    void StartWodfetch(QProcess& process, const QStringList& args) const {
        process.setProcessEnvironment(Environment());
        process.setProgram(program_);
        process.setArguments(args);
        process.start();
    }

    // The output of the last run, shown when a case fails.
    mutable QString lastOutput_;

    // Waits for the end and gathers the results. The caller starts the clock before the program,
    // so Milliseconds includes its start-up. The object is const for the cases' sake; lastOutput_
    // is mutable so that it can still be set here.
    Run Finish(QProcess& process, const QElapsedTimer& clock) const {
        Run run;
        run.Finished = process.waitForFinished(kRunTimeoutMs);
        if (!run.Finished) {
            process.kill();
            // The second wait collects the killed process, so its exit status and remaining output
            // can be read below.
            process.waitForFinished(kRunTimeoutMs);
        }
        run.Milliseconds = clock.elapsed();
        // exitCode means something after a normal exit alone. A program killed by a signal gives
        // -1 here, so the interrupt case passes only if the program handles the signal and exits
        // by itself.
        run.ExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        run.Out = QString::fromUtf8(process.readAllStandardOutput());
        run.Err = QString::fromUtf8(process.readAllStandardError());
        // Both texts go in with a single arg call, which fills the two places at once. Printed
        // URLs hold percent escapes such as %20, and with chained calls text from the first could
        // be taken for a place to fill.
        lastOutput_ = QStringLiteral("exit %1\nstdout:\n%2\nstderr:\n%3")
                          .arg(run.ExitCode)
                          .arg(run.Out.left(4000), run.Err.left(4000));
        return run;
    }

    // One complete run from start to end, for the cases that do not need to act in between. The
    // clock starts before the process does.
    Run Wodfetch(const QStringList& args) const {
        QProcess process;
        QElapsedTimer clock;
        clock.start();
        StartWodfetch(process, args);
        return Finish(process, clock);
    }

private slots:
    // Qt Test calls this after each case and each data row. The text is that of the latest run, so
    // in a case with several runs it belongs to the one whose checks failed, as long as each run
    // is checked before the next.
    void cleanup() {
        if (QTest::currentTestFailed()) qInfo().noquote() << lastOutput_;
        lastOutput_.clear();
    }

    // Qt Test runs this first, and a failure here stops the whole test, so without the WODFETCH
    // variable no case tries to start an empty program name.
    void initTestCase() {
        program_ = qEnvironmentVariable("WODFETCH");
        QVERIFY2(!program_.isEmpty(), "WODFETCH names the program to test");
        QVERIFY(home_.isValid());
    }

    // Qt Test does not run slots ending in _data as cases, so this one serves as a shared table
    // that other _data slots call. Each kind is passed on to FetchServer::Start.
    void kinds_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("ftp, MLSD") << "ftp";
        QTest::newRow("ftp, LIST") << "ftp-list";
        QTest::newRow("http") << "http";
    }

    void mirrorAndSecondRun_data() { kinds_data(); }
    void mirrorAndSecondRun() {
        QFETCH(QString, kind);
        QTemporaryDir root, out;
        const Tree tree = SmallYear();
        QVERIFY(WriteTree(root.path(), tree));
        FetchServer server;
        QVERIFY(server.Start(kind, root.path()));

        // Without -r: the top folder's files alone.
        const QString flat = out.filePath(QStringLiteral("flat"));
        // The expected list has exactly one entry, so a file from a subfolder or the text file
        // beside top.wod would fail the comparison.
        Run run = Wodfetch({server.Url(), flat});
        QCOMPARE(run.ExitCode, 0);
        QCOMPARE(
            OutLines(run),
            QStringList({server.Url() + QStringLiteral("top.wod -> ") + flat +
                         QStringLiteral("/top.wod (%1 bytes)").arg(tree.at("top.wod").size())}));

        const QString dir = out.filePath(QStringLiteral("copy"));
        run = Wodfetch(
            {QStringLiteral("-r"), QStringLiteral("-j"), QStringLiteral("3"), server.Url(), dir});
        QCOMPARE(run.ExitCode, 0);
        QCOMPARE(LastLine(run.Err), ClosingLine(WodCount(tree), WodBytes(tree), 0, 0, 0, dir));
        QCOMPARE(OutLines(run).size(), WodCount(tree));
        // The URL group allows no blanks, so the space in "orbit one.wod" has to be printed in
        // escaped form, while the local path after the arrow may contain it as it is.
        static const QRegularExpression line(QStringLiteral("^(\\S+) -> (.+) \\((\\d+) bytes\\)$"));
        // With three transfers at once the order of the lines is open, so each line is looked up
        // by its path. The count checked above and the comparison of the trees below make sure
        // that none is missing.
        for (const QString& text : OutLines(run)) {
            const QRegularExpressionMatch match = line.match(text);
            QVERIFY2(match.hasMatch(), qPrintable(text));
            const QString rel = QDir(dir).relativeFilePath(match.captured(2));
            QVERIFY2(tree.count(rel), qPrintable(rel));
            QCOMPARE(match.captured(3).toLongLong(), tree.at(rel).size());
            // Decoding the printed URL must lead back to the very name in the tree, which checks
            // the escaping of the space and of the UTF-8 letters.
            QCOMPARE(QUrl(match.captured(1)).path(QUrl::FullyDecoded), u'/' + rel);
        }
        const Tree got = ReadTree(dir);
        QCOMPARE(WodFiles(got), WodFiles(tree));
        QVERIFY(PartialFiles(got).isEmpty());
        QVERIFY(!got.count(QStringLiteral("notes.txt")));
        QCOMPARE(StateFiles(dir).size(), WodCount(tree));

        // Nothing new: no file moves, every one is up to date.
        run = Wodfetch({QStringLiteral("-r"), server.Url(), dir});
        QCOMPARE(run.ExitCode, 0);
        QVERIFY(run.Out.isEmpty());
        // All 21 files move from the fetched count to the up-to-date count, and the byte total is
        // 0 because it covers fetched files alone.
        QCOMPARE(LastLine(run.Err), ClosingLine(0, 0, WodCount(tree), 0, 0, dir));
        QCOMPARE(WodFiles(ReadTree(dir)), WodFiles(tree));
    }

    void changedOnServer_data() { kinds_data(); }
    void changedOnServer() {
        QFETCH(QString, kind);
        QTemporaryDir root, out;
        Tree tree = SmallYear();
        QVERIFY(WriteTree(root.path(), tree));
        FetchServer server;
        QVERIFY(server.Start(kind, root.path()));
        const QString dir = out.path();
        Run run = Wodfetch({QStringLiteral("-r"), server.Url(), dir});
        QCOMPARE(run.ExitCode, 0);

        // One file is rewritten a day later, one keeps its size with other bytes.
        const QString bigger = QStringLiteral("A/2010-02/vexal-A-5.wod");
        const QString sameSize = QStringLiteral("B/2010-03/vexal-B-17.wod");
        Tree changed;
        // 40 frames in place of the 10 the file had, so its size changes as well as its date.
        changed[bigger] = OrbitFile(500, 40);
        QByteArray other = tree.at(sameSize);
        // XOR with a value other than 0 is certain to change the byte. The size stays the same, so
        // the listing shows the change by the date alone.
        other[other.size() - 1] = static_cast<char>(other.back() ^ 0x5a);
        changed[sameSize] = other;
        // The new date is 2010-01-03, two full days on, so it differs even in a listing that gives
        // no more than the day.
        QVERIFY(WriteTree(root.path(), changed, 1262304000 + 2 * 86400));
        // From here tree describes what the server holds now, and the checks below compare the
        // copy with that.
        for (const auto& [path, bytes] : changed) tree[path] = bytes;

        run = Wodfetch({QStringLiteral("-r"), server.Url(), dir});
        QCOMPARE(run.ExitCode, 0);
        QCOMPARE(OutLines(run).size(), 2);
        // 2 fetched, and 21 - 2 = 19 up to date.
        QCOMPARE(LastLine(run.Err),
                 ClosingLine(2, changed[bigger].size() + changed[sameSize].size(),
                             WodCount(tree) - 2, 0, 0, dir));
        QCOMPARE(WodFiles(ReadTree(dir)), WodFiles(tree));
    }

    // LIST gives the day alone for files older than half a year: a copy fetched while it gave
    // the minute is still up to date.
    void listPrecisionAloneIsNoChange() {
        QTemporaryDir root, out;
        Tree tree;
        tree[QStringLiteral("x.wod")] = OrbitFile(1, 5);
        QVERIFY(WriteTree(root.path(), tree, 1262304000));  // 2010-01-01 00:00 UTC
        FetchServer server;
        QVERIFY(server.Start(QStringLiteral("ftp-list"), root.path()));
        // This run puts x.wod in place. The state file is then written anew by hand, so its entry
        // speaks of a file that exists and has the right size, and the time is all that differs.
        QVERIFY(Wodfetch({server.Url(), out.path()}).ExitCode == 0);
        // The state as a run within the half year wrote it: 13:07 of the same day.
        QFile state(out.filePath(QStringLiteral(".wodfetch-state")));
        QVERIFY(state.open(QIODevice::WriteOnly));
        // Opening for writing has emptied the file, so this is its whole content. The third field
        // is the size and the fourth the time: 1262304000 + 47220 = 1262351220, while the server's
        // listing gives midnight.
        state.write(QStringLiteral("wodfetch-state 1\nF\tx.wod\t%1\t%2\t2\t\t\n")
                        .arg(tree.at("x.wod").size())
                        .arg(1262304000 + 13 * 3600 + 7 * 60)
                        .toUtf8());
        state.close();
        Run run = Wodfetch({server.Url(), out.path()});
        QCOMPARE(run.ExitCode, 0);
        QCOMPARE(LastLine(run.Err), ClosingLine(0, 0, 1, 0, 0, out.path()));
        // Another day is a change.
        QVERIFY(state.open(QIODevice::WriteOnly));
        // One hour before midnight is 23:00 on 2009-12-31. That is closer in time than the 13
        // hours above, but on another day, so the day decides and not the distance.
        state.write(QStringLiteral("wodfetch-state 1\nF\tx.wod\t%1\t%2\t2\t\t\n")
                        .arg(tree.at("x.wod").size())
                        .arg(1262304000 - 3600)
                        .toUtf8());
        state.close();
        run = Wodfetch({server.Url(), out.path()});
        QCOMPARE(LastLine(run.Err), ClosingLine(1, tree.at("x.wod").size(), 0, 0, 0, out.path()));
    }

    void since_data() { kinds_data(); }
    void since() {
        QFETCH(QString, kind);
        QTemporaryDir root, out;
        Tree older, newer;
        older[QStringLiteral("old.wod")] = OrbitFile(1, 5);
        newer[QStringLiteral("new.wod")] = OrbitFile(2, 6);
        QVERIFY(WriteTree(root.path(), older, 1262304000));               // 2010-01-01
        QVERIFY(WriteTree(root.path(), newer, 1262304000 + 40 * 86400));  // 2010-02-10
        FetchServer server;
        QVERIFY(server.Start(kind, root.path()));
        const Run run = Wodfetch(
            {QStringLiteral("--since"), QStringLiteral("2010-02-01"), server.Url(), out.path()});
        QCOMPARE(run.ExitCode, 0);
        // The dates lie on either side of the limit, 31 days before and 9 days after, so the
        // result is new.wod alone in any time zone.
        QCOMPARE(WodFiles(ReadTree(out.path())), newer);
    }

    void activeMode() {
        QTemporaryDir root, out;
        const Tree tree = SmallYear();
        QVERIFY(WriteTree(root.path(), tree));
        FetchServer server;
        QVERIFY(server.Start(QStringLiteral("ftp"), root.path()));
        // In active mode the server opens the data connection to the client. With -j 1 there is
        // one transfer at a time; the next case adds several at once.
        const Run run =
            Wodfetch({QStringLiteral("-r"), QStringLiteral("-j"), QStringLiteral("1"),
                      QStringLiteral("--ftp-port"), QStringLiteral("-"), server.Url(), out.path()});
        QCOMPARE(run.ExitCode, 0);
        QCOMPARE(WodFiles(ReadTree(out.path())), WodFiles(tree));
    }

    // Several active data connections at once: each transfer's server connection arrives,
    // run after run, and no run waits for a timeout.
    void activeModeSeveralConnections() {
        QTemporaryDir root;
        Tree tree;
        // Sizes vary from 3 to 9 frames, so transfers that run side by side end at different
        // moments.
        for (int i = 0; i < 50; ++i)
            tree[QStringLiteral("orbit-%1.wod").arg(i, 2, 10, QLatin1Char('0'))] =
                OrbitFile(i, 3 + i % 7);
        QVERIFY(WriteTree(root.path(), tree));
        FetchServer server;
        QVERIFY(server.Start(QStringLiteral("ftp"), root.path()));
        for (int round = 0; round < 10; ++round) {
            // A new folder for each round: with the old one the files would be up to date and no
            // data connection would be opened. Ten rounds make 500 transfers.
            QTemporaryDir out;
            const Run run =
                Wodfetch({QStringLiteral("-j"), QStringLiteral("4"), QStringLiteral("--ftp-port"),
                          QStringLiteral("-"), server.Url(), out.path()});
            QVERIFY(run.Finished);
            QCOMPARE(run.ExitCode, 0);
            QCOMPARE(LastLine(run.Err),
                     ClosingLine(WodCount(tree), WodBytes(tree), 0, 0, 0, out.path()));
            QCOMPARE(WodFiles(ReadTree(out.path())), tree);
            // A connection that never arrived costs the 30 s wait for the server's reply.
            QVERIFY2(
                run.Milliseconds < 10000,
                qPrintable(QStringLiteral("round %1: %2 ms").arg(round).arg(run.Milliseconds)));
        }
    }

    void tlsKinds_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("options");
        QTest::newRow("ftps://, implicit") << "ftps" << QStringList();
        QTest::newRow("ftp:// --tls, explicit") << "ftp" << QStringList({"--tls"});
        QTest::newRow("ftp:// --tls, LIST") << "ftp-list" << QStringList({"--tls"});
        QTest::newRow("https://") << "http" << QStringList();
    }

    // A mirror over TLS, the server's certificate trusted through --cacert; a second run finds
    // nothing new.
    void tlsMirror_data() { tlsKinds_data(); }
    void tlsMirror() {
        QFETCH(QString, kind);
        QFETCH(QStringList, options);
        QTemporaryDir root, out, certs;
        const Tree tree = SmallYear();
        QVERIFY(WriteTree(root.path(), tree));
        const QString cert = certs.filePath(QStringLiteral("server.pem"));
        QVERIFY(MakeCertificate(cert));
        FetchServer server;
        QVERIFY(server.Start(kind, root.path(), {QStringLiteral("--tls"), cert}));
        // The server takes the file with key and certificate, the client the certificate alone. As
        // it is self-signed, it vouches for itself once it is trusted.
        const QStringList trust = {QStringLiteral("--cacert"), cert + QStringLiteral(".crt")};
        Run run =
            Wodfetch(options + trust + QStringList{QStringLiteral("-r"), server.Url(), out.path()});
        QCOMPARE(run.ExitCode, 0);
        QCOMPARE(LastLine(run.Err),
                 ClosingLine(WodCount(tree), WodBytes(tree), 0, 0, 0, out.path()));
        QCOMPARE(WodFiles(ReadTree(out.path())), WodFiles(tree));
        run =
            Wodfetch(options + trust + QStringList{QStringLiteral("-r"), server.Url(), out.path()});
        QCOMPARE(run.ExitCode, 0);
        QCOMPARE(LastLine(run.Err), ClosingLine(0, 0, WodCount(tree), 0, 0, out.path()));
    }

    // The certificate is checked by default: a server that neither the system's certificates
    // nor --cacert vouch for fails at once, with an error naming the URL, and nothing arrives.
    void tlsUntrusted_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<bool>("trustAnother");
        // Adds two rows for a kind, one with no --cacert and one with a certificate that does not
        // fit, so the three calls make six rows.
        const auto add = [](const char* name, const char* kind, const QStringList& options) {
            QTest::addRow("%s, system's certificates", name) << kind << options << false;
            QTest::addRow("%s, --cacert of another", name) << kind << options << true;
        };
        add("ftps://", "ftps", {});
        add("ftp:// --tls", "ftp", {QStringLiteral("--tls")});
        add("https://", "http", {});
    }
    void tlsUntrusted() {
        QFETCH(QString, kind);
        QFETCH(QStringList, options);
        QFETCH(bool, trustAnother);
        QTemporaryDir root, out, certs;
        Tree tree;
        tree[QStringLiteral("x.wod")] = OrbitFile(1, 5);
        QVERIFY(WriteTree(root.path(), tree));
        const QString cert = certs.filePath(QStringLiteral("server.pem"));
        QVERIFY(MakeCertificate(cert));
        QStringList args = options;
        if (trustAnother) {
            const QString other = certs.filePath(QStringLiteral("other.pem"));
            // The other certificate names the same address but has a key of its own. A matching
            // name must therefore not be enough for the server to be accepted.
            QVERIFY(MakeCertificate(other));
            args << QStringLiteral("--cacert") << other + QStringLiteral(".crt");
        }
        FetchServer server;
        QVERIFY(server.Start(kind, root.path(), {QStringLiteral("--tls"), cert}));
        const Run run = Wodfetch(args + QStringList{server.Url(), out.path()});
        QVERIFY(run.Finished);
        QCOMPARE(run.ExitCode, 1);
        // The URL in the message is the folder's, not the file's: the connection fails before
        // there is a listing, so no file name is known.
        QVERIFY2(run.Err.contains(QStringLiteral("wodfetch: ") + server.Url() +
                                  QStringLiteral(": SSL certificate problem")),
                 qPrintable(run.Err));
        // The folder that could not be listed counts as the one failure.
        QCOMPARE(LastLine(run.Err), ClosingLine(0, 0, 0, 0, 1, out.path()));
        QVERIFY(WodFiles(ReadTree(out.path())).empty());
        // Not worth another try: no waits before the failure.
        QVERIFY2(run.Milliseconds < 5000, qPrintable(QString::number(run.Milliseconds)));
    }

    void faultKinds_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("ftp") << "ftp";
        QTest::newRow("http") << "http";
    }

    // The data connection breaks off after half of every file: each resumes from its partial
    // file at once, and no half file ever carries its name.
    void droppedInTheMiddle_data() { faultKinds_data(); }
    void droppedInTheMiddle() {
        QFETCH(QString, kind);
        QTemporaryDir root, out;
        const Tree tree = SmallYear();
        QVERIFY(WriteTree(root.path(), tree));
        FetchServer server;
        QVERIFY(
            server.Start(kind, root.path(), {QStringLiteral("--mode"), QStringLiteral("drop")}));
        const Run run = Wodfetch({QStringLiteral("-r"), server.Url(), out.path()});
        QCOMPARE(run.ExitCode, 0);
        // The totals are those of an undisturbed mirror: a file that arrived in pieces counts
        // once, with its full size, and the breaks that were made good do not count as failures.
        QCOMPARE(LastLine(run.Err),
                 ClosingLine(WodCount(tree), WodBytes(tree), 0, 0, 0, out.path()));
        const Tree got = ReadTree(out.path());
        QCOMPARE(WodFiles(got), WodFiles(tree));
        QVERIFY(PartialFiles(got).isEmpty());
    }

    // Without retries the broken file stays a partial file, and the next run resumes it.
    void droppedAndResumedNextRun_data() { faultKinds_data(); }
    void droppedAndResumedNextRun() {
        QFETCH(QString, kind);
        QTemporaryDir root, out;
        Tree tree;
        tree[QStringLiteral("one.wod")] = OrbitFile(1, 200);
        tree[QStringLiteral("two.wod")] = OrbitFile(2, 10);
        QVERIFY(WriteTree(root.path(), tree));
        FetchServer server;
        // --target confines the fault to one.wod, so two.wod shows that the other files of the
        // same run still arrive.
        QVERIFY(server.Start(kind, root.path(),
                             {QStringLiteral("--mode"), QStringLiteral("drop"),
                              QStringLiteral("--target"), QStringLiteral("one")}));
        Run run =
            Wodfetch({QStringLiteral("--retries"), QStringLiteral("0"), server.Url(), out.path()});
        QCOMPARE(run.ExitCode, 1);
        QVERIFY(run.Err.contains(server.Url() + QStringLiteral("one.wod: ")));
        Tree got = ReadTree(out.path());
        QVERIFY(!got.count(QStringLiteral("one.wod")));
        // The partial file must hold exactly the first half, since the next run continues at its
        // end. Indexing a tree with a missing name gives empty bytes, so a missing partial file
        // fails the comparison.
        QCOMPARE(got[QStringLiteral(".one.wod.part")],
                 tree.at("one.wod").left(tree.at("one.wod").size() / 2));
        QCOMPARE(got[QStringLiteral("two.wod")], tree.at("two.wod"));
        // The broken file has no complete entry in the state file; with one, the next run could
        // take it for up to date.
        QCOMPARE(StateFiles(out.path()), QStringList({"two.wod"}));

        run = Wodfetch({server.Url(), out.path()});
        QCOMPARE(run.ExitCode, 0);
        // The byte count is the full size of one.wod, though half of it was there before this run.
        // two.wod is the one file that is up to date.
        QCOMPARE(LastLine(run.Err), ClosingLine(1, tree.at("one.wod").size(), 1, 0, 0, out.path()));
        got = ReadTree(out.path());
        QCOMPARE(WodFiles(got), tree);
        QVERIFY(PartialFiles(got).isEmpty());
    }

    void missingFile_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("said");
        QTest::newRow("ftp") << "ftp"
                             << "550 No such file or directory.";
        QTest::newRow("http") << "http"
                              << "404 File not found";
    }
    // The file is in the listing, but the server refuses to hand it over. said is the answer the
    // server gives, and the program has to pass it on unchanged.
    void missingFile() {
        QFETCH(QString, kind);
        QFETCH(QString, said);
        QTemporaryDir root, out;
        const Tree tree = SmallYear();
        QVERIFY(WriteTree(root.path(), tree));
        FetchServer server;
        QVERIFY(server.Start(kind, root.path(),
                             {QStringLiteral("--mode"), QStringLiteral("missing"),
                              QStringLiteral("--target"), QStringLiteral("vexal-A-5.wod")}));
        const Run run = Wodfetch({QStringLiteral("-r"), server.Url(), out.path()});
        QCOMPARE(run.ExitCode, 1);
        const QString missing = QStringLiteral("A/2010-02/vexal-A-5.wod");
        // The line feed at the end makes sure that the server's answer closes the line and nothing
        // is added to it.
        QVERIFY(run.Err.contains(QStringLiteral("wodfetch: ") + server.Url() + missing +
                                 QStringLiteral(": ") + said + u'\n'));
        Tree expected = WodFiles(tree);
        expected.erase(missing);
        QCOMPARE(WodFiles(ReadTree(out.path())), expected);
        // One file fails and the other 20 still arrive, so the missing one is taken off both the
        // count and the bytes, and the run ends with 1.
        QCOMPARE(LastLine(run.Err),
                 ClosingLine(WodCount(tree) - 1, WodBytes(tree) - tree.at(missing).size(), 0, 0, 1,
                             out.path()));
    }

    void stallingServer_data() { faultKinds_data(); }
    void stallingServer() {
        QFETCH(QString, kind);
        QTemporaryDir root, out;
        Tree tree;
        tree[QStringLiteral("stuck.wod")] = OrbitFile(1, 50);
        QVERIFY(WriteTree(root.path(), tree));
        FetchServer server;
        QVERIFY(
            server.Start(kind, root.path(), {QStringLiteral("--mode"), QStringLiteral("stall")}));
        // A limit of one second and one retry allow two attempts, so the 15 seconds checked below
        // leave room for the pause between them and for a slow machine.
        const Run run =
            Wodfetch({QStringLiteral("--timeout"), QStringLiteral("1"), QStringLiteral("--retries"),
                      QStringLiteral("1"), server.Url(), out.path()});
        QVERIFY(run.Finished);
        QCOMPARE(run.ExitCode, 1);
        QVERIFY(run.Err.contains(server.Url() + QStringLiteral("stuck.wod: timeout")));
        QVERIFY2(run.Milliseconds < 15000, qPrintable(QString::number(run.Milliseconds)));
        QVERIFY(!QFile::exists(out.filePath(QStringLiteral("stuck.wod"))));
    }

    // A full disk: a small tmpfs as DIR. The files that fit arrive; the others fail with
    // the system's word, and none is left half under its name.
    void fullDisk() {
        // Root alone may not be enough, for instance in a container, so a refused mount further
        // down skips the case too and does not fail it.
        if (::geteuid() != 0) QSKIP("mounting a tmpfs needs root");
        QTemporaryDir root, out;
        // Six files of about 24 KB need some 144 KB, and the folder will hold 64 KB. Two come to
        // 48 KB and three to 72 KB, so the third cannot be completed.
        Tree tree;
        for (int i = 0; i < 6; ++i)
            tree[QStringLiteral("big-%1.wod").arg(i)] = OrbitFile(i, 2000 + i);  // ~24 KB each
        QVERIFY(WriteTree(root.path(), tree));
        if (::mount("tmpfs", QFile::encodeName(out.path()).constData(), "tmpfs", 0, "size=64k") !=
            0)
            QSKIP("no tmpfs could be mounted here");
        // Unmounts however the case ends, since the check macros return early on failure. It is
        // declared after out and so destroyed before it: the mount is gone when the temporary
        // folder is removed. MNT_DETACH lets the unmount go through even if something still uses
        // the folder.
        struct Unmount {
            QByteArray Path;
            ~Unmount() { ::umount2(Path.constData(), MNT_DETACH); }
        } unmount{QFile::encodeName(out.path())};
        FetchServer server;
        QVERIFY(server.Start(QStringLiteral("ftp"), root.path()));
        const Run run =
            Wodfetch({QStringLiteral("-j"), QStringLiteral("1"), server.Url(), out.path()});
        QCOMPARE(run.ExitCode, 1);
        QVERIFY(run.Err.contains(QStringLiteral("No space left on device")));
        const Tree got = WodFiles(ReadTree(out.path()));
        QVERIFY(got.size() < tree.size());
        for (const auto& [path, bytes] : got) QCOMPARE(bytes, tree.at(path));
        // The state file must agree with the folder: files that found no room have no entry.
        QCOMPARE(StateFiles(out.path()).size(), static_cast<qsizetype>(got.size()));
    }

    void manyEntries_data() { kinds_data(); }
    void manyEntries() {
        QFETCH(QString, kind);
        QTemporaryDir root, out;
        // The served folder stays empty; the server's "many" mode makes up the entries. The case
        // is about long listings, and a dry run spares fetching the files.
        FetchServer server;
        QVERIFY(
            server.Start(kind, root.path(), {QStringLiteral("--mode"), QStringLiteral("many")}));
        const Run run = Wodfetch({QStringLiteral("--dry-run"), QStringLiteral("-j"),
                                  QStringLiteral("1"), server.Url(), out.path()});
        if (kind == QLatin1String("http")) {
            // A dry run over HTTP asks after each WOD file of the page (a HEAD request); the
            // page's 100 are not there, so each answer is a 404 and the run ends with 1.
            QCOMPARE(run.ExitCode, 1);
            QCOMPARE(run.Err.count(QStringLiteral(": 404 File not found\n")), 100);
        } else {
            QCOMPARE(run.ExitCode, 0);
            QCOMPARE(OutLines(run).size(), 20000);
            QVERIFY(OutLines(run).back().startsWith(QStringLiteral("would fetch ")));
        }
        QVERIFY(LastLine(run.Err).startsWith(QStringLiteral("would fetch ")));
        QVERIFY(LastLine(run.Err).contains(QStringLiteral(" into ") + out.path()));
        // A dry run writes nothing.
        QVERIFY(ReadTree(out.path()).empty());
    }

    void hostileNames_data() { kinds_data(); }
    void hostileNames() {
        QFETCH(QString, kind);
        QTemporaryDir root, out;
        Tree tree;
        tree[QStringLiteral("good.wod")] = OrbitFile(1, 5);
        QVERIFY(WriteTree(root.path(), tree));
        FetchServer server;
        QVERIFY(
            server.Start(kind, root.path(), {QStringLiteral("--mode"), QStringLiteral("hostile")}));
        // The copy goes one level below out, so a file written through "../x.wod" would land in
        // out, where the folder listing further down would show it.
        const QString dir = out.filePath(QStringLiteral("copy"));
        const Run run = Wodfetch({QStringLiteral("-r"), server.Url(), dir});
        // A skipped name is enough to end the run with 1, even though the closing line reports no
        // failure.
        QCOMPARE(run.ExitCode, 1);
        QVERIFY(run.Err.contains(QStringLiteral("skipped \"../x.wod\"")));
        QVERIFY(run.Err.contains(QStringLiteral("skipped \"a/b.wod\"")));
        // The note shows the control character in escaped form. For http the row passes without
        // this note.
        QVERIFY(run.Err.contains(QStringLiteral("skipped \"bell\\x07.wod\"")) ||
                kind == QLatin1String("http"));
        // An index page can name a line feed; FTP's text listings turn it into a line end, so
        // that what follows it is no entry.
        QVERIFY(run.Err.contains(QStringLiteral("skipped \"new\\nline.wod\"")) ||
                kind != QLatin1String("http"));
        // Every note is one line: no raw control character reaches the terminal.
        for (const QChar c : run.Err) QVERIFY(c == u'\n' || c.unicode() >= 0x20);
        // Nothing outside the copy and nothing but the good file in it.
        QCOMPARE(QDir(out.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList({"copy"}));
        // good.wod has to arrive in spite of the bad names around it: a skipped entry does not end
        // the run.
        QCOMPARE(WodFiles(ReadTree(dir)), tree);
        // The pattern asks for at least one skipped name and leaves the number open, since the
        // number of notes can differ between the kinds.
        QVERIFY(
            QRegularExpression(QStringLiteral("^fetched 1 .* skipped [1-9]\\d*, failed 0 into "))
                .match(LastLine(run.Err))
                .hasMatch());
    }

    // A file of the same name that DIR holds already, not fetched by wodfetch, stays as it is.
    void fileNotFetchedIsLeftAlone() {
        QTemporaryDir root, out;
        Tree tree;
        tree[QStringLiteral("mine.wod")] = OrbitFile(1, 5);
        tree[QStringLiteral("theirs.wod")] = OrbitFile(2, 5);
        QVERIFY(WriteTree(root.path(), tree));
        Tree local;
        local[QStringLiteral("mine.wod")] = "my own bytes";
        // The file is put there without a state file, so nothing records it as fetched. That, and
        // not its contents, is what the program has to go by.
        QVERIFY(WriteTree(out.path(), local));
        FetchServer server;
        QVERIFY(server.Start(QStringLiteral("ftp"), root.path()));
        const Run run = Wodfetch({server.Url(), out.path()});
        QCOMPARE(run.ExitCode, 1);
        QVERIFY(run.Err.contains(QStringLiteral("mine.wod: skipped: ")));
        QCOMPARE(ReadTree(out.path())[QStringLiteral("mine.wod")], QByteArray("my own bytes"));
        // The file left alone counts as skipped and not as failed, while theirs.wod is fetched as
        // usual.
        QCOMPARE(LastLine(run.Err),
                 ClosingLine(1, tree.at("theirs.wod").size(), 0, 1, 0, out.path()));
    }

    // An interrupt in the middle: exit 128 + the signal; every file with its name is complete
    // and in the state file, the broken one waits as a partial file, and the next run ends it.
    void interrupted_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("signal");
        QTest::newRow("ftp, SIGINT") << "ftp" << SIGINT;
        QTest::newRow("http, SIGTERM") << "http" << SIGTERM;
        QTest::newRow("ftp, SIGTERM") << "ftp" << SIGTERM;
    }
    void interrupted() {
        QFETCH(QString, kind);
        QFETCH(int, signal);
        QTemporaryDir root, out;
        Tree tree;
        // About 36 KB each at 20 KB/s: the run lasts long enough to be interrupted.
        for (int i = 0; i < 12; ++i)
            tree[QStringLiteral("orbit-%1.wod").arg(i, 2, 10, QLatin1Char('0'))] =
                OrbitFile(i, 3000);
        QVERIFY(WriteTree(root.path(), tree));
        {
            // The slow server lives in this inner block, so it is gone before the server at full
            // speed is started for the second run.
            FetchServer slow;
            QVERIFY(slow.Start(kind, root.path(),
                               {QStringLiteral("--mode"), QStringLiteral("slow"),
                                QStringLiteral("--rate"), QStringLiteral("20000")}));
            QProcess process;
            QElapsedTimer clock;
            clock.start();
            StartWodfetch(process,
                          {QStringLiteral("-j"), QStringLiteral("2"), slow.Url(), out.path()});
            // Once a file is complete and another is on its way, far from its end (not one
            // that ends with the first and would be complete before the signal lands). The
            // files are written by another process: a name made or renamed wakes the wait.
            const qsizetype fileSize = tree.begin()->second.size();
            // All files have the same number of frames, so the size of the first serves as the
            // measure for each. The sizes are looked up in the same snapshot that the partial
            // names came from, so the lookup cannot miss when a file is renamed meanwhile.
            QVERIFY(testwait::WaitUntil(
                [&] {
                    const Tree now = ReadTree(out.path());
                    const QStringList partial = PartialFiles(now);
                    return !WodFiles(now).empty() &&
                           std::any_of(partial.begin(), partial.end(), [&](const QString& name) {
                               return now.at(name).size() < fileSize / 2;
                           });
                },
                20000, {{out.path()}}));
            // The signal goes directly to the process, because QProcess offers SIGTERM and SIGKILL
            // but not SIGINT.
            QVERIFY(::kill(static_cast<pid_t>(process.processId()), signal) == 0);
            const Run run = Finish(process, clock);
            // 130 for SIGINT (128 + 2) and 143 for SIGTERM (128 + 15), the codes a shell reports
            // for these signals.
            QCOMPARE(run.ExitCode, 128 + signal);
            const Tree got = ReadTree(out.path());
            QVERIFY(!PartialFiles(got).isEmpty());
            QStringList complete;
            for (const auto& [path, bytes] : WodFiles(got)) {
                QCOMPARE(bytes, tree.at(path));
                complete << path;
            }
            complete.sort();
            // Both lists are sorted. An entry without its file, or a file without its entry, would
            // make the next run judge the folder wrongly.
            QCOMPARE(StateFiles(out.path()), complete);
            // Makes sure the run was really cut short: had all 12 files arrived, the checks above
            // would prove nothing about an interrupt.
            QVERIFY(complete.size() < static_cast<qsizetype>(tree.size()));
        }
        FetchServer server;
        QVERIFY(server.Start(kind, root.path()));
        const Run run = Wodfetch({server.Url(), out.path()});
        QCOMPARE(run.ExitCode, 0);
        const Tree got = ReadTree(out.path());
        // Complete files are kept, the broken ones are finished and the rest are fetched, so the
        // folder ends as if there had been no interrupt.
        QCOMPARE(WodFiles(got), tree);
        QVERIFY(PartialFiles(got).isEmpty());
    }

    void usageErrors_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        QTest::newRow("nothing") << QStringList() << "no URL given";
        QTest::newRow("unknown option") << QStringList({"--fast", "ftp://h/"}) << "unknown option";
        QTest::newRow("jobs 0") << QStringList({"-j", "0", "ftp://h/"}) << "--jobs";
        QTest::newRow("jobs word") << QStringList({"--jobs=many", "ftp://h/"}) << "--jobs";
        QTest::newRow("since") << QStringList({"--since", "yesterday", "ftp://h/"}) << "--since";
        QTest::newRow("retries") << QStringList({"--retries", "-1", "ftp://h/"}) << "--retries";
        QTest::newRow("timeout") << QStringList({"--timeout", "0", "ftp://h/"}) << "--timeout";
        QTest::newRow("scheme") << QStringList({"file:///tmp/"}) << "is not an ftp://";
        QTest::newRow("password not echoed")
            << QStringList({"gopher://u:s3cret@h/"}) << "gopher://h/";
        QTest::newRow("tls on http") << QStringList({"--tls", "http://h/"}) << "--tls";
        QTest::newRow("cacert missing")
            << QStringList({"--cacert", "/nonexistent/ca.pem", "https://h/"}) << "--cacert";
        // The path exists and can be opened as a folder, so a test for existence would not be
        // enough to turn it down.
        QTest::newRow("cacert a folder")
            << QStringList({"--cacert", "/", "https://h/"}) << "--cacert needs a readable file";
        QTest::newRow("three arguments") << QStringList({"ftp://h/", "a", "b"}) << "more than one";
        // %2e%2e decodes to "..". No DIR is given, so the local folder would be derived from the
        // URL's path, which could then lead out of the cache.
        QTest::newRow("cache path leaves") << QStringList({"ftp://h/a/%2e%2e/"}) << "\"..\"";
    }
    // No server is started: a usage error has to be found before any connection. It has an exit
    // code of its own, 2, apart from the 1 of a failed transfer, and standard output stays empty.
    void usageErrors() {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        const Run run = Wodfetch(args);
        QCOMPARE(run.ExitCode, 2);
        QVERIFY2(run.Err.contains(message), qPrintable(run.Err));
        QVERIFY(!run.Err.contains(QStringLiteral("s3cret")));
        QVERIFY(run.Out.isEmpty());
    }

    void loginFromNetrc() {
        QTemporaryDir root, out;
        const Tree tree = SmallYear();
        QVERIFY(WriteTree(root.path(), tree));
        FetchServer server;
        QVERIFY(server.Start(QStringLiteral("ftp"), root.path(),
                             {QStringLiteral("--user"), QStringLiteral("vexal"),
                              QStringLiteral("--password"), QStringLiteral("s3cret")}));
        const QString netrc = home_.filePath(QStringLiteral(".netrc"));
        QFile file(netrc);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("machine 127.0.0.1 login vexal password s3cret\n");
        file.close();
        // Without this the file would get the user's default mode, which often lets others read
        // it, and the program refuses such a file, as the next case shows.
        QVERIFY(::chmod(QFile::encodeName(netrc).constData(), 0600) == 0);

        // The three runs go into folders a, b and c. With a shared one the later runs would find
        // everything up to date and could pass without printing a single URL.
        Run run = Wodfetch({QStringLiteral("-r"), server.Url(), out.filePath("a")});
        QCOMPARE(run.ExitCode, 0);
        QCOMPARE(WodFiles(ReadTree(out.filePath("a"))), WodFiles(tree));
        // The login in the URL, the password from ~/.netrc; neither is printed.
        run = Wodfetch(
            {QStringLiteral("-r"), server.Url(QStringLiteral("vexal")), out.filePath("b")});
        QCOMPARE(run.ExitCode, 0);
        QVERIFY(!run.Out.contains(QStringLiteral("vexal@")));
        // The password in the URL: printed URLs leave it out.
        run = Wodfetch(
            {QStringLiteral("-r"), server.Url(QStringLiteral("vexal:s3cret")), out.filePath("c")});
        QCOMPARE(run.ExitCode, 0);
        // Checks that URLs were printed at all, since the search for the password below would also
        // succeed on empty output.
        QCOMPARE(OutLines(run).size(), WodCount(tree));
        for (const QString& text : {run.Out, run.Err}) {
            QVERIFY(!text.contains(QStringLiteral("s3cret")));
            QVERIFY(!text.contains(QStringLiteral("vexal@")));
        }
        QFile::remove(netrc);
    }

    void netrcOthersMayRead() {
        QTemporaryDir root, out;
        QVERIFY(WriteTree(root.path(), SmallYear()));
        FetchServer server;
        QVERIFY(server.Start(QStringLiteral("ftp"), root.path(),
                             {QStringLiteral("--user"), QStringLiteral("vexal"),
                              QStringLiteral("--password"), QStringLiteral("s3cret")}));
        const QString netrc = home_.filePath(QStringLiteral(".netrc"));
        QFile file(netrc);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("machine 127.0.0.1 login vexal password s3cret\n");
        file.close();
        // The same file as in the case before, but readable by group and others, which alone must
        // make the login fail.
        QVERIFY(::chmod(QFile::encodeName(netrc).constData(), 0644) == 0);
        const Run run =
            Wodfetch({QStringLiteral("--retries"), QStringLiteral("0"), server.Url(), out.path()});
        // Removed before the checks, because a failing check returns at once and would leave the
        // login in the home that later cases share.
        QFile::remove(netrc);
        QCOMPARE(run.ExitCode, 1);
        QVERIFY(run.Err.contains(QStringLiteral("may be read by others; refused")));
        QVERIFY(!run.Err.contains(QStringLiteral("s3cret")));
        QVERIFY(WodFiles(ReadTree(out.path())).empty());
    }

    void cacheFolder() {
        QTemporaryDir root;
        Tree tree;
        tree[QStringLiteral("sub dir/x.wod")] = OrbitFile(1, 5);
        QVERIFY(WriteTree(root.path(), tree));
        FetchServer server;
        QVERIFY(server.Start(QStringLiteral("http"), root.path()));
        // No DIR is given, so the program chooses the folder itself, below the XDG_CACHE_HOME that
        // Environment sets.
        const Run run = Wodfetch({server.Url() + QStringLiteral("sub%20dir/")});
        QCOMPARE(run.ExitCode, 0);
        // The path is made of the scheme, the host and port joined by an underscore, and the URL's
        // path in decoded form, so sub%20dir becomes a folder with a real space. The port keeps
        // servers on the same host apart.
        const QString cache =
            home_.path() +
            QStringLiteral("/cache/vexal-wod-decoder/http/127.0.0.1_%1/sub dir").arg(server.Port());
        QVERIFY(LastLine(run.Err).endsWith(QStringLiteral(" into ") + cache));
        QFile file(cache + QStringLiteral("/x.wod"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), tree.begin()->second);
        // The cache lies in the home shared by all cases, so it is cleared for those that follow.
        QDir(home_.path() + QStringLiteral("/cache")).removeRecursively();
    }

    void quiet() {
        QTemporaryDir root, out;
        const Tree tree = SmallYear();
        QVERIFY(WriteTree(root.path(), tree));
        FetchServer server;
        QVERIFY(server.Start(QStringLiteral("ftp"), root.path()));
        const Run run =
            Wodfetch({QStringLiteral("-q"), QStringLiteral("-r"), server.Url(), out.path()});
        QCOMPARE(run.ExitCode, 0);
        QVERIFY(run.Out.isEmpty());
        // The whole of standard error is compared, not just its last line, so -q must leave the
        // closing line and nothing else.
        QCOMPARE(run.Err.trimmed(),
                 ClosingLine(WodCount(tree), WodBytes(tree), 0, 0, 0, out.path()));
    }
};

// The guiless main creates a QCoreApplication, so the test runs without a display. The moc output
// is included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestWodfetch)
#include "test_wodfetch.moc"
