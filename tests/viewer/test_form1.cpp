#include "viewer/form1.h"

#include "decoding/calibration_reader.h"
#include "decoding/date_time_text.h"
#include "decoding/path_bytes.h"
#include "decoding/telemetry_tables.h"
#include "form2.h"
#include "tests/decoding/wod_fixtures.h"
#include "tests/viewer/viewer_fixtures.h"
#include "viewer/channel_grid.h"
#include "viewer/common_dialog.h"
#include "viewer/info_window.h"
#include "viewer/line_chart.h"
#include "viewer/scroll_bar.h"

#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QProcess>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>
#include <functional>
#include <memory>

using viewer_test::CountingCalibration;
using viewer_test::CountingWod;
using viewer_test::WodFile;

namespace {

const QColor kYellow(255, 255, 192);
const QColor kWhite(255, 255, 255);

QColor Background(QLineEdit* field) { return field->palette().color(QPalette::Base); }

}  // namespace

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
    void zeroValidFramesShowsNoFrame();
    void missingCalibrationShowsTwoErrorBoxes();
    void missingCalibrationLeavesNoEarlierCaptions();
    void failedDecodeRestoresPointer_data();
    void failedDecodeRestoresPointer();
    void channelBeyondCalibrationTableLeavesRowsBlank();
    void showFrameInLocale_data();
    void showFrameInLocale();
    void selectorStepsThroughFrames();
    void selectionHighlight();
    void chartAtSpacingThresholds_data();
    void chartAtSpacingThresholds();
    void chartHoverKeepsThePlottedFilesTimes();
    void secondFileWithFewerChannelsLeavesRowsBlank();
    void decodeResetsSelectorPosition();
    void openWhileDecodingIsIgnored();
    void droppedFileOpens();
    void fileDroppedOnChartOrChannelListOpens_data();
    void fileDroppedOnChartOrChannelListOpens();
    void infoWindowShownOnce();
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
    QString Write(const QString& name, const WodFile& file);
    void UseCalibration(const QByteArray& text);
    void Open(const QString& path);

    template <typename T = QWidget>
    T* Find(const QString& name) {
        T* found = form_->findChild<T*>(name);
        if (found == nullptr) qFatal("no control named %s", qPrintable(name));
        return found;
    }
    QLineEdit* Field(const QString& name) { return Find<QLineEdit>(name); }
    QLineEdit* Value(int row) { return Field(QStringLiteral("Text1(%1)").arg(row)); }
    QLabel* Name(int row) { return Find<QLabel>(QStringLiteral("Label1(%1)").arg(row)); }
    QLabel* Unit(int row) { return Find<QLabel>(QStringLiteral("Label2(%1)").arg(row)); }
    QRadioButton* Option(int row) {
        return Find<QRadioButton>(QStringLiteral("Option1(%1)").arg(row));
    }
    viewer::ScrollBar* Selector() { return Find<viewer::ScrollBar>(QStringLiteral("HScroll1")); }

    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<viewer::Form1> form_;
    QStringList boxTitles_;
    QStringList boxTexts_;
    QStringList answers_;
    int dialogCalls_ = 0;
};

void TestForm1::init() {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    wod::ResetTelemetry();
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    UseCalibration(CountingCalibration(60));
    boxTitles_.clear();
    boxTexts_.clear();
    answers_.clear();
    dialogCalls_ = 0;

    form_ = std::make_unique<viewer::Form1>();
    form_->SetMessageBox([this](const QString& title, const QString& text) {
        boxTitles_ << title;
        boxTexts_ << text;
    });
    form_->CommonDialog1().SetChooser([this](const viewer::CommonDialog&) {
        ++dialogCalls_;
        return answers_.isEmpty() ? QString() : answers_.takeFirst();
    });
    form_->show();
}

void TestForm1::cleanup() {
    form_.reset();
    dir_.reset();
}

QString TestForm1::Write(const QString& name, const WodFile& file) {
    const QString path = dir_->filePath(name);
    if (!viewer_test::WriteBytes(path, file.Bytes())) qFatal("cannot write %s", qPrintable(path));
    return path;
}

void TestForm1::UseCalibration(const QByteArray& text) {
    const QString path = dir_->filePath(QStringLiteral("TaviCoef.csv"));
    if (!viewer_test::WriteBytes(path, text)) qFatal("cannot write the calibration");
    wod::SetCalibrationFilePath(path);
}

void TestForm1::Open(const QString& path) {
    answers_ << path;
    form_->OpenWodFile();
}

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
    QCOMPARE(Find(name)->geometry(), geometry);
}

void TestForm1::windowAtStart() {
    QCOMPARE(form_->objectName(), QStringLiteral("Form1"));
    QCOMPARE(form_->windowTitle(), QStringLiteral(" Vexal WOD  Telemetry Decoder"));
    QCOMPARE(form_->centralWidget()->size(), QSize(798, 637));
    QCOMPARE(form_->minimumSize(), form_->maximumSize());
    QVERIFY(!(form_->windowFlags() & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(form_->windowFlags() & Qt::WindowMaximizeButtonHint));
    QCOMPARE(form_->palette().color(QPalette::Window), QColor(224, 224, 224));

    auto* rom = Find<QGroupBox>(QStringLiteral("ROM"));
    QCOMPARE(rom->title(), QStringLiteral("Telemetry"));
    QVERIFY(rom->font().bold());
    QCOMPARE(rom->font().pointSizeF(), 8.25);
    auto* frame1 = Find<QGroupBox>(QStringLiteral("Frame1"));
    QVERIFY(frame1->title().isEmpty());
    QVERIFY(frame1->font().bold());
    QCOMPARE(frame1->font().pointSizeF(), 9.75);
    QCOMPARE(Field(QStringLiteral("Text5"))->font().pointSizeF(), 13.5);
    QVERIFY(!Name(1)->font().bold());
    QCOMPARE(Name(1)->font().pointSizeF(), 8.25);
    QCOMPARE(Find(QStringLiteral("MSChart1"))->toolTip(), QStringLiteral("graphical value"));
    QCOMPARE(Field(QStringLiteral("Text2"))->alignment() & Qt::AlignRight, Qt::AlignRight);
    QVERIFY(!Field(QStringLiteral("Text4"))->hasFrame());
    for (const char* name :
         {"Text1(1)", "Text2", "Text4", "Text5", "Text6", "Text7", "Text8", "Text9"})
        QVERIFY2(Field(QLatin1String(name))->isReadOnly(), name);

    QVERIFY(!Selector()->isEnabled());
    QCOMPARE(Selector()->Min(), 1);
    QCOMPARE(Selector()->Position(), 1);

    auto* ftp = Find<QAction>(QStringLiteral("MnuFTPOpen"));
    QCOMPARE(ftp->text(), QStringLiteral("Open FTP"));
    QVERIFY(!ftp->isEnabled());
    ftp->trigger();
    QVERIFY(form_->findChild<ftp::Form2*>() == nullptr);
    QCOMPARE(Find<QAction>(QStringLiteral("MenuFileOpen"))->text(), QStringLiteral("Open File"));
    QCOMPARE(Find<QAction>(QStringLiteral("MenuFileExit"))->text(), QStringLiteral("Exit"));
    auto* fileMenu = Find<QMenu>(QStringLiteral("MnuFile"));
    QCOMPARE(fileMenu->title(), QStringLiteral("File"));
    QCOMPARE(fileMenu->actions().size(), 4);
    QCOMPARE(fileMenu->actions().indexOf(Find<QAction>(QStringLiteral("MenuFileExit"))), 3);
    auto* info = Find<QAction>(QStringLiteral("MnuInfo"));
    QCOMPARE(info->text(), QStringLiteral("Info"));
    QVERIFY(form_->menuBar()->actions().contains(info));

    for (int row = 1; row <= 30; ++row) {
        QVERIFY(Name(row)->text().isEmpty());
        QVERIFY(!Option(row)->isEnabled());
    }
}

void TestForm1::cancelledFirstDialog_data() {
    QTest::addColumn<bool>("calibrationPresent");
    QTest::newRow("calibration present") << true;
    QTest::newRow("calibration missing") << false;
}

void TestForm1::cancelledFirstDialog() {
    QFETCH(bool, calibrationPresent);
    if (!calibrationPresent) wod::SetCalibrationFilePath(dir_->filePath("missing.csv"));
    QString initDir;
    QString filter;
    form_->CommonDialog1().SetChooser([&](const viewer::CommonDialog& dialog) {
        initDir = dialog.InitDir;
        filter = dialog.Filter;
        return QString();
    });
    Field(QStringLiteral("Text4"))->setText(QStringLiteral("stale"));
    form_->OpenWodFile();

    QCOMPARE(initDir, QLatin1String(viewer::Form1::kWodArchive));
    QVERIFY(initDir.startsWith(QStringLiteral("ftp://")));
    QCOMPARE(filter, QStringLiteral("WOD Files (*.*) (*)"));
    QCOMPARE(boxTexts_.size(), calibrationPresent ? 0 : 1);
    if (!calibrationPresent) {
        QCOMPARE(boxTitles_.first(), QStringLiteral("Open Error"));
        QVERIFY(boxTexts_.first().startsWith(
            QStringLiteral("The following error with TAVICOEF.CSV occured: \r\nError # 53\r\n")));
    }
    QVERIFY(Field(QStringLiteral("Text4"))->text().isEmpty());
    QVERIFY(Field(QStringLiteral("Text6"))->text().isEmpty());
    QVERIFY(!Selector()->isEnabled());
    QCOMPARE(wod::Telemetry().FrameCounter, 0);
}

void TestForm1::fileDialogShowsOneFilterMatchingEveryFile() {
    const QString path = Write(QStringLiteral("orbit"), CountingWod(2, 2));
    QDir::setCurrent(dir_->path());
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
            QCOMPARE(types->currentText(), QStringLiteral("WOD Files (*.*)"));
            // What the dialog lists: every name, one without a dot too.
            auto* model = dialog->findChild<QFileSystemModel*>();
            QVERIFY(model != nullptr);
            QCOMPARE(model->nameFilters(), QStringList{QStringLiteral("*")});
            QCOMPARE(QFileInfo(dialog->directory().path()).canonicalFilePath(),
                     QFileInfo(dir_->path()).canonicalFilePath());
            dialog->selectFile(path);
            checked = true;
        }();
        QMetaObject::invokeMethod(dialog, checked ? "accept" : "reject");
    });
    viewer::CommonDialog dialog(form_.get());
    // Qt's dialog sets its size limits, which the offscreen platform cannot pass on.
    QTest::ignoreMessage(QtWarningMsg, "This plugin does not support propagateSizeHints()");
    dialog.InitDir = QLatin1String(viewer::Form1::kWodArchive);
    dialog.Filter = QLatin1String(viewer::Form1::kWodFilter);
    dialog.ShowOpen();
    QVERIFY(checked);
    QCOMPARE(QFileInfo(dialog.FileName()).canonicalFilePath(), QFileInfo(path).canonicalFilePath());
}

void TestForm1::goodFile() {
    WodFile file = CountingWod(3, 5);
    file.channels = {1, 2, 26};
    file.frames[0] = {300, 2, 3};
    const QString path = Write(QStringLiteral("orbit.wod"), file);
    Open(path);

    QVERIFY2(boxTexts_.isEmpty(), qPrintable(boxTexts_.join(QStringLiteral(" | "))));
    QCOMPARE(Field(QStringLiteral("Text4"))->text(), path);
    QCOMPARE(Field(QStringLiteral("Text6"))->text(),
             wod::GeneralDateTimeText(wod::UnixToDate(viewer_test::kStart)));
    QCOMPARE(Field(QStringLiteral("Text7"))->text(),
             wod::GeneralDateTimeText(wod::UnixToDate(viewer_test::kStart + 600)));
    QCOMPARE(Field(QStringLiteral("Text8"))->text(), QStringLiteral("10"));
    QCOMPARE(Field(QStringLiteral("Text9"))->text(), QStringLiteral("3"));
    QCOMPARE(Field(QStringLiteral("Text3"))->text(), QStringLiteral("01 02 1A "));

    QCOMPARE(Name(3)->text(), QStringLiteral("Name26"));
    QCOMPARE(Name(3)->toolTip(), QStringLiteral("About 26"));
    QCOMPARE(Unit(3)->text(), QStringLiteral("U26"));
    QVERIFY(Option(3)->isEnabled());
    QVERIFY(!Option(4)->isEnabled());

    QVERIFY(Selector()->isEnabled());
    QCOMPARE(Selector()->Min(), 1);
    QCOMPARE(Selector()->Max(), 5);
    QCOMPARE(Selector()->Position(), 1);
    QCOMPARE(Field(QStringLiteral("Text2"))->text(), QStringLiteral("#1 / 5"));
    QCOMPARE(Field(QStringLiteral("Text5"))->text(), QStringLiteral("2009 December 04, 13:10:55"));
    QCOMPARE(Value(1)->text(), QStringLiteral("300.00"));
    QCOMPARE(Value(3)->text(), QStringLiteral("3.00"));

    QVERIFY(Option(1)->isChecked());
    QCOMPARE(Find<QGroupBox>(QStringLiteral("Frame1"))->title(),
             QStringLiteral("Ch: ID1 = Name1  [ U1 ]"));
    QCOMPARE(form_->Chart().RowCount(), 5);
    QCOMPARE(form_->Chart().RowValue(2), 201.0);
    QCOMPARE(form_->Chart().RowLabel(2), QStringLiteral("13:11"));
    QCOMPARE(form_->cursor().shape(), Qt::ArrowCursor);
    QVERIFY(QFileInfo::exists(dir_->filePath(QStringLiteral("orbit.csv"))));
}

void TestForm1::zeroValidFramesShowsNoFrame() {
    Open(Write(QStringLiteral("first.wod"), CountingWod(3, 4)));
    Open(Write(QStringLiteral("empty.wod"), CountingWod(3, 0)));

    QVERIFY(boxTexts_.isEmpty());
    QVERIFY(Selector()->isEnabled());
    QCOMPARE(Selector()->Min(), 1);
    QCOMPARE(Selector()->Max(), 0);
    QCOMPARE(Selector()->Position(), 1);
    QCOMPARE(Field(QStringLiteral("Text2"))->text(), QStringLiteral("#1 / 0"));
    QVERIFY(Field(QStringLiteral("Text5"))->text().isEmpty());
    for (int row = 1; row <= 30; ++row) QVERIFY(Value(row)->text().isEmpty());
    QCOMPARE(form_->Chart().RowCount(), 0);
    QCOMPARE(Find<QGroupBox>(QStringLiteral("Frame1"))->title(),
             QStringLiteral("Ch: ID1 = Name1  [ U1 ]"));

    Selector()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    QCOMPARE(Selector()->Position(), 0);
    QCOMPARE(Field(QStringLiteral("Text2"))->text(), QStringLiteral("#0 / 0"));
    QVERIFY(Field(QStringLiteral("Text5"))->text().isEmpty());
    QVERIFY(Value(1)->text().isEmpty());
}

void TestForm1::missingCalibrationShowsTwoErrorBoxes() {
    wod::SetCalibrationFilePath(dir_->filePath(QStringLiteral("missing.csv")));
    Open(Write(QStringLiteral("orbit.wod"), CountingWod(2, 3)));

    QCOMPARE(boxTexts_.size(), 2);
    for (const QString& text : boxTexts_)
        QVERIFY(text.startsWith(QStringLiteral("The following error with TAVICOEF.CSV occured: ")));
    QCOMPARE(boxTitles_, (QStringList{QStringLiteral("Open Error"), QStringLiteral("Open Error")}));
    QVERIFY(Selector()->isEnabled());
    QCOMPARE(Selector()->Max(), 3);
    QCOMPARE(Value(1)->text(), QStringLiteral("0.00"));
    QVERIFY(Name(1)->text().isEmpty());
    QVERIFY(Value(3)->text().isEmpty());
}

// The calibration goes missing after a first file; the second file's rows must not go on
// showing the first file's channel names beside its own values.
void TestForm1::missingCalibrationLeavesNoEarlierCaptions() {
    Open(Write(QStringLiteral("first.wod"), CountingWod(3, 2)));
    QCOMPARE(Name(1)->text(), QStringLiteral("Name1"));
    wod::SetCalibrationFilePath(dir_->filePath(QStringLiteral("missing.csv")));
    WodFile file = CountingWod(3, 2);
    file.channels = {7, 8, 9};
    Open(Write(QStringLiteral("second.wod"), file));

    QCOMPARE(boxTexts_.size(), 2);
    QCOMPARE(Field(QStringLiteral("Text3"))->text(), QStringLiteral("07 08 09 "));
    for (int row = 1; row <= 3; ++row) {
        QVERIFY(Name(row)->text().isEmpty());
        QVERIFY(Name(row)->toolTip().isEmpty());
        QVERIFY(Unit(row)->text().isEmpty());
        QVERIFY(Option(row)->isEnabled());
    }
    // The values are converted with what the calibration table still holds for channels 7 .. 9.
    QCOMPARE(Value(1)->text(), QStringLiteral("101.00"));
}

void TestForm1::failedDecodeRestoresPointer_data() {
    QTest::addColumn<bool>("exists");
    QTest::newRow("start time overflows") << true;
    QTest::newRow("file missing") << false;
}

void TestForm1::failedDecodeRestoresPointer() {
    QFETCH(bool, exists);
    WodFile file = CountingWod(2, 3);
    file.start = 0x80000000u;
    const QString path =
        exists ? Write(QStringLiteral("bad.wod"), file) : dir_->filePath(QStringLiteral("no.wod"));
    Open(path);

    QCOMPARE(boxTexts_.size(), 1);
    QVERIFY(boxTexts_.first().startsWith(QStringLiteral("The following error with ") + path +
                                         QStringLiteral(" occured: \r\nError # ")));
    QCOMPARE(form_->cursor().shape(), Qt::ArrowCursor);
    QVERIFY(!Selector()->isEnabled());
    QVERIFY(!form_->Opening());

    // The window stays usable: the next file opens.
    Open(Write(QStringLiteral("good.wod"), CountingWod(2, 3)));
    QCOMPARE(boxTexts_.size(), 1);
    QCOMPARE(Selector()->Max(), 3);
}

void TestForm1::channelBeyondCalibrationTableLeavesRowsBlank() {
    Open(Write(QStringLiteral("first.wod"), CountingWod(5, 2)));
    WodFile file = CountingWod(5, 2);
    file.channels[2] = 200;
    const QString path = Write(QStringLiteral("bad.wod"), file);
    Open(path);

    // The caption rebuild fails at row 3 and says so; the decode then fails on that channel.
    QCOMPARE(boxTexts_.size(), 2);
    QVERIFY(boxTexts_[0].startsWith(QStringLiteral("The following error with TAVICOEF.CSV")));
    QVERIFY(boxTexts_[1].startsWith(QStringLiteral("The following error with ") + path));
    QCOMPARE(Name(2)->text(), QStringLiteral("Name2"));
    for (int row = 3; row <= 30; ++row) {
        QVERIFY(Name(row)->text().isEmpty());
        QVERIFY(!Option(row)->isEnabled());
    }
    QCOMPARE(form_->cursor().shape(), Qt::ArrowCursor);
    QVERIFY(!form_->Opening());
}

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
    QLocale::setDefault(locale);
    UseCalibration((viewer_test::CalibrationRow(1, 0, 0.5) + QStringLiteral("\r\n") +
                    viewer_test::CalibrationRow(2, 3, 0) + QStringLiteral("\r\n"))
                       .toLatin1());
    WodFile file = CountingWod(2, 1);
    file.frames[0] = {25, 999};
    Open(Write(QStringLiteral("orbit.wod"), file));

    QVERIFY(boxTexts_.isEmpty());
    QCOMPARE(Field(QStringLiteral("Text5"))->text(), time);
    QCOMPARE(Value(1)->text(), half);
    QCOMPARE(Value(2)->text(), whole);
}

void TestForm1::selectorStepsThroughFrames() {
    Open(Write(QStringLiteral("orbit.wod"), CountingWod(2, 3)));
    Selector()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    QCOMPARE(Selector()->Position(), 2);
    QCOMPARE(Field(QStringLiteral("Text2"))->text(), QStringLiteral("#2 / 3"));
    QCOMPARE(Field(QStringLiteral("Text5"))->text(), QStringLiteral("2009 December 04, 13:11:05"));
    QCOMPARE(Value(1)->text(), QStringLiteral("201.00"));
    QCOMPARE(Value(2)->text(), QStringLiteral("202.00"));

    Selector()->SetPosition(3);
    QCOMPARE(Field(QStringLiteral("Text2"))->text(), QStringLiteral("#3 / 3"));
    QCOMPARE(Value(1)->text(), QStringLiteral("301.00"));
    Selector()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    QCOMPARE(Selector()->Position(), 3);
}

void TestForm1::selectionHighlight() {
    const QColor platformDefault = QLineEdit().palette().color(QPalette::Base);
    QCOMPARE(Background(Value(1)), platformDefault);

    Open(Write(QStringLiteral("orbit.wod"), CountingWod(5, 4)));
    QCOMPARE(Background(Value(1)), kYellow);
    QCOMPARE(Background(Value(2)), kWhite);

    QTest::mouseClick(Option(3), Qt::LeftButton);
    QVERIFY(Option(3)->isChecked());
    QVERIFY(!Option(1)->isChecked());
    for (int row = 1; row <= 30; ++row)
        QCOMPARE(Background(Value(row)), row == 3 ? kYellow : kWhite);
    QCOMPARE(Find<QGroupBox>(QStringLiteral("Frame1"))->title(),
             QStringLiteral("Ch: ID3 = Name3  [ U3 ]"));
    QCOMPARE(form_->Chart().RowCount(), 4);
    QCOMPARE(form_->Chart().RowValue(4), 403.0);

    // A new file selects row 1 again.
    Open(Write(QStringLiteral("next.wod"), CountingWod(5, 2)));
    QVERIFY(Option(1)->isChecked());
    QCOMPARE(Background(Value(1)), kYellow);
    QCOMPARE(Background(Value(3)), kWhite);
    QCOMPARE(form_->Chart().RowCount(), 2);
}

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
    Open(Write(QStringLiteral("orbit.wod"), CountingWod(1, frames)));
    QCOMPARE(form_->Chart().RowCount(), frames);
    QCOMPARE(form_->Chart().AutoScale(), automatic);
    if (!automatic) {
        QCOMPARE(form_->Chart().DivisionsPerLabel(), spacing);
        QCOMPARE(form_->Chart().DivisionsPerTick(), spacing);
    }
}

// A later decode rewrites the frame times; the chart still shows the file it was drawn from
// during that decode, and its hover text names that file's times.
void TestForm1::chartHoverKeepsThePlottedFilesTimes() {
    Open(Write(QStringLiteral("first.wod"), CountingWod(1, 3)));
    const QString firstTime = wod::GeneralDateTimeText(wod::UnixToDate(viewer_test::kStart));
    const QString firstHover = QStringLiteral("#1  ") + firstTime + QStringLiteral("  101.000 U1");
    QCOMPARE(form_->Chart().RowHoverText(1), firstHover);

    // Its third frame's time lies beyond the 32-bit range: the decode fails there.
    WodFile late = CountingWod(1, 4);
    late.start = 2147483632u;
    QString duringDecode;
    QMetaObject::invokeMethod(
        this, [&] { duringDecode = form_->Chart().RowHoverText(1); }, Qt::QueuedConnection);
    Open(Write(QStringLiteral("late.wod"), late));

    QCOMPARE(boxTexts_.size(), 1);
    QCOMPARE(wod::Telemetry().FrameTable[1].Time, std::int32_t(2147483632));
    QVERIFY(wod::Telemetry().FrameCounter - 1 >= 1);
    QCOMPARE(duringDecode, firstHover);
    // Once it has failed, nothing of the first file is shown as this one's.
    QCOMPARE(form_->Chart().RowCount(), 0);
    QCOMPARE(form_->Chart().RowHoverText(1), QString());
}

void TestForm1::secondFileWithFewerChannelsLeavesRowsBlank() {
    Open(Write(QStringLiteral("wide.wod"), CountingWod(40, 3)));
    QCOMPARE(Name(30)->text(), QStringLiteral("Name30"));
    QCOMPARE(Value(30)->text(), QStringLiteral("130.00"));
    Open(Write(QStringLiteral("narrow.wod"), CountingWod(10, 2)));

    QCOMPARE(Name(10)->text(), QStringLiteral("Name10"));
    QCOMPARE(Value(10)->text(), QStringLiteral("110.00"));
    QVERIFY(Option(10)->isEnabled());
    for (int row = 11; row <= 30; ++row) {
        QVERIFY(Name(row)->text().isEmpty());
        QVERIFY(Name(row)->toolTip().isEmpty());
        QVERIFY(Unit(row)->text().isEmpty());
        QVERIFY(Value(row)->text().isEmpty());
        QVERIFY(!Option(row)->isEnabled());
    }
    // The tables themselves keep what the first file left there.
    QCOMPARE(wod::Telemetry().ChannelList[11], std::int16_t(11));
    QCOMPARE(wod::Telemetry().FrameTable[1].Values[11], 111.0);

    Selector()->SetPosition(2);
    QVERIFY(Value(11)->text().isEmpty());
    QCOMPARE(Value(10)->text(), QStringLiteral("210.00"));
}

void TestForm1::decodeResetsSelectorPosition() {
    Open(Write(QStringLiteral("first.wod"), CountingWod(2, 6)));
    Selector()->SetPosition(4);
    QCOMPARE(Value(1)->text(), QStringLiteral("401.00"));
    Open(Write(QStringLiteral("second.wod"), CountingWod(2, 5)));
    QCOMPARE(Selector()->Position(), 1);
    QCOMPARE(Field(QStringLiteral("Text2"))->text(), QStringLiteral("#1 / 5"));
    QCOMPARE(Value(1)->text(), QStringLiteral("101.00"));
}

void TestForm1::openWhileDecodingIsIgnored() {
    const QString first = Write(QStringLiteral("first.wod"), CountingWod(2, 50));
    const QString second = Write(QStringLiteral("second.wod"), CountingWod(3, 2));
    bool ranDuringDecode = false;
    // Runs at the decode's first yield.
    QMetaObject::invokeMethod(
        this,
        [&] {
            ranDuringDecode = form_->Opening();
            form_->OpenWodFile();
            form_->OpenFile(second);
        },
        Qt::QueuedConnection);
    answers_ << first << second;
    form_->OpenWodFile();

    QVERIFY(ranDuringDecode);
    QCOMPARE(dialogCalls_, 1);
    QCOMPARE(form_->OpenPath(), first);
    QCOMPARE(Field(QStringLiteral("Text9"))->text(), QStringLiteral("2"));
    QCOMPARE(Selector()->Max(), 50);
    QCOMPARE(wod::Telemetry().FrameCounter, 51);
    QVERIFY(boxTexts_.isEmpty());
}

void TestForm1::droppedFileOpens() {
    const QString path = Write(QStringLiteral("dropped.wod"), CountingWod(3, 2));
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(path)});
    const QPoint centre = form_->rect().center();
    QDragEnterEvent enter(centre, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form_.get(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(centre), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form_.get(), &drop);
    QTRY_COMPARE(form_->OpenPath(), path);
    QTRY_VERIFY(!form_->Opening());
    QCOMPARE(dialogCalls_, 0);
    QCOMPARE(Field(QStringLiteral("Text4"))->text(), path);
    QCOMPARE(Selector()->Max(), 2);
}

void TestForm1::fileDroppedOnChartOrChannelListOpens_data() {
    QTest::addColumn<QString>("target");
    QTest::newRow("chart") << "MSChart1";
    QTest::newRow("channel list") << "Text3";
}

// A desktop's file manager offers the path as text as well as the file's address; neither the
// chart nor the editable channel list may take the drop for themselves.
void TestForm1::fileDroppedOnChartOrChannelListOpens() {
    QFETCH(QString, target);
    const QString path = Write(QStringLiteral("dropped.wod"), CountingWod(3, 2));
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(path)});
    mime.setText(path);
    QWidget* widget = Find(target);
    if (auto* area = qobject_cast<QAbstractScrollArea*>(widget)) widget = area->viewport();
    const QPoint centre = widget->rect().center();
    QDragEnterEvent enter(centre, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &enter);
    QVERIFY(enter.isAccepted());
    QDragMoveEvent move(centre, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
    QDropEvent drop(QPointF(centre), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &drop);
    QTRY_COMPARE(form_->OpenPath(), path);
    QTRY_VERIFY(!form_->Opening());
    QCOMPARE(Field(QStringLiteral("Text3"))->text(), QStringLiteral("01 02 03 "));
    QCOMPARE(Selector()->Max(), 2);
}

void TestForm1::infoWindowShownOnce() {
    Find<QAction>(QStringLiteral("MnuInfo"))->trigger();
    viewer::Info* info = form_->InfoWindow();
    QVERIFY(info != nullptr);
    QVERIFY(info->isVisible());
    QVERIFY(info->isWindow());
    // Bringing a shown window forward is something the offscreen platform cannot do.
    QTest::ignoreMessage(QtWarningMsg, "This plugin does not support raise()");
    Find<QAction>(QStringLiteral("MnuInfo"))->trigger();
    QCOMPARE(form_->InfoWindow(), info);
    QCOMPARE(form_->findChildren<viewer::Info*>().size(), 1);

    QCOMPARE(info->objectName(), QStringLiteral("Info"));
    QCOMPARE(info->windowTitle(), QStringLiteral("Info"));
    QCOMPARE(info->size(), QSize(431, 204));
    QCOMPARE(info->palette().color(QPalette::Window), QColor(224, 224, 224));
    auto* label2 = info->findChild<QLabel*>(QStringLiteral("Label2"));
    QVERIFY(label2 != nullptr);
    QCOMPARE(label2->text(), QStringLiteral("Version 0.4.1    (December 4, 2009)"));
    QCOMPARE(label2->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
}

// Exit ends the process at once. The test runs itself again as a child that chooses Exit while
// the export of a long file is still being written, and reads what the child left behind.
void TestForm1::exitEndsTheProgramDuringAnExport() {
    const QByteArray childDir = qgetenv("VEXAL_EXIT_CHILD_DIR");
    if (!childDir.isEmpty()) {
        const QDir dir(QString::fromLocal8Bit(childDir));
        viewer_test::WriteBytes(dir.filePath(QStringLiteral("TaviCoef.csv")),
                                CountingCalibration(129));
        wod::SetCalibrationFilePath(dir.filePath(QStringLiteral("TaviCoef.csv")));
        const QString path = dir.filePath(QStringLiteral("long.wod"));
        viewer_test::WriteBytes(path, CountingWod(129, 5999).Bytes());
        std::function<void()> watch = [&] {
            if (wodtest::ExportInProgress(dir.path())) {
                std::printf("export pending\n");
                Find<QAction>(QStringLiteral("MenuFileExit"))->trigger();
            }
            QMetaObject::invokeMethod(this, watch, Qt::QueuedConnection);
        };
        QMetaObject::invokeMethod(this, watch, Qt::QueuedConnection);
        form_->OpenFile(path);
        QFAIL("the open command ended without an Exit during its export");
    }

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VEXAL_EXIT_CHILD_DIR"), dir_->path());
    child.setProcessEnvironment(environment);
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
    QStringList left = QDir(dir_->path()).entryList(QDir::Files | QDir::Hidden);
    left.sort();
    QCOMPARE(left, (QStringList{QStringLiteral("TaviCoef.csv"), QStringLiteral("long.wod")}));
}

void TestForm1::failedOpenShowsNothingOfTheEarlierFile_data() {
    QTest::addColumn<QByteArray>("bytes");  // empty: no file at all
    QTest::addColumn<int>("number");
    WodFile overflow = CountingWod(2, 3);
    overflow.start = 0x80000000u;
    QTest::newRow("3-byte file") << QByteArray("\x01\x02\x03", 3) << 9;
    QTest::newRow("start time overflows") << overflow.Bytes() << 6;
    QTest::newRow("missing file") << QByteArray() << 53;
}

// A decode that fails before its export leaves no frame of the earlier file beside the new
// file's path; the next good file is shown as usual.
void TestForm1::failedOpenShowsNothingOfTheEarlierFile() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, number);
    Open(Write(QStringLiteral("first.wod"), CountingWod(3, 99)));
    QCOMPARE(Field(QStringLiteral("Text2"))->text(), QStringLiteral("#1 / 99"));
    const QString path = dir_->filePath(QStringLiteral("bad.wod"));
    if (!bytes.isEmpty()) QVERIFY(viewer_test::WriteBytes(path, bytes));
    Open(path);

    QCOMPARE(boxTexts_.size(), 1);
    QVERIFY(boxTexts_[0].contains(QStringLiteral("Error # %1").arg(number)));
    QCOMPARE(Field(QStringLiteral("Text4"))->text(), path);
    QCOMPARE(form_->Chart().RowCount(), 0);
    QCOMPARE(Find<QGroupBox>(QStringLiteral("Frame1"))->title(), QString());
    QCOMPARE(Field(QStringLiteral("Text5"))->text(), QString());
    for (int row = 1; row <= 30; ++row) QCOMPARE(Value(row)->text(), QString());
    QCOMPARE(Field(QStringLiteral("Text2"))->text(), QString());
    QVERIFY(!Selector()->isEnabled());
    QVERIFY(Field(QStringLiteral("Text4"))->toolTip().startsWith(QStringLiteral("Not exported")));

    Open(Write(QStringLiteral("good.wod"), CountingWod(2, 4)));
    QCOMPARE(boxTexts_.size(), 1);
    QVERIFY(Selector()->isEnabled());
    QCOMPARE(Field(QStringLiteral("Text2"))->text(), QStringLiteral("#1 / 4"));
    QCOMPARE(form_->Chart().RowCount(), 4);
}

void TestForm1::calibrationFailureKeepsTheEarlierExport_data() {
    QTest::addColumn<QString>("calibration");
    QTest::addColumn<bool>("onlyTheFirstLoadFails");
    QTest::newRow("missing") << "missing.csv" << false;
    QTest::newRow("a link to /dev/zero") << "zero.csv" << false;
    QTest::newRow("missing at the open, there for the decode") << "late.csv" << true;
}

// When either calibration load of an open fails, the file is decoded and shown, but its export
// (with names and values the calibration did not give) does not replace the earlier one.
void TestForm1::calibrationFailureKeepsTheEarlierExport() {
    QFETCH(QString, calibration);
    QFETCH(bool, onlyTheFirstLoadFails);
    const QString path = Write(QStringLiteral("orbit.wod"), CountingWod(3, 5));
    Open(path);
    const QString exportPath = dir_->filePath(QStringLiteral("orbit.csv"));
    const QByteArray earlier = wodtest::ReadFile(exportPath);
    QVERIFY(earlier.startsWith("Time,Name1,Name2,Name3,"));

    QVERIFY(QFile::link(QStringLiteral("/dev/zero"), dir_->filePath(QStringLiteral("zero.csv"))));
    const QString calibrationPath = dir_->filePath(calibration);
    wod::SetCalibrationFilePath(calibrationPath);
    if (onlyTheFirstLoadFails) {
        // The first error box is that of the open's own load; the decode's load then finds it.
        form_->SetMessageBox([&](const QString& title, const QString& text) {
            boxTitles_ << title;
            boxTexts_ << text;
            viewer_test::WriteBytes(calibrationPath, CountingCalibration(60));
        });
    }
    Open(path);

    QCOMPARE(boxTexts_.size(), onlyTheFirstLoadFails ? 1 : 2);
    QCOMPARE(wodtest::ReadFile(exportPath), earlier);
    QCOMPARE(Field(QStringLiteral("Text4"))->toolTip(),
             QStringLiteral("Not exported: the calibration could not be read"));
    // Decoded and shown as the open always does.
    QVERIFY(Selector()->isEnabled());
    QCOMPARE(Field(QStringLiteral("Text2"))->text(), QStringLiteral("#1 / 5"));
    QCOMPARE(form_->Chart().RowCount(), 5);
}

void TestForm1::fileShownWhenOnlyTheExportFails_data() {
    QTest::addColumn<bool>("readOnlyFolder");
    QTest::newRow("a folder where the export goes") << false;
    QTest::newRow("read-only folder") << true;
}

// A file that decodes but cannot be exported is still shown, after the export's error box.
void TestForm1::fileShownWhenOnlyTheExportFails() {
    QFETCH(bool, readOnlyFolder);
    QString expected = QStringLiteral("Not exported: Path/File access error (Error # 75)");
    const QString path = Write(QStringLiteral("orbit.wod"), CountingWod(3, 5));
    const QString exportPath = dir_->filePath(QStringLiteral("orbit.csv"));
    if (readOnlyFolder) {
        // Permissions do not stop root; a read-only mount does.
        if (::geteuid() == 0) QSKIP("permissions do not stop root");
        QVERIFY(QFile::setPermissions(dir_->path(), QFile::ReadOwner | QFile::ExeOwner));
        expected = QStringLiteral("Not exported: Permission denied (Error # 70)");
    } else {
        QVERIFY(QDir().mkdir(exportPath));
    }
    Open(path);
    if (readOnlyFolder) {
        QVERIFY(QFile::setPermissions(dir_->path(),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

    QCOMPARE(boxTexts_.size(), 1);
    QVERIFY2(boxTexts_[0].startsWith(QStringLiteral("The following error with ") + path),
             qPrintable(boxTexts_[0]));
    QCOMPARE(Field(QStringLiteral("Text4"))->toolTip(), expected);
    QVERIFY(Selector()->isEnabled());
    QCOMPARE(Field(QStringLiteral("Text2"))->text(), QStringLiteral("#1 / 5"));
    QCOMPARE(Value(1)->text(), QStringLiteral("101.00"));
    QCOMPARE(form_->Chart().RowCount(), 5);
    QCOMPARE(Find<QGroupBox>(QStringLiteral("Frame1"))->title(),
             QStringLiteral("Ch: ID1 = Name1  [ U1 ]"));
    QCOMPARE(form_->cursor().shape(), Qt::ArrowCursor);
}

void TestForm1::pathFieldTellsWhereTheExportWent() {
    const QString path = Write(QStringLiteral("orbit.wod"), CountingWod(3, 50));
    Open(path);
    const QString exportPath = dir_->filePath(QStringLiteral("orbit.csv"));
    const qint64 size = QFileInfo(exportPath).size();
    QVERIFY(size > 1000);
    QCOMPARE(Field(QStringLiteral("Text4"))->toolTip(),
             QStringLiteral("Exported to %1 (%2 bytes)").arg(exportPath, QLocale().toString(size)));
}

// A name that is not valid UTF-8 still opens by drop, and its export keeps its bytes.
void TestForm1::droppedFileOfAnyBytesOpens() {
    const QByteArray folder = QFile::encodeName(dir_->path()) + '/';
    const QByteArray bytes = CountingWod(3, 2).Bytes();
    const int fd = ::open((folder + "lat\xe9\xff.wod").constData(), O_WRONLY | O_CREAT, 0644);
    QVERIFY(fd >= 0);
    QCOMPARE(::write(fd, bytes.constData(), std::size_t(bytes.size())), ssize_t(bytes.size()));
    ::close(fd);
    QMimeData mime;
    mime.setUrls({QUrl::fromEncoded("file://" + folder.toPercentEncoding("/") + "lat%E9%FF.wod")});
    const QPoint centre = form_->rect().center();
    QDragEnterEvent enter(centre, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form_.get(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(centre), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form_.get(), &drop);
    QTRY_VERIFY(!form_->OpenPath().isEmpty());
    QTRY_VERIFY(!form_->Opening());

    QVERIFY2(boxTexts_.isEmpty(), qPrintable(boxTexts_.join(QStringLiteral(" | "))));
    QCOMPARE(wod::PathBytes(form_->OpenPath()), folder + "lat\xe9\xff.wod");
    QCOMPARE(Selector()->Max(), 2);
    struct stat info {};
    QCOMPARE(::stat((folder + "lat\xe9\xff.csv").constData(), &info), 0);
}

QTEST_MAIN(TestForm1)
#include "test_form1.moc"
