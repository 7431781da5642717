// What a desktop user expects of the main window beside its own layout: shortcuts, the path
// field's hint, where the file dialog starts, and a tooltip for a channel list too wide to read.

#include "tests/viewer/form1_harness.h"
#include "tests/viewer/viewer_fixtures.h"
#include "tests/wait_until.h"
#include "viewer/all_channels/all_channels_window.h"
#include "viewer/main_window/channel_list_tip.h"
#include "viewer/main_window/form1.h"
#include "viewer/main_window/info_window.h"
#include "viewer/toolkit/common_dialog.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <cstdio>

using viewer_test::CountingWod;

// Drives the main window through the harness with real key presses, mouse clicks and file opens,
// then reads back captions, focus, hints and tooltips. Qt Test runs the slots in the order
// declared, and a slot ending in _data supplies the rows for the test of the same name. The tests
// share one harness member, which is started and stopped around them. Two of them also change the
// current folder of the process, and one runs this same program again as a child process.
class TestConventions : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls init and cleanup around each data row as well as each test function, so a row
    // can count dialogs or expect unopened windows without seeing what the row before it did.
    void init() { h_.Start(); }
    void cleanup() { h_.Stop(); }

    void menuEntriesKeepTheirCaptionsAndGainShortcuts_data();
    void menuEntriesKeepTheirCaptionsAndGainShortcuts();
    void shortcutKeys_data();
    void shortcutKeys();
    void ctrlQEndsTheProgram();
    void tabSkipsReadOnlyFields();
    void pathFieldHint();
    void dialogStartFolder_data();
    void dialogStartFolder();
    void dialogOpensInTheLastFilesFolder();
    void channelListTooltip_data();
    void channelListTooltip();

private:
    viewer_test::Form1Harness<> h_;
};

// The captions are compared as exact text, so a mnemonic ampersand added to one of them would fail
// its row.
void TestConventions::menuEntriesKeepTheirCaptionsAndGainShortcuts_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("keys");
    QTest::newRow("open") << "MenuFileOpen"
                          << "Open File"
                          << "Ctrl+O";
    QTest::newRow("exit") << "MenuFileExit"
                          << "Exit"
                          << "Ctrl+Q";
    QTest::newRow("info") << "MnuInfo"
                          << "Info"
                          << "F1";
    QTest::newRow("all channels") << "MnuAllChannels"
                                  << "All Channels"
                                  << "Ctrl+L";
}

void TestConventions::menuEntriesKeepTheirCaptionsAndGainShortcuts() {
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(QString, keys);
    auto* action = h_.Find<QAction>(name);
    QCOMPARE(action->text(), caption);
    QCOMPARE(action->shortcut(), QKeySequence(keys));
}

// The key and modifiers travel as plain ints and are cast back to Qt's enums in the test. The
// effect names the one outcome a key may have; the other two are checked to be absent.
void TestConventions::shortcutKeys_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("effect");
    QTest::newRow("Ctrl+O opens") << int(Qt::Key_O) << int(Qt::ControlModifier) << "dialog";
    QTest::newRow("F1 shows Info") << int(Qt::Key_F1) << int(Qt::NoModifier) << "info";
    QTest::newRow("Ctrl+L shows All Channels")
        << int(Qt::Key_L) << int(Qt::ControlModifier) << "channels";
}

void TestConventions::shortcutKeys() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, effect);
    // Qt matches a window's shortcuts only while that window is active, so the key press has to
    // wait for activation.
    QVERIFY(QTest::qWaitForWindowActive(h_.Form.get()));
    QTest::keyClick(h_.Form.get(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    // The open command starts once the key's handling has returned.
    WAIT_COMPARE(h_.DialogCalls, effect == "dialog" ? 1 : 0);
    // The pointer is tested first because the window may not exist yet; one that was never created
    // counts as not shown.
    QCOMPARE(h_.Form->InfoWindow() != nullptr && h_.Form->InfoWindow()->isVisible(),
             effect == "info");
    QCOMPARE(h_.Form->AllChannels() != nullptr && h_.Form->AllChannels()->isVisible(),
             effect == "channels");
}

// Ctrl+Q ends the whole process, so it is pressed in a child running just this function. The
// environment variable tells the two apart: with it set, the function presses the key; without it,
// the function starts the child and judges how it ended.
void TestConventions::ctrlQEndsTheProgram() {
    if (qEnvironmentVariableIsSet("VEXAL_CTRL_Q_CHILD")) {
        QVERIFY(QTest::qWaitForWindowActive(h_.Form.get()));
        QTest::keyClick(h_.Form.get(), Qt::Key_Q, Qt::ControlModifier);
        // Reached only if the key press returned. The child would then still finish with exit code
        // 0, so this text is what tells the parent that the shortcut did nothing. The flush makes
        // sure it gets into the pipe.
        std::printf("still running\n");
        std::fflush(stdout);
        return;
    }
    QProcess child;
    // The child's environment replaces the inherited one entirely, so it starts as a copy of this
    // process's and keeps settings such as the platform plugin.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VEXAL_CTRL_Q_CHILD"), QStringLiteral("1"));
    // The child ends at once, its temporary folder still there: it makes it in this test's.
    environment.insert(QStringLiteral("TMPDIR"), h_.Dir->path());
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("ctrlQEndsTheProgram")});
    QVERIFY(child.waitForFinished(30000));
    // A crash, or a failed wait for the active window in the child, shows up here or in the exit
    // code rather than in the output.
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    QVERIFY2(!child.readAllStandardOutput().contains("still running"), "Ctrl+Q did not exit");
}

// Tab goes round what can be changed: the radio buttons of the file's channels, the channel
// list and the frame selector. A read-only field takes focus by a click only.
void TestConventions::tabSkipsReadOnlyFields() {
    h_.Open(h_.Write(QStringLiteral("orbit.wod"), CountingWod(3, 5)));
    QVERIFY(QTest::qWaitForWindowActive(h_.Form.get()));
    h_.Option(1)->setFocus(Qt::TabFocusReason);
    QList<QWidget*> round;
    // Tab is pressed until a widget comes up a second time, which closes the round. The limit of
    // 100 steps ends the walk if that never happens, and the size check below then fails.
    for (int step = 0; step < 100; ++step) {
        QWidget* focused = QApplication::focusWidget();
        QVERIFY(focused);
        if (round.contains(focused)) break;
        round << focused;
        QTest::keyClick(focused, Qt::Key_Tab);
    }
    QStringList names;
    for (const QWidget* widget : round) {
        names << widget->objectName();
        const auto* field = qobject_cast<const QLineEdit*>(widget);
        // Widgets that are not line edits pass; a line edit must be editable.
        QVERIFY2(field == nullptr || !field->isReadOnly(), qPrintable(widget->objectName()));
    }
    QVERIFY2(names.contains(QStringLiteral("Text3")), qPrintable(names.join(u' ')));
    QVERIFY2(names.contains(QStringLiteral("HScroll1")), qPrintable(names.join(u' ')));
    // The small upper bound catches extra widgets joining the round, and the message lists those
    // visited.
    QVERIFY2(names.size() < 10, qPrintable(names.join(u' ')));

    for (const QString& name :
         {QStringLiteral("Text1(1)"), QStringLiteral("Text6"), QStringLiteral("Text4")}) {
        QLineEdit* field = h_.Field(name);
        // Click focus leaves a field out of the Tab order, and the click that follows proves it
        // can still be focused, for example to select and copy its text.
        QCOMPARE(field->focusPolicy(), Qt::ClickFocus);
        QTest::mouseClick(field, Qt::LeftButton);
        QCOMPARE(QApplication::focusWidget(), field);
    }
}

// The order of the opens matters: the cancel and the unreadable file come while nothing is open,
// and the second cancel comes after a successful open. An empty path stands for a cancelled
// dialog.
void TestConventions::pathFieldHint() {
    QLineEdit* path = h_.Field(QStringLiteral("Text4"));
    const QString hint = QStringLiteral("Open a WOD file (Ctrl+O) or drop one here");
    QCOMPARE(path->placeholderText(), hint);
    QVERIFY(path->text().isEmpty());

    // A cancelled dialog opens nothing: the hint stays.
    h_.Open(QString());
    QCOMPARE(path->placeholderText(), hint);
    // A file that cannot be read opens nothing either.
    h_.Open(h_.Dir->filePath(QStringLiteral("missing.wod")));
    QCOMPARE(path->placeholderText(), hint);

    const QString file = h_.Write(QStringLiteral("orbit.wod"), CountingWod(2, 2));
    h_.Open(file);
    QCOMPARE(path->text(), file);
    QVERIFY(path->placeholderText().isEmpty());
    // The field emptied by a later cancel has no hint: a file is open.
    h_.Open(QString());
    QVERIFY(path->text().isEmpty());
    QVERIFY(path->placeholderText().isEmpty());
}

// Paths are relative to the test's temporary folder, and the expected value names one of the two
// subfolders the test creates there.
void TestConventions::dialogStartFolder_data() {
    QTest::addColumn<QString>("opened");
    QTest::addColumn<bool>("removeItsFolder");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no file opened yet: the current folder") << "" << false << "current";
    QTest::newRow("the last file's folder") << "sub/orbit.wod" << false << "sub";
    QTest::newRow("a file that could not be read: its folder still")
        << "sub/missing.wod" << false << "sub";
    QTest::newRow("that folder gone: the current folder") << "sub/orbit.wod" << true << "current";
}

void TestConventions::dialogStartFolder() {
    QFETCH(QString, opened);
    QFETCH(bool, removeItsFolder);
    QFETCH(QString, expected);
    QDir dir(h_.Dir->path());
    QVERIFY(dir.mkdir(QStringLiteral("sub")));
    QVERIFY(dir.mkdir(QStringLiteral("current")));
    QVERIFY(QDir::setCurrent(dir.filePath(QStringLiteral("current"))));
    if (!opened.isEmpty()) {
        const QString path = dir.filePath(opened);
        // A name containing "missing" is never written, so opening it fails although its folder
        // exists.
        if (!opened.contains(QStringLiteral("missing")))
            QVERIFY(viewer_test::WriteBytes(path, CountingWod(2, 2).Bytes()));
        h_.Open(path);
    }
    // The folder goes only after the open, so the program has already seen a path whose folder no
    // longer exists when the dialog is asked for.
    if (removeItsFolder) QVERIFY(QDir(dir.filePath(QStringLiteral("sub"))).removeRecursively());

    QString startFolder;
    QString initDir;
    // The chooser answers in place of the dialog: it records what the dialog was given and returns
    // an empty path, so nothing is opened.
    h_.Form->CommonDialog1().SetChooser([&](const viewer::CommonDialog& dialog) {
        startFolder = dialog.StartFolder();
        initDir = dialog.InitDir;
        return QString();
    });
    h_.Form->OpenWodFile();
    // The archive stays the initial folder the dialog is given; it cannot be browsed.
    QCOMPARE(initDir, QLatin1String(viewer::Form1::kWodArchive));
    // Canonical paths are compared because the temporary folder may be reached through a symbolic
    // link and so be spelled in two ways.
    QCOMPARE(QFileInfo(startFolder).canonicalFilePath(),
             QFileInfo(dir.filePath(expected)).canonicalFilePath());
    // The current folder belongs to the whole process and would otherwise stay inside this test's
    // temporary folder.
    QDir::setCurrent(QDir::tempPath());
}

// Unlike the test above, this one lets Qt's own file dialog appear and reads the folder it shows.
void TestConventions::dialogOpensInTheLastFilesFolder() {
    QDir dir(h_.Dir->path());
    QVERIFY(dir.mkdir(QStringLiteral("archive")));
    const QString first = dir.filePath(QStringLiteral("archive/first.wod"));
    QVERIFY(viewer_test::WriteBytes(first, CountingWod(2, 2).Bytes()));
    h_.Form->OpenFile(first);
    // With the current folder moved elsewhere, only the last file's path can lead the dialog to
    // "archive".
    QDir::setCurrent(QDir::tempPath());

    h_.Form->CommonDialog1().SetChooser(nullptr);
    QString shown;
    // Queued before the open command, because that call blocks in the dialog's event loop until
    // the dialog closes. The timer fires inside that loop, reads the folder and rejects the
    // dialog. If no file dialog is up, the folder stays empty and the comparison at the end fails.
    QTimer::singleShot(0, this, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) return;
        shown = dialog->directory().path();
        dialog->reject();
    });
    // Qt's dialog sets its size limits, which the offscreen platform cannot pass on.
    QTest::ignoreMessage(QtWarningMsg, "This plugin does not support propagateSizeHints()");
    h_.Form->OpenWodFile();
    QCOMPARE(QFileInfo(shown).canonicalFilePath(),
             QFileInfo(dir.filePath(QStringLiteral("archive"))).canonicalFilePath());
}

void TestConventions::channelListTooltip_data() {
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("lines");
    QTest::newRow("fits: no tooltip") << 3 << 0;
    // With 32 channels to a line, 129 channels fill four lines (4 * 32 = 128) and leave one for
    // the fifth.
    QTest::newRow("129 channels: the whole list") << 129 << 5;
}

void TestConventions::channelListTooltip() {
    QFETCH(int, channels);
    QFETCH(int, lines);
    h_.UseCalibration(viewer_test::CountingCalibration(129));
    h_.Open(h_.Write(QStringLiteral("orbit.wod"), CountingWod(channels, 1)));
    QLineEdit* list = h_.Field(QStringLiteral("Text3"));
    const QString tip = list->toolTip();
    if (lines == 0) {
        QVERIFY(tip.isEmpty());
        return;
    }
    // Tooltip lines are separated by newlines and numbers by single spaces, while the field is one
    // line ending in a space. That is why the full comparison below turns newlines into spaces and
    // appends one.
    const QStringList tipLines = tip.split(u'\n');
    QCOMPARE(tipLines.size(), lines);
    QCOMPARE(tipLines.first().split(u' ').size(), viewer::kChannelsPerTipLine);
    QCOMPARE(tipLines.first().left(9), QStringLiteral("01 02 03 "));
    // Channel numbers are two-digit hexadecimal: 129 = 8 * 16 + 1 is written 81, alone on the last
    // line.
    QCOMPARE(tipLines.last(), QStringLiteral("81"));
    // The same numbers as the field, nothing left out.
    QCOMPARE(QString(tip).replace(u'\n', u' ') + u' ', list->text());

    // A next file that fits has none.
    h_.Open(h_.Write(QStringLiteral("small.wod"), CountingWod(2, 1)));
    // The tooltip must be cleared on each open, or the long list of the previous file would remain
    // on the field.
    QVERIFY(list->toolTip().isEmpty());
}

// QTEST_MAIN creates the QApplication that widgets need. The moc output is included after it
// because the Q_OBJECT class is declared in a source file, not in a header.
QTEST_MAIN(TestConventions)
#include "test_conventions.moc"
