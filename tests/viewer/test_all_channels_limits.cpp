// The All Channels window and the limits file: the Limits column, its colours and copy, "Out of
// limits only", the File tab's excursions, and a bad limits file said inside the window.

#include "viewer/all_channels/all_channels_window.h"

#include "tests/viewer/form1_harness.h"
#include "tests/viewer/viewer_fixtures.h"
#include "viewer/all_channels/channel_table_model.h"
#include "viewer/all_channels/file_report_view.h"
#include "viewer/main_window/form1.h"
#include "viewer/toolkit/scroll_bar.h"

#include <QAction>
#include <QApplication>
#include <QBrush>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

using viewer::ChannelTableModel;
using viewer_test::CountingWod;

namespace {

// Value = C: channel j of frame k is 100 k + j. Channel 1 is warning at frame 1 (101 < 150) and
// at frame 4 (401 > 350), critical at frame 5 (501 > 450): two excursions. Channel 2 stays
// within its limits; channel 3 has none; channel 4 has limits but no calibration.
constexpr char kLimits[] = "# test\n1,,150,350,450\n2;0;50;600;700\n4,,,1,2\n";

}  // namespace

// Each test writes a limits file, or leaves it out, before it opens a file of four channels and
// five frames, then reads the result from the window's table, its File tab or its error label. The
// limits are read when a file is opened, so WriteLimits has to run before OpenFile, and a changed
// limits file counts only from the next open.
class TestAllChannelsLimits : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void limitsColumn_data();
    void limitsColumn();
    void copiesTheLimitsColumn();
    void outOfLimitsOnly();
    void fileTabListsTheExcursions();
    void badLimitsFileIsSaidInTheWindow();
    void noLimitsFileNoLevels();

private:
    void WriteLimits(const QByteArray& text) {
        // mkpath also succeeds when the folder is already there, so a test can write the limits
        // file a second time.
        QVERIFY(QDir(h_.Dir->path()).mkpath(QStringLiteral("Vexal")));
        QVERIFY(viewer_test::WriteBytes(LimitsPath(), text));
    }
    QString LimitsPath() const { return h_.Dir->filePath(QStringLiteral("Vexal/WodLimits.csv")); }
    // Opens the file and its All Channels window. The calibration is put in place before the open
    // and covers three channels, which leaves channel 4 with limits but no calibrated value to
    // hold against them.
    void OpenFile() {
        viewer_test::WodFile file = CountingWod(4, 5);
        h_.UseCalibration(viewer_test::CountingCalibration(3));
        h_.Open(h_.Write(QStringLiteral("orbit.wod"), file));
        h_.Find<QAction>(QStringLiteral("MnuAllChannels"))->trigger();
        window_ = h_.Form->AllChannels();
        QVERIFY(window_ != nullptr);
        QVERIFY(QTest::qWaitForWindowExposed(window_));
    }
    QAbstractItemModel* Rows() { return window_->Table()->model(); }
    // The row is a row as shown, after sorting and filtering. Use RowOf to reach a given channel.
    QModelIndex LimitsCell(int row) { return Rows()->index(row, ChannelTableModel::kLimits); }
    int RowOf(int position) {
        for (int row = 0; row < Rows()->rowCount(); ++row)
            if (Rows()->index(row, ChannelTableModel::kPosition).data().toInt() == position)
                return row;
        return -1;
    }

    viewer_test::Form1Harness<> h_;
    viewer::AllChannelsWindow* window_ = nullptr;
};

void TestAllChannelsLimits::init() {
    h_.Start();
    // This is where LimitsPath gets its effect: the viewer looks for its limits file under the
    // configuration home, which is now the harness's directory.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(h_.Dir->path()));
    window_ = nullptr;
}

void TestAllChannelsLimits::cleanup() {
    h_.Stop();
    // Removes the variable again, so that it does not go on naming a directory of a test that is
    // over.
    qunsetenv("XDG_CONFIG_HOME");
}

// Each row gives a frame, the Limits cells of channels 1 to 4 and the background of channel 1,
// where an empty colour means none. The number after the dot counts the channel's excursions in
// the whole file, so it stays 2 even at frame 2, where the value 201 is within limits. Channel 2
// has no excursion and shows a plain "ok".
void TestAllChannelsLimits::limitsColumn_data() {
    QTest::addColumn<int>("frame");
    QTest::addColumn<QStringList>("cells");
    QTest::addColumn<QString>("colour");
    const QString dot = QString::fromUtf8(" \u00B7 ");
    QTest::newRow("frame 1: warning low")
        << 1 << QStringList{"warning" + dot + "2", "ok", "", ""} << "#ffbf40";
    QTest::newRow("frame 2: within") << 2 << QStringList{"ok" + dot + "2", "ok", "", ""} << "";
    QTest::newRow("frame 4: warning high")
        << 4 << QStringList{"warning" + dot + "2", "ok", "", ""} << "#ffbf40";
    QTest::newRow("frame 5: critical")
        << 5 << QStringList{"critical" + dot + "2", "ok", "", ""} << "#f06050";
}

void TestAllChannelsLimits::limitsColumn() {
    QFETCH(int, frame);
    QFETCH(QStringList, cells);
    QFETCH(QString, colour);
    WriteLimits(kLimits);
    OpenFile();
    QCOMPARE(Rows()->headerData(ChannelTableModel::kLimits, Qt::Horizontal).toString(),
             QStringLiteral("Limits"));
    // The column must stay the last one; the copy test relies on it when it looks for the limits
    // at the end of each line.
    QCOMPARE(ChannelTableModel::kLimits, Rows()->columnCount() - 1);
    // The levels belong to the frame selected in the main window, so the frame is set before any
    // cell is read.
    h_.Find<viewer::ScrollBar>(QStringLiteral("HScroll1"))->SetPosition(frame);
    QStringList shown;
    for (int position = 1; position <= 4; ++position)
        shown << LimitsCell(RowOf(position)).data().toString();
    QCOMPARE(shown, cells);
    const QVariant background = LimitsCell(RowOf(1)).data(Qt::BackgroundRole);
    // An invalid background becomes an empty string, which lets the frame without a colour share
    // this comparison with the coloured ones.
    QCOMPARE(background.isValid() ? background.value<QBrush>().color().name() : QString(), colour);
    // Channel 2 runs from 102 to 502, between its warning bounds of 50 and 600, so it has no
    // colour at any of the tested frames.
    QVERIFY(!LimitsCell(RowOf(2)).data(Qt::BackgroundRole).isValid());
    // The line "1,,150,350,450" leaves the critical low bound empty, and the tooltip says "not
    // set" for it instead of showing a zero.
    QVERIFY(LimitsCell(RowOf(1))
                .data(Qt::ToolTipRole)
                .toString()
                .startsWith(QStringLiteral(
                    "Critical below not set or above 450.000; warning below 150.000 or above "
                    "350.000")));
    QVERIFY(h_.BoxTitles.isEmpty());
    QVERIFY(window_->LimitsError()->isHidden());
}

void TestAllChannelsLimits::copiesTheLimitsColumn() {
    WriteLimits(kLimits);
    OpenFile();
    h_.Find<viewer::ScrollBar>(QStringLiteral("HScroll1"))->SetPosition(5);
    window_->Table()->selectRow(RowOf(1));
    QVERIFY(QTest::qWaitForWindowActive(window_));
    window_->Table()->setFocus();
    QApplication::clipboard()->clear();
    QTest::keyClick(window_->Table(), Qt::Key_C, Qt::ControlModifier);
    const QStringList lines = QApplication::clipboard()->text().split(u'\n');
    // The header, the one selected row and the empty string after the final newline.
    QCOMPARE(lines.size(), 3);
    QVERIFY(lines[0].endsWith(QStringLiteral("\tMean\tLimits")));
    QVERIFY2(lines[1].endsWith(QString::fromUtf8("\tcritical \u00B7 2")), qPrintable(lines[1]));
}

void TestAllChannelsLimits::outOfLimitsOnly() {
    WriteLimits(kLimits);
    OpenFile();
    QCheckBox* only = window_->findChild<QCheckBox*>(QStringLiteral("LimitsOnly"));
    QVERIFY(only != nullptr);
    // The object name and the accessor must lead to the same check box.
    QCOMPARE(only, window_->LimitsOnly());
    QCOMPARE(only->text(), QStringLiteral("Out of limits only"));
    // Beside the filter.
    QCOMPARE(only->parentWidget(), window_->Filter()->parentWidget());
    QCOMPARE(Rows()->rowCount(), 4);
    QTest::mouseClick(only, Qt::LeftButton, {}, only->rect().center());
    QVERIFY(only->isChecked());
    // Of the four channels only channel 1 leaves its limits. Channels 3 and 4 have no level at
    // all, and that does not count as out of limits.
    QCOMPARE(Rows()->rowCount(), 1);
    QCOMPARE(Rows()->index(0, ChannelTableModel::kPosition).data().toInt(), 1);
    // With the text filter too: both must hold.
    window_->Filter()->setText(QStringLiteral("Name2"));
    // Channel 2 passes the text filter but is within its limits, while channel 1 is out of limits
    // but has another name, so nothing is left.
    QCOMPARE(Rows()->rowCount(), 0);
    window_->Filter()->clear();
    QTest::mouseClick(only, Qt::LeftButton, {}, only->rect().center());
    QCOMPARE(Rows()->rowCount(), 4);
}

void TestAllChannelsLimits::fileTabListsTheExcursions() {
    WriteLimits(kLimits);
    OpenFile();
    // Listed once the tab is shown, as a click on it does.
    QVERIFY(!window_->Report().ShownText().contains(QStringLiteral("Excursion")));
    QTabBar* bar = window_->Tabs()->tabBar();
    // The second tab is the File tab. The click makes it current, and that is what brings the
    // excursions into the report.
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
    QCOMPARE(window_->Tabs()->currentIndex(), 1);
    const QString shown = window_->Report().ShownText();
    const QString first = QStringLiteral(
        "Excursion: channel 1 Name1: warning from 12/4/2009 1:10:55 PM to 12/4/2009 1:10:55 PM, "
        "1 frames, extreme 101.000 at 12/4/2009 1:10:55 PM, bound 150.000\n");
    // Frames 4 and 5 are next to each other and form one excursion, though 401 is only a warning
    // and 501 is critical. It takes the worse level, together with that level's extreme and bound.
    // Frame 1 stands apart, since frames 2 and 3 are within limits.
    const QString second = QStringLiteral(
        "Excursion: channel 1 Name1: critical from 12/4/2009 1:11:25 PM to 12/4/2009 1:11:35 PM, "
        "2 frames, extreme 501.000 at 12/4/2009 1:11:35 PM, bound 450.000\n");
    // The excursions close the report in order of time, with nothing after them.
    QVERIFY2(shown.endsWith(first + second), qPrintable(shown));
    QApplication::clipboard()->clear();
    auto* copy = window_->findChild<QPushButton*>(QStringLiteral("CopyReport"));
    QVERIFY(copy != nullptr);
    QTest::mouseClick(copy, Qt::LeftButton);
    // The button copies the report exactly as shown, excursions included.
    QCOMPARE(QApplication::clipboard()->text(), shown);
}

void TestAllChannelsLimits::badLimitsFileIsSaidInTheWindow() {
    // The first line is good and the second has a word where the warning low bound belongs. One
    // bad line is enough to turn down the whole file.
    WriteLimits("1,,150,350,450\n2,0,x,600,700\n");
    OpenFile();
    // No box in the open command: the window says it, and uses none of the file.
    QVERIFY(h_.BoxTitles.isEmpty());
    QVERIFY(window_->LimitsError()->isVisible());
    // The message gives the path, the line counted from 1, the field and the text that could not
    // be read.
    QCOMPARE(window_->LimitsError()->text(),
             "Limits not used: " + LimitsPath() + ": line 2: warning low 'x' is not a number");
    for (int row = 0; row < Rows()->rowCount(); ++row)
        QCOMPARE(LimitsCell(row).data().toString(), QString());
    QVERIFY(!window_->Report().ShownText().contains(QStringLiteral("Excursion")));
    // Mended, the next open uses it.
    WriteLimits(kLimits);
    // Opens the same file again while the window stays up; the window drops its message and fills
    // in the levels without being opened anew.
    h_.Open(h_.Dir->filePath(QStringLiteral("orbit.wod")));
    QVERIFY(window_->LimitsError()->isHidden());
    QCOMPARE(LimitsCell(RowOf(2)).data().toString(), QStringLiteral("ok"));
}

void TestAllChannelsLimits::noLimitsFileNoLevels() {
    OpenFile();
    // A limits file that does not exist is no error, unlike one that cannot be read as limits.
    QVERIFY(window_->LimitsError()->isHidden());
    for (int row = 0; row < Rows()->rowCount(); ++row)
        QCOMPARE(LimitsCell(row).data().toString(), QString());
    QTest::mouseClick(window_->LimitsOnly(), Qt::LeftButton, {},
                      window_->LimitsOnly()->rect().center());
    // Without limits no channel has a level, so none is out of limits and the check box empties
    // the table.
    QCOMPARE(Rows()->rowCount(), 0);
}

QTEST_MAIN(TestAllChannelsLimits)
#include "test_all_channels_limits.moc"
