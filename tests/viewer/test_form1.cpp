// The main window: its design, its start, the file dialog, and what a decoded file shows in the
// fields, the grid, the chart and the frame selector.
#include "viewer/main_window/form1.h"

#include "decoding/calibration_reader.h"
#include "decoding/date_time_text.h"
#include "decoding/telemetry_tables.h"
#include "ftp/window/form2.h"
#include "tests/viewer/form1_harness.h"
#include "tests/viewer/viewer_fixtures.h"
#include "viewer/chart/line_chart.h"
#include "viewer/main_window/info_window.h"
#include "viewer/toolkit/common_dialog.h"
#include "viewer/toolkit/scroll_bar.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

using viewer_test::CountingWod;
using viewer_test::WodFile;

namespace {

// Fill colours expected behind the value fields once a file has been opened: yellow for the
// selected row, white for the other rows. Before the first open the fields keep the platform's own
// colour.
const QColor kYellow(255, 255, 192);
const QColor kWhite(255, 255, 255);

// A line edit fills its background with the Base role of its palette, so the highlight can be read
// from there without grabbing pixels from the window.
QColor Background(QLineEdit* field) { return field->palette().color(QPalette::Base); }

}  // namespace

// QTest runs the private slots as tests, init and cleanup aside, and takes a slot ending in _data
// as the table of rows for the test of the same name. Tests of a decoded file write a WodFile
// through h_, open it, then compare the widgets, the chart and the tables in wod::Telemetry(). The
// default values of CountingWod carry their own place, frame * 100 + channel: frame 2 of channel 1
// reads 201, so a value taken from the wrong frame or row shows up at once.
class TestForm1 : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void windowLayout_data();
    void windowLayout();
    void windowAtStart();
    void cancelledFirstDialog_data();
    void cancelledFirstDialog();
    void fileDialogShowsOneFilterMatchingEveryFile();
    void goodFile();
    void showFrameInLocale_data();
    void showFrameInLocale();
    void selectorStepsThroughFrames();
    void selectionHighlight();
    void chartAtSpacingThresholds_data();
    void chartAtSpacingThresholds();
    void chartHoverKeepsThePlottedFilesTimes();
    void secondFileWithFewerChannelsLeavesRowsBlank();
    void decodeResetsSelectorPosition();
    void infoWindowShownOnce();

private:
    // Gives the tests the window (Form), a folder for their files (Dir), lookup of widgets by
    // object name, and the titles and texts of the message boxes that came up.
    viewer_test::Form1Harness<> h_;
};

// QTest calls init before, and cleanup after, each test and each single data row, so no row may
// count on a file that another row opened.
void TestForm1::init() { h_.Start(); }

// Reached after a failed check too: a failing QVERIFY or QCOMPARE only returns from the test
// function, and QTest then goes on to cleanup.
void TestForm1::cleanup() { h_.Stop(); }

// The expected numbers are geometry() values, which count from the parent widget. Moving a field
// into another container changes them even if it stays at the same place on the screen.
void TestForm1::windowLayout_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::newRow("ROM") << "ROM" << QRect(0, 8, 793, 289);
    QTest::newRow("Text6") << "Text6" << QRect(80, 216, 113, 19);
    QTest::newRow("Text7") << "Text7" << QRect(80, 232, 113, 19);
    QTest::newRow("Text8") << "Text8" << QRect(400, 216, 49, 19);
    QTest::newRow("Text9") << "Text9" << QRect(400, 232, 49, 19);
    QTest::newRow("Text5") << "Text5" << QRect(512, 216, 257, 27);
    QTest::newRow("Text3") << "Text3" << QRect(80, 256, 689, 19);
    QTest::newRow("Frame1") << "Frame1" << QRect(0, 304, 793, 297);
    QTest::newRow("MSChart1") << "MSChart1" << QRect(8, 16, 777, 273);
    QTest::newRow("Text4") << "Text4" << QRect(0, 608, 601, 19);
    QTest::newRow("Text2") << "Text2" << QRect(616, 608, 81, 19);
    QTest::newRow("HScroll1") << "HScroll1" << QRect(704, 608, 89, 25);
    // The 30 channel rows stand in three columns of ten, 16 pixels apart, and are sampled here
    // instead of being listed in full. Row 10 is at 40 + 9 * 16 = 184; row 25 is the fifth of the
    // third column, at 40 + 4 * 16 = 104.
    QTest::newRow("first row") << "Option1(1)" << QRect(16, 40, 17, 17);
    QTest::newRow("row 10 name") << "Label1(10)" << QRect(40, 184, 97, 17);
    QTest::newRow("row 11 value") << "Text1(11)" << QRect(400, 40, 49, 19);
    QTest::newRow("row 20 unit") << "Label2(20)" << QRect(456, 184, 41, 17);
    QTest::newRow("row 21 button") << "Option1(21)" << QRect(552, 40, 17, 17);
    QTest::newRow("row 25 name") << "Label1(25)" << QRect(576, 104, 97, 17);
    QTest::newRow("row 30 value") << "Text1(30)" << QRect(680, 184, 49, 19);
    QTest::newRow("row 30 unit") << "Label2(30)" << QRect(736, 184, 41, 17);
}

void TestForm1::windowLayout() {
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QCOMPARE(h_.Find(name)->geometry(), geometry);
}

// Checks the window before any file is opened. The object names used here are what the other tests
// look widgets up by, so renaming a widget in the form breaks those tests as well.
void TestForm1::windowAtStart() {
    QCOMPARE(h_.Form->objectName(), QStringLiteral("Form1"));
    QCOMPARE(h_.Form->windowTitle(), QStringLiteral(" Vexal WOD  Telemetry Decoder"));
    QCOMPARE(h_.Form->centralWidget()->size(), QSize(798, 637));
    // Equal size limits mean that the user cannot resize the window, which the fixed positions in
    // windowLayout_data rely on.
    QCOMPARE(h_.Form->minimumSize(), h_.Form->maximumSize());
    QVERIFY(!(h_.Form->windowFlags() & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(h_.Form->windowFlags() & Qt::WindowMaximizeButtonHint));
    QCOMPARE(h_.Form->palette().color(QPalette::Window), QColor(224, 224, 224));

    auto* rom = h_.Find<QGroupBox>(QStringLiteral("ROM"));
    QCOMPARE(rom->title(), QStringLiteral("Telemetry"));
    QVERIFY(rom->font().bold());
    QCOMPARE(rom->font().pointSizeF(), 8.25);
    auto* frame1 = h_.Find<QGroupBox>(QStringLiteral("Frame1"));
    QVERIFY(frame1->title().isEmpty());
    QVERIFY(frame1->font().bold());
    QCOMPARE(frame1->font().pointSizeF(), 9.75);
    QCOMPARE(h_.Field(QStringLiteral("Text5"))->font().pointSizeF(), 13.5);
    QVERIFY(!h_.Name(1)->font().bold());
    QCOMPARE(h_.Name(1)->font().pointSizeF(), 8.25);
    QCOMPARE(h_.Find(QStringLiteral("MSChart1"))->toolTip(), QStringLiteral("graphical value"));
    // The mask keeps only the horizontal bit, so the vertical alignment is free to be anything.
    QCOMPARE(h_.Field(QStringLiteral("Text2"))->alignment() & Qt::AlignRight, Qt::AlignRight);
    QVERIFY(!h_.Field(QStringLiteral("Text4"))->hasFrame());
    // Text3, the channel list, is left out on purpose: it can be edited. Text1(1) stands for the
    // value fields of all the rows.
    for (const char* name :
         {"Text1(1)", "Text2", "Text4", "Text5", "Text6", "Text7", "Text8", "Text9"})
        QVERIFY2(h_.Field(QLatin1String(name))->isReadOnly(), name);

    QVERIFY(!h_.Selector()->isEnabled());
    QCOMPARE(h_.Selector()->Min(), 1);
    QCOMPARE(h_.Selector()->Position(), 1);

    auto* ftp = h_.Find<QAction>(QStringLiteral("MnuFTPOpen"));
    QCOMPARE(ftp->text(), QStringLiteral("Open FTP"));
    QVERIFY(!ftp->isEnabled());
    // A disabled QAction ignores trigger(), so this must leave no FTP window behind. Looking for a
    // Form2 child shows that the action is really dead and not just greyed.
    ftp->trigger();
    QVERIFY(h_.Form->findChild<ftp::Form2*>() == nullptr);
    QCOMPARE(h_.Find<QAction>(QStringLiteral("MenuFileOpen"))->text(), QStringLiteral("Open File"));
    QCOMPARE(h_.Find<QAction>(QStringLiteral("MenuFileExit"))->text(), QStringLiteral("Exit"));
    auto* fileMenu = h_.Find<QMenu>(QStringLiteral("MnuFile"));
    QCOMPARE(fileMenu->title(), QStringLiteral("File"));
    QCOMPARE(fileMenu->actions().size(), 5);
    // Index 4 of 5 actions: Exit has to stay the last entry, so an action added after it fails
    // here.
    QCOMPARE(fileMenu->actions().indexOf(h_.Find<QAction>(QStringLiteral("MenuFileExit"))), 4);
    auto* info = h_.Find<QAction>(QStringLiteral("MnuInfo"));
    QCOMPARE(info->text(), QStringLiteral("Info"));
    QVERIFY(h_.Form->menuBar()->actions().contains(info));

    for (int row = 1; row <= 30; ++row) {
        QVERIFY(h_.Name(row)->text().isEmpty());
        QVERIFY(!h_.Option(row)->isEnabled());
    }
}

// The calibration is loaded by the open command before the user has chosen a file, so its absence
// matters even when the dialog is cancelled.
void TestForm1::cancelledFirstDialog_data() {
    QTest::addColumn<bool>("calibrationPresent");
    QTest::newRow("calibration present") << true;
    QTest::newRow("calibration missing") << false;
}

// Cancelling leaves the window without a file: the path field is cleared, the selector stays
// disabled and no frame is counted. A missing calibration gives one error box here, not the two of
// a full open, because the decode with its own load is not reached.
void TestForm1::cancelledFirstDialog() {
    QFETCH(bool, calibrationPresent);
    if (!calibrationPresent) wod::SetCalibrationFilePath(h_.Dir->filePath("missing.csv"));
    QString initDir;
    QString filter;
    // The chooser takes the place of the real dialog. It copies what the form has set up for it,
    // and the empty string it returns stands for Cancel.
    h_.Form->CommonDialog1().SetChooser([&](const viewer::CommonDialog& dialog) {
        initDir = dialog.InitDir;
        filter = dialog.Filter;
        return QString();
    });
    // The field is empty after the start anyway; the text is put in so that the check below can
    // tell a cleared field from one that was not touched.
    h_.Field(QStringLiteral("Text4"))->setText(QStringLiteral("stale"));
    h_.Form->OpenWodFile();

    QCOMPARE(initDir, QLatin1String(viewer::Form1::kWodArchive));
    QVERIFY(initDir.startsWith(QStringLiteral("ftp://")));
    // The pattern is the last pair of brackets, a bare star. The (*.*) before it is only part of
    // the name shown to the user.
    QCOMPARE(filter, QStringLiteral("WOD Files (*.*) (*)"));
    QCOMPARE(h_.BoxTexts.size(), calibrationPresent ? 0 : 1);
    if (!calibrationPresent) {
        QCOMPARE(h_.BoxTitles.first(), QStringLiteral("Open Error"));
        QVERIFY(h_.BoxTexts.first().startsWith(
            QStringLiteral("The following error with TAVICOEF.CSV occured: \r\nError # 53\r\n")));
    }
    QVERIFY(h_.Field(QStringLiteral("Text4"))->text().isEmpty());
    QVERIFY(h_.Field(QStringLiteral("Text6"))->text().isEmpty());
    QVERIFY(!h_.Selector()->isEnabled());
    QCOMPARE(wod::Telemetry().FrameCounter, 0);
}

// Runs the real Qt dialog, not a chooser. ShowOpen blocks until the dialog closes, so the checks
// are queued beforehand and run inside the dialog's own event loop.
void TestForm1::fileDialogShowsOneFilterMatchingEveryFile() {
    // The name has no dot, so a *.* pattern taken literally would hide this file.
    const QString path = h_.Write(QStringLiteral("orbit"), CountingWod(2, 2));
    // InitDir is an ftp address, which is no local folder. The dialog then lists the current
    // directory, and that has to be the one holding the file.
    QDir::setCurrent(h_.Dir->path());
    bool checked = false;
    QTimer::singleShot(0, this, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog != nullptr);
        // A failed check still closes the dialog, so that the test fails instead of hanging.
        [&] {
            QVERIFY(dialog->testOption(QFileDialog::DontUseNativeDialog));
            QCOMPARE(dialog->nameFilters(), QStringList{QStringLiteral("WOD Files (*.*) (*)")});
            auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
            QVERIFY(types != nullptr);
            QCOMPARE(types->count(), 1);
            // The filter is split in two: the list of types shows "WOD Files (*.*)", and the file
            // model below gets the star alone.
            QCOMPARE(types->currentText(), QStringLiteral("WOD Files (*.*)"));
            // What the dialog lists: every name, one without a dot too.
            auto* model = dialog->findChild<QFileSystemModel*>();
            QVERIFY(model != nullptr);
            QCOMPARE(model->nameFilters(), QStringList{QStringLiteral("*")});
            // Both sides are made canonical because the temporary folder may be reached through a
            // symbolic link, which would give two spellings of one path.
            QCOMPARE(QFileInfo(dialog->directory().path()).canonicalFilePath(),
                     QFileInfo(h_.Dir->path()).canonicalFilePath());
            dialog->selectFile(path);
            checked = true;
        }();
        // The checks sit in an inner lambda because a failing QVERIFY returns from the function it
        // stands in. Control comes here either way, and checked is true only if the last of them
        // was reached.
        QMetaObject::invokeMethod(dialog, checked ? "accept" : "reject");
    });
    viewer::CommonDialog dialog(h_.Form.get());
    // Qt's dialog sets its size limits, which the offscreen platform cannot pass on.
    QTest::ignoreMessage(QtWarningMsg, "This plugin does not support propagateSizeHints()");
    dialog.InitDir = QLatin1String(viewer::Form1::kWodArchive);
    dialog.Filter = QLatin1String(viewer::Form1::kWodFilter);
    dialog.ShowOpen();
    QVERIFY(checked);
    QCOMPARE(QFileInfo(dialog.FileName()).canonicalFilePath(), QFileInfo(path).canonicalFilePath());
}

// Follows one good file into each part of the window: header fields, captions, selector, first
// frame, selected channel, chart and the export beside the file.
void TestForm1::goodFile() {
    WodFile file = CountingWod(3, 5);
    // Channel 26 in the third place keeps row and channel number apart: row 3 must show the name,
    // hint and unit of channel 26. The channel list is written in two-digit hexadecimal, so 26
    // appears as 1A.
    file.Channels = {1, 2, 26};
    // Only the first frame is replaced. Frame 2 keeps its counting values, so the chart's second
    // row is still 201.
    file.Frames[0] = {300, 2, 3};
    const QString path = h_.Write(QStringLiteral("orbit.wod"), file);
    h_.Open(path);

    QVERIFY2(h_.BoxTexts.isEmpty(), qPrintable(h_.BoxTexts.join(QStringLiteral(" | "))));
    QCOMPARE(h_.Field(QStringLiteral("Text4"))->text(), path);
    QCOMPARE(h_.Field(QStringLiteral("Text6"))->text(),
             wod::GeneralDateTimeText(wod::UnixToDate(viewer_test::kStart)));
    QCOMPARE(h_.Field(QStringLiteral("Text7"))->text(),
             wod::GeneralDateTimeText(wod::UnixToDate(viewer_test::kStart + 600)));
    QCOMPARE(h_.Field(QStringLiteral("Text8"))->text(), QStringLiteral("10"));
    QCOMPARE(h_.Field(QStringLiteral("Text9"))->text(), QStringLiteral("3"));
    QCOMPARE(h_.Field(QStringLiteral("Text3"))->text(), QStringLiteral("01 02 1A "));

    QCOMPARE(h_.Name(3)->text(), QStringLiteral("Name26"));
    QCOMPARE(h_.Name(3)->toolTip(), QStringLiteral("About 26"));
    QCOMPARE(h_.Unit(3)->text(), QStringLiteral("U26"));
    QVERIFY(h_.Option(3)->isEnabled());
    // The file has three channels, so row 4 is the first one without any.
    QVERIFY(!h_.Option(4)->isEnabled());

    QVERIFY(h_.Selector()->isEnabled());
    QCOMPARE(h_.Selector()->Min(), 1);
    QCOMPARE(h_.Selector()->Max(), 5);
    QCOMPARE(h_.Selector()->Position(), 1);
    QCOMPARE(h_.Field(QStringLiteral("Text2"))->text(), QStringLiteral("#1 / 5"));
    QCOMPARE(h_.Field(QStringLiteral("Text5"))->text(),
             QStringLiteral("2009 December 04, 13:10:55"));
    QCOMPARE(h_.Value(1)->text(), QStringLiteral("300.00"));
    QCOMPARE(h_.Value(3)->text(), QStringLiteral("3.00"));

    QVERIFY(h_.Option(1)->isChecked());
    QCOMPARE(h_.Find<QGroupBox>(QStringLiteral("Frame1"))->title(),
             QStringLiteral("Ch: ID1 = Name1  [ U1 ]"));
    QCOMPARE(h_.Form->Chart().RowCount(), 5);
    QCOMPARE(h_.Form->Chart().RowValue(2), 201.0);
    // Frames are 10 seconds apart: 13:10:55 plus 10 is 13:11:05, and the chart label drops the
    // seconds.
    QCOMPARE(h_.Form->Chart().RowLabel(2), QStringLiteral("13:11"));
    // The arrow must be back once the open command has finished.
    QCOMPARE(h_.Form->cursor().shape(), Qt::ArrowCursor);
    QVERIFY(QFileInfo::exists(h_.Dir->filePath(QStringLiteral("orbit.csv"))));
}

// The month name and the decimal separator follow the locale, while the order of the date parts
// and the two decimals stay the same.
void TestForm1::showFrameInLocale_data() {
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("time");
    QTest::addColumn<QString>("half");
    QTest::addColumn<QString>("whole");
    QTest::newRow("English") << QLocale(QLocale::English, QLocale::UnitedStates)
                             << "2009 December 04, 13:10:55"
                             << "12.50"
                             << "3.00";
    QTest::newRow("German") << QLocale(QLocale::German, QLocale::Germany)
                            << "2009 Dezember 04, 13:10:55"
                            << "12,50"
                            << "3,00";
}

void TestForm1::showFrameInLocale() {
    QFETCH(QLocale, locale);
    QFETCH(QString, time);
    QFETCH(QString, half);
    QFETCH(QString, whole);
    // Set before the open, since the texts are made while the frame is being shown. The default
    // locale belongs to the whole process, not to this window.
    QLocale::setDefault(locale);
    // The two numbers after the channel are a constant and a factor. Channel 1 gives 0 + 0.5 * 25
    // = 12.5; channel 2 has factor 0, so it gives 3 whatever the raw value is, here 999.
    h_.UseCalibration((viewer_test::CalibrationRow(1, 0, 0.5) + QStringLiteral("\r\n") +
                       viewer_test::CalibrationRow(2, 3, 0) + QStringLiteral("\r\n"))
                          .toLatin1());
    WodFile file = CountingWod(2, 1);
    file.Frames[0] = {25, 999};
    h_.Open(h_.Write(QStringLiteral("orbit.wod"), file));

    QVERIFY(h_.BoxTexts.isEmpty());
    QCOMPARE(h_.Field(QStringLiteral("Text5"))->text(), time);
    QCOMPARE(h_.Value(1)->text(), half);
    QCOMPARE(h_.Value(2)->text(), whole);
}

// Moving the selector, by a step or by SetPosition, redraws the frame number, the time and the
// values from the decoded tables; no file is opened again.
void TestForm1::selectorStepsThroughFrames() {
    h_.Open(h_.Write(QStringLiteral("orbit.wod"), CountingWod(2, 3)));
    h_.Selector()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    QCOMPARE(h_.Selector()->Position(), 2);
    QCOMPARE(h_.Field(QStringLiteral("Text2"))->text(), QStringLiteral("#2 / 3"));
    QCOMPARE(h_.Field(QStringLiteral("Text5"))->text(),
             QStringLiteral("2009 December 04, 13:11:05"));
    QCOMPARE(h_.Value(1)->text(), QStringLiteral("201.00"));
    QCOMPARE(h_.Value(2)->text(), QStringLiteral("202.00"));

    h_.Selector()->SetPosition(3);
    QCOMPARE(h_.Field(QStringLiteral("Text2"))->text(), QStringLiteral("#3 / 3"));
    QCOMPARE(h_.Value(1)->text(), QStringLiteral("301.00"));
    // Already at the last frame, so another step has to stay at 3.
    h_.Selector()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    QCOMPARE(h_.Selector()->Position(), 3);
}

// Selecting a channel row moves the highlight and also decides which channel the chart and its
// title show.
void TestForm1::selectionHighlight() {
    const QColor platformDefault = QLineEdit().palette().color(QPalette::Base);
    QCOMPARE(Background(h_.Value(1)), platformDefault);

    h_.Open(h_.Write(QStringLiteral("orbit.wod"), CountingWod(5, 4)));
    QCOMPARE(Background(h_.Value(1)), kYellow);
    QCOMPARE(Background(h_.Value(2)), kWhite);

    QTest::mouseClick(h_.Option(3), Qt::LeftButton);
    QVERIFY(h_.Option(3)->isChecked());
    QVERIFY(!h_.Option(1)->isChecked());
    // Goes over all 30 rows although the file has five channels: the unused rows turn white as
    // well, and only one row may be yellow.
    for (int row = 1; row <= 30; ++row)
        QCOMPARE(Background(h_.Value(row)), row == 3 ? kYellow : kWhite);
    QCOMPARE(h_.Find<QGroupBox>(QStringLiteral("Frame1"))->title(),
             QStringLiteral("Ch: ID3 = Name3  [ U3 ]"));
    QCOMPARE(h_.Form->Chart().RowCount(), 4);
    // Frame 4 of channel 3: 4 * 100 + 3.
    QCOMPARE(h_.Form->Chart().RowValue(4), 403.0);

    // A new file selects row 1 again.
    h_.Open(h_.Write(QStringLiteral("next.wod"), CountingWod(5, 2)));
    QVERIFY(h_.Option(1)->isChecked());
    QCOMPARE(Background(h_.Value(1)), kYellow);
    QCOMPARE(Background(h_.Value(3)), kWhite);
    QCOMPARE(h_.Form->Chart().RowCount(), 2);
}

// The chart scales itself below 100 frames and takes a fixed spacing from 100 on; 99 and 100 are
// the two sides of that limit. The spacing given for the automatic rows is not compared.
void TestForm1::chartAtSpacingThresholds_data() {
    QTest::addColumn<int>("frames");
    QTest::addColumn<bool>("automatic");
    QTest::addColumn<int>("spacing");
    QTest::newRow("0 frames") << 0 << true << 1;
    QTest::newRow("99 frames") << 99 << true << 1;
    QTest::newRow("100 frames") << 100 << false << 5;
}

void TestForm1::chartAtSpacingThresholds() {
    QFETCH(int, frames);
    QFETCH(bool, automatic);
    QFETCH(int, spacing);
    h_.Open(h_.Write(QStringLiteral("orbit.wod"), CountingWod(1, frames)));
    QCOMPARE(h_.Form->Chart().RowCount(), frames);
    QCOMPARE(h_.Form->Chart().AutoScale(), automatic);
    if (!automatic) {
        QCOMPARE(h_.Form->Chart().DivisionsPerLabel(), spacing);
        QCOMPARE(h_.Form->Chart().DivisionsPerTick(), spacing);
    }
}

// A later decode rewrites the frame times; the chart still shows the file it was drawn from
// during that decode, and its hover text names that file's times.
void TestForm1::chartHoverKeepsThePlottedFilesTimes() {
    h_.Open(h_.Write(QStringLiteral("first.wod"), CountingWod(1, 3)));
    const QString firstTime = wod::GeneralDateTimeText(wod::UnixToDate(viewer_test::kStart));
    const QString firstHover = QStringLiteral("#1  ") + firstTime + QStringLiteral("  101.000 U1");
    QCOMPARE(h_.Form->Chart().RowHoverText(1), firstHover);

    // Its third frame's time lies beyond the 32-bit range: the decode fails there.
    WodFile late = CountingWod(1, 4);
    // The frames follow at 2147483632, 2147483642 and 2147483652. The third is past 2147483647,
    // the largest 32-bit signed value, so two frames fit before the failure.
    late.Start = 2147483632u;
    QString duringDecode;
    // Queued before the open, the call runs when the decode first lets the event loop go on, which
    // is the moment to look at the old chart.
    QMetaObject::invokeMethod(
        this, [&] { duringDecode = h_.Form->Chart().RowHoverText(1); }, Qt::QueuedConnection);
    h_.Open(h_.Write(QStringLiteral("late.wod"), late));

    QCOMPARE(h_.BoxTexts.size(), 1);
    // Shows that the table really holds the new file's time, so the old hover text cannot have
    // been read from there.
    QCOMPARE(wod::Telemetry().FrameTable[1].Time, std::int32_t(2147483632));
    // The counter stands one above the number of stored frames, so this asks for at least one
    // frame stored before the failure.
    QVERIFY(wod::Telemetry().FrameCounter - 1 >= 1);
    QCOMPARE(duringDecode, firstHover);
    // Once it has failed, nothing of the first file is shown as this one's.
    QCOMPARE(h_.Form->Chart().RowCount(), 0);
    QCOMPARE(h_.Form->Chart().RowHoverText(1), QString());
}

// The rows must follow the channel count of the current file, not what the tables happen to hold,
// because a decode does not clear entries beyond its own channels.
void TestForm1::secondFileWithFewerChannelsLeavesRowsBlank() {
    // 40 channels are more than the 30 rows can show; the last row gets channel 30.
    h_.Open(h_.Write(QStringLiteral("wide.wod"), CountingWod(40, 3)));
    QCOMPARE(h_.Name(30)->text(), QStringLiteral("Name30"));
    QCOMPARE(h_.Value(30)->text(), QStringLiteral("130.00"));
    h_.Open(h_.Write(QStringLiteral("narrow.wod"), CountingWod(10, 2)));

    QCOMPARE(h_.Name(10)->text(), QStringLiteral("Name10"));
    QCOMPARE(h_.Value(10)->text(), QStringLiteral("110.00"));
    QVERIFY(h_.Option(10)->isEnabled());
    for (int row = 11; row <= 30; ++row) {
        QVERIFY(h_.Name(row)->text().isEmpty());
        QVERIFY(h_.Name(row)->toolTip().isEmpty());
        QVERIFY(h_.Unit(row)->text().isEmpty());
        QVERIFY(h_.Value(row)->text().isEmpty());
        QVERIFY(!h_.Option(row)->isEnabled());
    }
    // The tables themselves keep what the first file left there.
    QCOMPARE(wod::Telemetry().ChannelList[11], std::int16_t(11));
    QCOMPARE(wod::Telemetry().FrameTable[1].Values[11], 111.0);

    // Showing another frame must keep to ten rows too. Frame 2 of the wide file left 211 for
    // channel 11, which would appear here if the row were filled.
    h_.Selector()->SetPosition(2);
    QVERIFY(h_.Value(11)->text().isEmpty());
    QCOMPARE(h_.Value(10)->text(), QStringLiteral("210.00"));
}

void TestForm1::decodeResetsSelectorPosition() {
    h_.Open(h_.Write(QStringLiteral("first.wod"), CountingWod(2, 6)));
    // Frame 4 exists in the second file as well, which has five. Falling back to 1 is therefore a
    // real reset and not the selector being limited to a shorter range.
    h_.Selector()->SetPosition(4);
    QCOMPARE(h_.Value(1)->text(), QStringLiteral("401.00"));
    h_.Open(h_.Write(QStringLiteral("second.wod"), CountingWod(2, 5)));
    QCOMPARE(h_.Selector()->Position(), 1);
    QCOMPARE(h_.Field(QStringLiteral("Text2"))->text(), QStringLiteral("#1 / 5"));
    QCOMPARE(h_.Value(1)->text(), QStringLiteral("101.00"));
}

// Choosing Info twice must reuse the first window: the pointer stays the same and the form has a
// single Info child. Being a child, it is still a window of its own.
void TestForm1::infoWindowShownOnce() {
    h_.Find<QAction>(QStringLiteral("MnuInfo"))->trigger();
    viewer::Info* info = h_.Form->InfoWindow();
    QVERIFY(info != nullptr);
    QVERIFY(info->isVisible());
    QVERIFY(info->isWindow());
    // Bringing a shown window forward is something the offscreen platform cannot do.
    QTest::ignoreMessage(QtWarningMsg, "This plugin does not support raise()");
    h_.Find<QAction>(QStringLiteral("MnuInfo"))->trigger();
    QCOMPARE(h_.Form->InfoWindow(), info);
    QCOMPARE(h_.Form->findChildren<viewer::Info*>().size(), 1);

    QCOMPARE(info->objectName(), QStringLiteral("Info"));
    QCOMPARE(info->windowTitle(), QStringLiteral("Info"));
    QCOMPARE(info->size(), QSize(431, 204));
    QCOMPARE(info->palette().color(QPalette::Window), QColor(224, 224, 224));
    auto* label2 = info->findChild<QLabel*>(QStringLiteral("Label2"));
    QVERIFY(label2 != nullptr);
    QCOMPARE(label2->text(), QStringLiteral("Version 0.4.1    (December 4, 2009)"));
    QCOMPARE(label2->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
}

// Supplies a main() that creates the QApplication, without which no widget can be built, and then
// runs the slots above.
QTEST_MAIN(TestForm1)
#include "test_form1.moc"
