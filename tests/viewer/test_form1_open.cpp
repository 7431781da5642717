// The main window's open command in its edge cases: files that fail to decode or to export, a
// missing calibration, drops, an open during a decode, and Exit during an export.
#include "tests/wait_until.h"
#include "viewer/main_window/form1.h"

#include "decoding/calibration_reader.h"
#include "decoding/path_bytes.h"
#include "decoding/telemetry_tables.h"
#include "tests/decoding/wod_fixtures.h"
#include "tests/viewer/form1_harness.h"
#include "tests/viewer/viewer_fixtures.h"
#include "viewer/chart/line_chart.h"
#include "viewer/toolkit/scroll_bar.h"

#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QGroupBox>
#include <QLineEdit>
#include <QLocale>
#include <QMimeData>
#include <QProcess>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>

using viewer_test::CountingCalibration;
using viewer_test::CountingWod;
using viewer_test::WodFile;

// Each test drives the open command, by the dialog, by OpenFile or by a drop, then compares what
// the window shows with what is on disk. An open loads the calibration, lets the decode load it
// again, shows the frames and writes a .csv beside the file; the tests make one of these steps
// fail and check how far the others still go. The command runs the event loop while it works,
// which lets some tests act in the middle of it.
class TestForm1Open : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void zeroValidFramesShowsNoFrame();
    void missingCalibrationShowsTwoErrorBoxes();
    void missingCalibrationLeavesNoEarlierCaptions();
    void failedDecodeRestoresPointer_data();
    void failedDecodeRestoresPointer();
    void channelBeyondCalibrationTableLeavesRowsBlank();
    void openWhileDecodingIsIgnored();
    void droppedFileOpens();
    void fileDroppedOnChartOrChannelListOpens_data();
    void fileDroppedOnChartOrChannelListOpens();
    void exitEndsTheProgramDuringAnExport();
    void failedOpenShowsNothingOfTheEarlierFile_data();
    void failedOpenShowsNothingOfTheEarlierFile();
    void calibrationFailureKeepsTheEarlierExport_data();
    void calibrationFailureKeepsTheEarlierExport();
    void fileShownWhenOnlyTheExportFails_data();
    void fileShownWhenOnlyTheExportFails();
    void pathFieldTellsWhereTheExportWent();
    void droppedFileOfAnyBytesOpens();

private:
    // BoxTexts keeps growing during a test, so its size covers all opens so far. A second open
    // that goes well leaves the count as it was.
    viewer_test::Form1Harness<> h_;
};

void TestForm1Open::init() { h_.Start(); }

void TestForm1Open::cleanup() { h_.Stop(); }

// A file with channels but no frames is not an error: the captions and the chart title appear,
// while the time, the values and the chart stay empty. The first file is there so that leftovers
// from it would be noticed.
void TestForm1Open::zeroValidFramesShowsNoFrame() {
    h_.Open(h_.Write(QStringLiteral("first.wod"), CountingWod(3, 4)));
    h_.Open(h_.Write(QStringLiteral("empty.wod"), CountingWod(3, 0)));

    QVERIFY(h_.BoxTexts.isEmpty());
    QVERIFY(h_.Selector()->isEnabled());
    QCOMPARE(h_.Selector()->Min(), 1);
    // With no frames the range is turned round, 1 to 0. The selector has to accept this and still
    // start at 1.
    QCOMPARE(h_.Selector()->Max(), 0);
    QCOMPARE(h_.Selector()->Position(), 1);
    QCOMPARE(h_.Field(QStringLiteral("Text2"))->text(), QStringLiteral("#1 / 0"));
    QVERIFY(h_.Field(QStringLiteral("Text5"))->text().isEmpty());
    for (int row = 1; row <= 30; ++row) QVERIFY(h_.Value(row)->text().isEmpty());
    QCOMPARE(h_.Form->Chart().RowCount(), 0);
    QCOMPARE(h_.Find<QGroupBox>(QStringLiteral("Frame1"))->title(),
             QStringLiteral("Ch: ID1 = Name1  [ U1 ]"));

    // The step from 1 does not reach 2 but lands on the upper end, 0. Showing frame 0 must leave
    // the fields blank and not read an entry of the tables as a frame.
    h_.Selector()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    QCOMPARE(h_.Selector()->Position(), 0);
    QCOMPARE(h_.Field(QStringLiteral("Text2"))->text(), QStringLiteral("#0 / 0"));
    QVERIFY(h_.Field(QStringLiteral("Text5"))->text().isEmpty());
    QVERIFY(h_.Value(1)->text().isEmpty());
}

// The calibration is loaded twice in one open, first for the captions and then by the decode, and
// each failure has its own box. The file is shown in spite of both.
void TestForm1Open::missingCalibrationShowsTwoErrorBoxes() {
    wod::SetCalibrationFilePath(h_.Dir->filePath(QStringLiteral("missing.csv")));
    h_.Open(h_.Write(QStringLiteral("orbit.wod"), CountingWod(2, 3)));

    QCOMPARE(h_.BoxTexts.size(), 2);
    for (const QString& text : h_.BoxTexts)
        QVERIFY(text.startsWith(QStringLiteral("The following error with TAVICOEF.CSV occured: ")));
    QCOMPARE(h_.BoxTitles,
             (QStringList{QStringLiteral("Open Error"), QStringLiteral("Open Error")}));
    QVERIFY(h_.Selector()->isEnabled());
    QCOMPARE(h_.Selector()->Max(), 3);
    // No coefficients were loaded, so the raw 101 becomes 0.00. Row 3 is blank instead, because
    // the file has only two channels.
    QCOMPARE(h_.Value(1)->text(), QStringLiteral("0.00"));
    QVERIFY(h_.Name(1)->text().isEmpty());
    QVERIFY(h_.Value(3)->text().isEmpty());
}

// The calibration goes missing after a first file; the second file's rows must not go on
// showing the first file's channel names beside its own values.
void TestForm1Open::missingCalibrationLeavesNoEarlierCaptions() {
    h_.Open(h_.Write(QStringLiteral("first.wod"), CountingWod(3, 2)));
    QCOMPARE(h_.Name(1)->text(), QStringLiteral("Name1"));
    wod::SetCalibrationFilePath(h_.Dir->filePath(QStringLiteral("missing.csv")));
    WodFile file = CountingWod(3, 2);
    // Other channel numbers than the first file's, so a caption left over from it would be plainly
    // wrong. All three are below ten and read the same in the hexadecimal channel list.
    file.Channels = {7, 8, 9};
    h_.Open(h_.Write(QStringLiteral("second.wod"), file));

    QCOMPARE(h_.BoxTexts.size(), 2);
    QCOMPARE(h_.Field(QStringLiteral("Text3"))->text(), QStringLiteral("07 08 09 "));
    for (int row = 1; row <= 3; ++row) {
        QVERIFY(h_.Name(row)->text().isEmpty());
        QVERIFY(h_.Name(row)->toolTip().isEmpty());
        QVERIFY(h_.Unit(row)->text().isEmpty());
        // A row is enabled because the file has a channel for it, not because a name is known.
        QVERIFY(h_.Option(row)->isEnabled());
    }
    // The values are converted with what the calibration table still holds for channels 7 .. 9.
    QCOMPARE(h_.Value(1)->text(), QStringLiteral("101.00"));
}

// One failure comes while the decode works on the file, the other when the file cannot be opened
// at all. Both must pass through the same tidying up.
void TestForm1Open::failedDecodeRestoresPointer_data() {
    QTest::addColumn<bool>("exists");
    QTest::newRow("start time overflows") << true;
    QTest::newRow("file missing") << false;
}

void TestForm1Open::failedDecodeRestoresPointer() {
    QFETCH(bool, exists);
    WodFile file = CountingWod(2, 3);
    // This is 2147483648, one more than a signed 32-bit time can hold.
    file.Start = 0x80000000u;
    const QString path = exists ? h_.Write(QStringLiteral("bad.wod"), file)
                                : h_.Dir->filePath(QStringLiteral("no.wod"));
    h_.Open(path);

    QCOMPARE(h_.BoxTexts.size(), 1);
    QVERIFY(h_.BoxTexts.first().startsWith(QStringLiteral("The following error with ") + path +
                                           QStringLiteral(" occured: \r\nError # ")));
    QCOMPARE(h_.Form->cursor().shape(), Qt::ArrowCursor);
    QVERIFY(!h_.Selector()->isEnabled());
    // Opening() must be false again after a failure, as a flag left set would make the window
    // ignore later opens.
    QVERIFY(!h_.Form->Opening());

    // The window stays usable: the next file opens.
    h_.Open(h_.Write(QStringLiteral("good.wod"), CountingWod(2, 3)));
    QCOMPARE(h_.BoxTexts.size(), 1);
    QCOMPARE(h_.Selector()->Max(), 3);
}

// A bad channel number stops the work halfway down the rows: those above it keep their new
// captions, and those from it on must be blank and disabled, although the first file had filled
// rows 3 to 5.
void TestForm1Open::channelBeyondCalibrationTableLeavesRowsBlank() {
    h_.Open(h_.Write(QStringLiteral("first.wod"), CountingWod(5, 2)));
    WodFile file = CountingWod(5, 2);
    // Channels counts from 0 and the rows from 1, so index 2 is row 3.
    file.Channels[2] = 200;
    const QString path = h_.Write(QStringLiteral("bad.wod"), file);
    h_.Open(path);

    // The caption rebuild fails at row 3 and says so; the decode then fails on that channel.
    QCOMPARE(h_.BoxTexts.size(), 2);
    QVERIFY(h_.BoxTexts[0].startsWith(QStringLiteral("The following error with TAVICOEF.CSV")));
    QVERIFY(h_.BoxTexts[1].startsWith(QStringLiteral("The following error with ") + path));
    QCOMPARE(h_.Name(2)->text(), QStringLiteral("Name2"));
    for (int row = 3; row <= 30; ++row) {
        QVERIFY(h_.Name(row)->text().isEmpty());
        QVERIFY(!h_.Option(row)->isEnabled());
    }
    QCOMPARE(h_.Form->cursor().shape(), Qt::ArrowCursor);
    QVERIFY(!h_.Form->Opening());
}

// The decode runs the event loop, so a second open can arrive before the first has ended. It must
// be dropped, whether it comes through the dialog or with a path. The two files differ in channels
// and frames, so the fields tell which one was decoded.
void TestForm1Open::openWhileDecodingIsIgnored() {
    const QString first = h_.Write(QStringLiteral("first.wod"), CountingWod(2, 50));
    const QString second = h_.Write(QStringLiteral("second.wod"), CountingWod(3, 2));
    bool ranDuringDecode = false;
    // Runs at the decode's first yield.
    QMetaObject::invokeMethod(
        this,
        [&] {
            // Records that the call really fell within the decode; without it the test could pass
            // with the second open never having been tried in time.
            ranDuringDecode = h_.Form->Opening();
            h_.Form->OpenWodFile();
            h_.Form->OpenFile(second);
        },
        Qt::QueuedConnection);
    // Two answers are ready, so a nested dialog would find one and open the second file.
    // DialogCalls staying at 1 shows that no other dialog came up.
    h_.Answers << first << second;
    h_.Form->OpenWodFile();

    QVERIFY(ranDuringDecode);
    QCOMPARE(h_.DialogCalls, 1);
    QCOMPARE(h_.Form->OpenPath(), first);
    QCOMPARE(h_.Field(QStringLiteral("Text9"))->text(), QStringLiteral("2"));
    QCOMPARE(h_.Selector()->Max(), 50);
    // One more than the 50 frames, as the counter points past the last one stored.
    QCOMPARE(wod::Telemetry().FrameCounter, 51);
    QVERIFY(h_.BoxTexts.isEmpty());
}

void TestForm1Open::droppedFileOpens() {
    const QString path = h_.Write(QStringLiteral("dropped.wod"), CountingWod(3, 2));
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(path)});
    const QPoint centre = h_.Form->rect().center();
    // The enter event has to be sent first: Qt passes a drop on to the widget that accepted the
    // enter.
    QDragEnterEvent enter(centre, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(h_.Form.get(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(centre), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(h_.Form.get(), &drop);
    // The path is waited for before Opening(). The open may start only after the drop event has
    // returned, and until then Opening() is false as well, so the second wait alone could end too
    // early.
    WAIT_COMPARE(h_.Form->OpenPath(), path);
    WAIT_VERIFY(!h_.Form->Opening());
    QCOMPARE(h_.DialogCalls, 0);
    QCOMPARE(h_.Field(QStringLiteral("Text4"))->text(), path);
    QCOMPARE(h_.Selector()->Max(), 2);
}

void TestForm1Open::fileDroppedOnChartOrChannelListOpens_data() {
    QTest::addColumn<QString>("target");
    QTest::newRow("chart") << "MSChart1";
    QTest::newRow("channel list") << "Text3";
}

// A desktop's file manager offers the path as text as well as the file's address; neither the
// chart nor the editable channel list may take the drop for themselves.
void TestForm1Open::fileDroppedOnChartOrChannelListOpens() {
    QFETCH(QString, target);
    const QString path = h_.Write(QStringLiteral("dropped.wod"), CountingWod(3, 2));
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(path)});
    mime.setText(path);
    QWidget* widget = h_.Find(target);
    // A scroll area receives its mouse and drag events through its viewport, so they are sent
    // there when the target is one.
    if (auto* area = qobject_cast<QAbstractScrollArea*>(widget)) widget = area->viewport();
    const QPoint centre = widget->rect().center();
    QDragEnterEvent enter(centre, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &enter);
    QVERIFY(enter.isAccepted());
    QDragMoveEvent move(centre, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
    QDropEvent drop(QPointF(centre), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &drop);
    WAIT_COMPARE(h_.Form->OpenPath(), path);
    WAIT_VERIFY(!h_.Form->Opening());
    // The list must hold the file's channels. If the field had taken the dropped text, the path
    // would stand here.
    QCOMPARE(h_.Field(QStringLiteral("Text3"))->text(), QStringLiteral("01 02 03 "));
    QCOMPARE(h_.Selector()->Max(), 2);
}

// Exit ends the process at once. The test runs itself again as a child that chooses Exit while
// the export of a long file is still being written, and reads what the child left behind.
void TestForm1Open::exitEndsTheProgramDuringAnExport() {
    // The variable tells the two roles apart. Only the parent finds it unset; it sets it for the
    // child, which then takes the branch below and does not start a further process.
    const QByteArray childDir = qgetenv("VEXAL_EXIT_CHILD_DIR");
    if (!childDir.isEmpty()) {
        const QDir dir(QString::fromLocal8Bit(childDir));
        viewer_test::WriteBytes(dir.filePath(QStringLiteral("TaviCoef.csv")),
                                CountingCalibration(129));
        wod::SetCalibrationFilePath(dir.filePath(QStringLiteral("TaviCoef.csv")));
        const QString path = dir.filePath(QStringLiteral("long.wod"));
        // 129 channels by 5999 frames make the export last long enough for the timer to catch it
        // while it is being written.
        viewer_test::WriteBytes(path, CountingWod(129, 5999).Bytes());
        // Looked at in the open command's yields, once a millisecond has passed since the last
        // look; the command runs the event loop itself, so no wait of this test can return.
        QTimer watch;
        watch.setTimerType(Qt::PreciseTimer);
        QObject::connect(&watch, &QTimer::timeout, &watch, [&] {
            if (wodtest::ExportInProgress(dir.path())) {
                // The parent looks for this text as proof that Exit was chosen during the export
                // and not before or after it.
                std::printf("export pending\n");
                h_.Find<QAction>(QStringLiteral("MenuFileExit"))->trigger();
            }
        });
        watch.start(1);
        h_.Form->OpenFile(path);
        // Reached only if the open command returned, which means that Exit did not end the
        // process. The failure then shows in the child's output and exit code.
        QFAIL("the open command ended without an Exit during its export");
    }

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VEXAL_EXIT_CHILD_DIR"), h_.Dir->path());
    // The child ends at once, its own temporary folder still there: it makes it in this one.
    environment.insert(QStringLiteral("TMPDIR"), h_.Dir->path());
    child.setProcessEnvironment(environment);
    // The function name as argument makes the child run this one test and no other.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("exitEndsTheProgramDuringAnExport")});
    QVERIFY(child.waitForFinished(120000));
    const QByteArray output = child.readAllStandardOutput();
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    QVERIFY2(output.contains("export pending"), output.constData());
    // Nothing after the Exit ran: no failure, no test totals, no closing of the windows.
    QVERIFY2(!output.contains("Totals:"), output.constData());
    QVERIFY2(!output.contains("FAIL"), output.constData());
    // Hidden files are listed too, so that a partly written export under a hidden name would be
    // seen. Folders are left out, which keeps the child's own temporary folder from counting.
    QStringList left = QDir(h_.Dir->path()).entryList(QDir::Files | QDir::Hidden);
    left.sort();
    // Neither a finished long.csv nor any partial file may remain, only the two files the child
    // wrote itself.
    QCOMPARE(left, (QStringList{QStringLiteral("TaviCoef.csv"), QStringLiteral("long.wod")}));
}

// Three ways to fail, each with its own error number in the box, so a failure for another reason
// than the intended one does not pass.
void TestForm1Open::failedOpenShowsNothingOfTheEarlierFile_data() {
    QTest::addColumn<QByteArray>("bytes");  // empty: no file at all
    QTest::addColumn<int>("number");
    WodFile overflow = CountingWod(2, 3);
    overflow.Start = 0x80000000u;
    QTest::newRow("3-byte file") << QByteArray("\x01\x02\x03", 3) << 9;
    QTest::newRow("start time overflows") << overflow.Bytes() << 6;
    QTest::newRow("missing file") << QByteArray() << 53;
}

// A decode that fails before its export leaves no frame of the earlier file beside the new
// file's path; the next good file is shown as usual.
void TestForm1Open::failedOpenShowsNothingOfTheEarlierFile() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, number);
    h_.Open(h_.Write(QStringLiteral("first.wod"), CountingWod(3, 99)));
    QCOMPARE(h_.Field(QStringLiteral("Text2"))->text(), QStringLiteral("#1 / 99"));
    const QString path = h_.Dir->filePath(QStringLiteral("bad.wod"));
    // Empty bytes mean that the file is not written, so the open meets a missing path.
    if (!bytes.isEmpty()) QVERIFY(viewer_test::WriteBytes(path, bytes));
    h_.Open(path);

    QCOMPARE(h_.BoxTexts.size(), 1);
    QVERIFY(h_.BoxTexts[0].contains(QStringLiteral("Error # %1").arg(number)));
    // The path field already names the new file, which is why nothing of the first one may stay
    // below it.
    QCOMPARE(h_.Field(QStringLiteral("Text4"))->text(), path);
    QCOMPARE(h_.Form->Chart().RowCount(), 0);
    QCOMPARE(h_.Find<QGroupBox>(QStringLiteral("Frame1"))->title(), QString());
    QCOMPARE(h_.Field(QStringLiteral("Text5"))->text(), QString());
    for (int row = 1; row <= 30; ++row) QCOMPARE(h_.Value(row)->text(), QString());
    // Blank, unlike the "#1 / 0" of a file that decodes without any frame: here there is no
    // decoded file to count in.
    QCOMPARE(h_.Field(QStringLiteral("Text2"))->text(), QString());
    QVERIFY(!h_.Selector()->isEnabled());
    QVERIFY(
        h_.Field(QStringLiteral("Text4"))->toolTip().startsWith(QStringLiteral("Not exported")));

    h_.Open(h_.Write(QStringLiteral("good.wod"), CountingWod(2, 4)));
    QCOMPARE(h_.BoxTexts.size(), 1);
    QVERIFY(h_.Selector()->isEnabled());
    QCOMPARE(h_.Field(QStringLiteral("Text2"))->text(), QStringLiteral("#1 / 4"));
    QCOMPARE(h_.Form->Chart().RowCount(), 4);
}

void TestForm1Open::calibrationFailureKeepsTheEarlierExport_data() {
    QTest::addColumn<QString>("calibration");
    QTest::addColumn<bool>("onlyTheFirstLoadFails");
    QTest::newRow("missing") << "missing.csv" << false;
    // The device never comes to an end, so the load has to give up with an error instead of
    // reading on.
    QTest::newRow("a link to /dev/zero") << "zero.csv" << false;
    QTest::newRow("missing at the open, there for the decode") << "late.csv" << true;
}

// When either calibration load of an open fails, the file is decoded and shown, but its export
// (with names and values the calibration did not give) does not replace the earlier one.
void TestForm1Open::calibrationFailureKeepsTheEarlierExport() {
    QFETCH(QString, calibration);
    QFETCH(bool, onlyTheFirstLoadFails);
    const QString path = h_.Write(QStringLiteral("orbit.wod"), CountingWod(3, 5));
    h_.Open(path);
    const QString exportPath = h_.Dir->filePath(QStringLiteral("orbit.csv"));
    // The whole export is kept in memory and compared byte for byte after the second open. Its
    // first line carries the channel names, which shows that the calibration was in force when it
    // was written.
    const QByteArray earlier = wodtest::ReadFile(exportPath);
    QVERIFY(earlier.startsWith("Time,Name1,Name2,Name3,"));

    QVERIFY(QFile::link(QStringLiteral("/dev/zero"), h_.Dir->filePath(QStringLiteral("zero.csv"))));
    const QString calibrationPath = h_.Dir->filePath(calibration);
    wod::SetCalibrationFilePath(calibrationPath);
    if (onlyTheFirstLoadFails) {
        // The first error box is that of the open's own load; the decode's load then finds it.
        h_.Form->SetMessageBox([&](const QString& title, const QString& text) {
            h_.BoxTitles << title;
            h_.BoxTexts << text;
            viewer_test::WriteBytes(calibrationPath, CountingCalibration(60));
        });
    }
    h_.Open(path);

    // In the late case the decode's own load succeeds, so only the first box appears. One failed
    // load is still enough to hold the export back.
    QCOMPARE(h_.BoxTexts.size(), onlyTheFirstLoadFails ? 1 : 2);
    QCOMPARE(wodtest::ReadFile(exportPath), earlier);
    QCOMPARE(h_.Field(QStringLiteral("Text4"))->toolTip(),
             QStringLiteral("Not exported: the calibration could not be read"));
    // Decoded and shown as the open always does.
    QVERIFY(h_.Selector()->isEnabled());
    QCOMPARE(h_.Field(QStringLiteral("Text2"))->text(), QStringLiteral("#1 / 5"));
    QCOMPARE(h_.Form->Chart().RowCount(), 5);
}

// Each row puts a different obstacle in the way of orbit.csv. The decode succeeds in all of them,
// so only the export may be reported.
void TestForm1Open::fileShownWhenOnlyTheExportFails_data() {
    QTest::addColumn<QString>("what");  // where the export goes
    QTest::newRow("a folder where the export goes") << "folder";
    QTest::newRow("read-only folder") << "read-only folder";
    // Only a regular file is replaced.
    QTest::newRow("a FIFO where the export goes") << "fifo";
    QTest::newRow("a link to /dev/null") << "link to /dev/null";
    QTest::newRow("another's link in a sticky shared folder") << "planted link";
}

// A file that decodes but cannot be exported is still shown, after the export's error box;
// what is where the export goes stays as it was.
void TestForm1Open::fileShownWhenOnlyTheExportFails() {
    QFETCH(QString, what);
    const bool readOnlyFolder = what == QStringLiteral("read-only folder");
    QString expected = QStringLiteral("Not exported: Path/File access error (Error # 75)");
    QString path = h_.Write(QStringLiteral("orbit.wod"), CountingWod(3, 5));
    QString exportPath = h_.Dir->filePath(QStringLiteral("orbit.csv"));
    if (readOnlyFolder) {
        // Permissions do not stop root; a read-only mount does.
        if (::geteuid() == 0) QSKIP("permissions do not stop root");
        // Read and search rights without write: the .wod can still be opened, but no new file can
        // be made beside it.
        QVERIFY(QFile::setPermissions(h_.Dir->path(), QFile::ReadOwner | QFile::ExeOwner));
        expected = QStringLiteral("Not exported: Permission denied (Error # 70)");
    } else if (what == QStringLiteral("folder")) {
        QVERIFY(QDir().mkdir(exportPath));
    } else if (what == QStringLiteral("fifo")) {
        // Opening a FIFO for writing normally blocks until there is a reader, so an export that
        // just opened the path could hang the test.
        QVERIFY(::mkfifo(QFile::encodeName(exportPath).constData(), 0644) == 0);
    } else if (what == QStringLiteral("link to /dev/null")) {
        QVERIFY(QFile::link(QStringLiteral("/dev/null"), exportPath));
    } else {
        if (::geteuid() != 0) QSKIP("needs root to give a link to another user");
        const QString shared = h_.Dir->filePath(QStringLiteral("shared"));
        QVERIFY(QDir().mkdir(shared));
        // World-writable with the sticky bit, like a common temporary folder: anyone may add
        // entries, and other users' entries may not be removed by just anyone.
        QVERIFY(::chmod(QFile::encodeName(shared).constData(), 01777) == 0);
        // Both paths move into the shared folder, since the export goes beside the file that is
        // opened.
        path = h_.Write(QStringLiteral("shared/orbit.wod"), CountingWod(3, 5));
        exportPath = shared + QStringLiteral("/orbit.csv");
        QVERIFY(QDir().mkdir(h_.Dir->filePath(QStringLiteral("etc"))));
        // The target lies in the test's own folder and does not exist. An export that followed the
        // link would create it, which the last check of the test would see.
        QVERIFY(QFile::link(h_.Dir->filePath(QStringLiteral("etc/passwd")), exportPath));
        // lchown changes the owner of the link itself, where chown would follow it to the missing
        // target. The number only has to differ from the user running the test.
        QVERIFY(::lchown(QFile::encodeName(exportPath).constData(), 54321, 54321) == 0);
    }
    const QFileInfo before(exportPath);
    h_.Open(path);
    if (readOnlyFolder) {
        // The rights come back before the first check, because a failing check returns at once and
        // would leave a folder whose files cannot be removed.
        QVERIFY(QFile::setPermissions(h_.Dir->path(),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

    QCOMPARE(h_.BoxTexts.size(), 1);
    QVERIFY2(h_.BoxTexts[0].startsWith(QStringLiteral("The following error with ") + path),
             qPrintable(h_.BoxTexts[0]));
    QCOMPARE(h_.Field(QStringLiteral("Text4"))->toolTip(), expected);
    QVERIFY(h_.Selector()->isEnabled());
    QCOMPARE(h_.Field(QStringLiteral("Text2"))->text(), QStringLiteral("#1 / 5"));
    QCOMPARE(h_.Value(1)->text(), QStringLiteral("101.00"));
    QCOMPARE(h_.Form->Chart().RowCount(), 5);
    QCOMPARE(h_.Find<QGroupBox>(QStringLiteral("Frame1"))->title(),
             QStringLiteral("Ch: ID1 = Name1  [ U1 ]"));
    QCOMPARE(h_.Form->cursor().shape(), Qt::ArrowCursor);
    const QFileInfo after(exportPath);
    QCOMPARE(after.isSymLink(), before.isSymLink());
    QCOMPARE(after.isDir(), before.isDir());
    QCOMPARE(after.isFile() && !after.isSymLink(), before.isFile() && !before.isSymLink());
    // Holds for the rows without a link as well, where no such file is ever made.
    QVERIFY(!QFile::exists(h_.Dir->filePath(QStringLiteral("etc/passwd"))));
}

// After a good export the hint of the path field gives the place and size of the .csv, taken here
// from the file on disk.
void TestForm1Open::pathFieldTellsWhereTheExportWent() {
    const QString path = h_.Write(QStringLiteral("orbit.wod"), CountingWod(3, 50));
    h_.Open(path);
    const QString exportPath = h_.Dir->filePath(QStringLiteral("orbit.csv"));
    const qint64 size = QFileInfo(exportPath).size();
    // Above 1000 the size has at least four digits, so the text also shows how the locale groups
    // them.
    QVERIFY(size > 1000);
    QCOMPARE(h_.Field(QStringLiteral("Text4"))->toolTip(),
             QStringLiteral("Exported to %1 (%2 bytes)").arg(exportPath, QLocale().toString(size)));
}

// A name that is not valid UTF-8 still opens by drop, and its export keeps its bytes.
void TestForm1Open::droppedFileOfAnyBytesOpens() {
    const QByteArray folder = QFile::encodeName(h_.Dir->path()) + '/';
    const QByteArray bytes = CountingWod(3, 2).Bytes();
    // The system call takes the name as bytes, with no conversion from a QString that could change
    // it.
    const int fd = ::open((folder + "lat\xe9\xff.wod").constData(), O_WRONLY | O_CREAT, 0644);
    QVERIFY(fd >= 0);
    QCOMPARE(::write(fd, bytes.constData(), std::size_t(bytes.size())), ssize_t(bytes.size()));
    ::close(fd);
    QMimeData mime;
    // The address is built already encoded, with %E9%FF for the two bytes, since fromLocalFile
    // would need the name as text. The slashes of the folder are left as they are so that it stays
    // a path.
    mime.setUrls({QUrl::fromEncoded("file://" + folder.toPercentEncoding("/") + "lat%E9%FF.wod")});
    const QPoint centre = h_.Form->rect().center();
    QDragEnterEvent enter(centre, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(h_.Form.get(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(centre), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(h_.Form.get(), &drop);
    // Waits for any path at all and not for a given one, because the expected name is known here
    // only as bytes; it is compared below.
    WAIT_VERIFY(!h_.Form->OpenPath().isEmpty());
    WAIT_VERIFY(!h_.Form->Opening());

    QVERIFY2(h_.BoxTexts.isEmpty(), qPrintable(h_.BoxTexts.join(QStringLiteral(" | "))));
    QCOMPARE(wod::PathBytes(h_.Form->OpenPath()), folder + "lat\xe9\xff.wod");
    QCOMPARE(h_.Selector()->Max(), 2);
    struct stat info {};
    // The export is looked up by bytes as well: only the ending may have changed, from .wod to
    // .csv.
    QCOMPARE(::stat((folder + "lat\xe9\xff.csv").constData(), &info), 0);
}

// The main() supplied here also reads the function name from the command line, which the child
// process of the Exit test depends on.
QTEST_MAIN(TestForm1Open)
#include "test_form1_open.moc"
