// The "Check File" warning: after the completion steps of an open, a file that may be no WOD file
// gets a warning box naming what is implausible; a plausible one gets none.

#include "decoding/file_checks.h"
#include "decoding/telemetry_tables.h"
#include "decoding/wod_reader.h"
#include "tests/viewer/chart_fixtures.h"
#include "tests/viewer/form1_harness.h"
#include "tests/viewer/viewer_fixtures.h"
#include "tests/wait_until.h"
#include "viewer/main_window/form1.h"
#include "viewer/toolkit/scroll_bar.h"

#include <QAbstractButton>
#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMessageBox>
#include <QTest>

using viewer_test::CountingWod;

namespace {

QByteArray Sample(const QString& name) {
    QFile file(QDir(VEXAL_SAMPLES_DIR).filePath(name));
    if (!file.open(QIODevice::ReadOnly)) qFatal("no sample %s", qPrintable(name));
    return file.readAll();
}

// The warning the decoding core words for these bytes; empty when it finds nothing.
QString ExpectedWarning(const QByteArray& bytes) {
    const wod::WodReadResult read = wod::ParseWodBytes(bytes);
    if (!read.Ok()) qFatal("the fixture does not read");
    const std::vector<wod::FileCheck> checks = wod::CheckWodFile(wod::FactsOf(*read.Data, bytes));
    return checks.empty() ? QString() : wod::CheckFileMessage(checks);
}

}  // namespace

class TestCheckFile : public QObject {
    Q_OBJECT

private slots:
    void init() { h_.Start(); }
    void cleanup() { h_.Stop(); }

    void warningAfterTheCompletionSteps_data();
    void warningAfterTheCompletionSteps();
    void nextOpenClosesTheWarning();
    void noWarningAfterAFailedDecode();

private:
    // File, "Open File" by a click into the open menu, the dialog answering path; returns once
    // the decode of path has ended.
    void OpenThroughTheMenu(const QString& path, bool warns);
    QMessageBox* Warning() const {
        return h_.Form->findChild<QMessageBox*>(QLatin1String(viewer::Form1::kCheckName));
    }

    viewer_test::Form1Harness<> h_;
};

void TestCheckFile::OpenThroughTheMenu(const QString& path, bool warns) {
    h_.Answers << path;
    // A dialog shown passes its size limits to the platform, which the offscreen one cannot do.
    if (warns)
        QTest::ignoreMessage(QtWarningMsg, "This plugin does not support propagateSizeHints()");
    auto* menu = h_.Find<QMenu>(QStringLiteral("MnuFile"));
    auto* open = h_.Find<QAction>(QStringLiteral("MenuFileOpen"));
    chart_test::ExpectMenuPopupWarnings();
    menu->popup(h_.Form->mapToGlobal(QPoint(8, 8)));
    QVERIFY(QTest::qWaitForWindowExposed(menu));
    const QPoint at = menu->actionGeometry(open).center();
    QTest::mousePress(menu, Qt::LeftButton, {}, at);
    QTest::mouseRelease(menu, Qt::LeftButton, {}, at);
    WAIT_VERIFY(wod::Telemetry().LastDecode.Path == path && !h_.Form->Opening());
}

void TestCheckFile::warningAfterTheCompletionSteps_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("lines");  // of the warning; 0: none shown
    QTest::newRow("calibration text") << Sample(QStringLiteral("TaviCoef.csv")) << 5;
    QTest::newRow("one orbit") << Sample(QStringLiteral("vexal-2009-12-04.wod")) << 0;
    QTest::newRow("cut off inside its last frame")
        << Sample(QStringLiteral("vexal-2009-12-06-truncated.wod")) << 0;
    viewer_test::WodFile still = CountingWod(4, 20);
    still.Interval = 0;
    QTest::newRow("interval 0") << still.Bytes() << 2;
    viewer_test::WodFile repeated = CountingWod(4, 3);
    repeated.Channels = {1, 2, 1, 2};
    repeated.End = repeated.Start + 2 * repeated.Interval;
    QTest::newRow("repeated channels and bytes left over") << repeated.Bytes() + "abc" << 3;
}

void TestCheckFile::warningAfterTheCompletionSteps() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, lines);
    const QString path = h_.Dir->filePath(QStringLiteral("picked.bin"));
    QVERIFY(viewer_test::WriteBytes(path, bytes));
    OpenThroughTheMenu(path, lines > 0);
    QCOMPARE(h_.BoxTexts, QStringList());
    // The completion steps ran: the file is shown from its first frame.
    QVERIFY(h_.Selector()->isEnabled());
    QCOMPARE(h_.Field(QStringLiteral("Text2"))->text(),
             QStringLiteral("#1 / %1").arg(wod::Telemetry().FrameCounter - 1));
    if (lines == 0) {
        QCOMPARE(Warning(), nullptr);
        return;
    }
    QMessageBox* box = Warning();
    QVERIFY(box);
    QVERIFY(box->isVisible());
    QCOMPARE(box->windowTitle(), QStringLiteral("Check File"));
    QCOMPARE(box->icon(), QMessageBox::Warning);
    const QStringList text = box->text().split(QLatin1Char('\n'));
    QCOMPARE(text.size(), lines);
    QCOMPARE(text.first(), QStringLiteral("This may not be a WOD file:"));
    QCOMPARE(box->text(), ExpectedWarning(bytes));
    // The open command has returned while the warning is up; OK closes it.
    QVERIFY(!h_.Form->Opening());
    QAbstractButton* ok = box->button(QMessageBox::Ok);
    QVERIFY(ok);
    QTest::mouseClick(ok, Qt::LeftButton);
    WAIT_COMPARE(Warning(), nullptr);
}

void TestCheckFile::nextOpenClosesTheWarning() {
    viewer_test::WodFile still = CountingWod(4, 20);
    still.Interval = 0;
    const QString bad = h_.Write(QStringLiteral("still.wod"), still);
    const QString good = h_.Write(QStringLiteral("good.wod"), CountingWod(4, 20));
    OpenThroughTheMenu(bad, true);
    QVERIFY(Warning());
    // Another warning replaces it, never stacks on it.
    QTest::ignoreMessage(QtWarningMsg, "This plugin does not support propagateSizeHints()");
    h_.Form->OpenFile(bad);
    WAIT_COMPARE(h_.Form->findChildren<QMessageBox*>().size(), 1);
    OpenThroughTheMenu(good, false);
    WAIT_COMPARE(Warning(), nullptr);
}

void TestCheckFile::noWarningAfterAFailedDecode() {
    const QString path = h_.Dir->filePath(QStringLiteral("short.wod"));
    // A text shorter than the channel list its eleventh byte announces.
    QVERIFY(viewer_test::WriteBytes(path, "Not a WOD file at all\n"));
    OpenThroughTheMenu(path, false);
    QCOMPARE(h_.BoxTitles, QStringList{QStringLiteral("Open Error")});
    QCOMPARE(Warning(), nullptr);
}

QTEST_MAIN(TestCheckFile)
#include "test_check_file.moc"
