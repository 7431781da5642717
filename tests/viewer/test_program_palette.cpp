// A dark desktop palette must not make the program unreadable: its backgrounds are light as
// drawn, so its text stays dark on them.

#include "ftp/window/form2.h"
#include "viewer/main_window/form1.h"
#include "viewer/main_window/info_window.h"
#include "viewer/toolkit/program_palette.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include <algorithm>
#include <cmath>

namespace {

// The contrast ratio of two colours as the accessibility guidelines define it: 1 (none) to 21.
double Contrast(const QColor& a, const QColor& b) {
    // Relative luminance, from 0 for black to 1 for white. Each channel is first turned from its
    // stored sRGB value into linear light; green weighs most and blue least.
    const auto luminance = [](const QColor& c) {
        const auto channel = [](double v) {
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) +
               0.0722 * channel(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    // The lighter colour goes on top, so the order of the arguments does not matter. The 0.05
    // keeps the divisor above zero: black and white give 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// What a dark desktop hands the program.
QPalette DarkDesktopPalette() {
    // Qt derives a full palette from this one button colour; the roles that matter to the tests
    // are then set outright.
    QPalette dark(QColor(40, 40, 40));
    for (const QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::ToolTipText}) {
        // Without a group given, setColor sets the role for the active, inactive and disabled
        // groups alike, so disabled text starts out light too.
        dark.setColor(role, QColor(235, 235, 235));
    }
    dark.setColor(QPalette::Base, QColor(25, 25, 25));
    dark.setColor(QPalette::Button, QColor(50, 50, 50));
    return dark;
}

// Readable text: the guidelines' ratio for normal text.
constexpr double kReadable = 4.5;

}  // namespace

// Puts a dark desktop palette in place before each test, lets the program apply its own, and then
// measures the contrast of the colours that the real windows end up with. The main window is
// checked by a label, some value fields and its menus, the information and FTP windows by all
// their labels or fields. It compares palette colours, not drawn pixels.
class TestProgramPalette : public QObject {
    Q_OBJECT

private slots:
    void init() {
        // The order matters: the program's palette must replace the dark one, as it would at
        // startup on such a desktop. Windows are built only after both calls, so they take the
        // result.
        QApplication::setPalette(DarkDesktopPalette());
        viewer::UseProgramPalette();
    }

    void labelValueAndMenuReadOnADarkDesktop() {
        viewer::Form1 form;
        form.show();
        QLabel* label = nullptr;
        // The label is found by its text. If none carries it, the pointer stays null and the check
        // below stops the test.
        for (QLabel* candidate : form.findChildren<QLabel*>()) {
            if (candidate->text() == QStringLiteral("Start Time")) label = candidate;
        }
        QVERIFY(label != nullptr);
        // A label draws no background of its own: the window's light grey is behind it.
        const QColor behind = form.palette().color(QPalette::Window);
        QCOMPARE(behind, QColor(224, 224, 224));
        // Light desktop text left in place would fail clearly: 235 grey on 224 grey has a ratio of
        // about 1.1, while black on it reaches about 15.9.
        QVERIFY2(Contrast(label->palette().color(QPalette::WindowText), behind) >= kReadable,
                 qPrintable(label->palette().color(QPalette::WindowText).name()));

        for (const QString& name : {QStringLiteral("Text1(1)"), QStringLiteral("Text6"),
                                    QStringLiteral("Text5"), QStringLiteral("Text3")}) {
            auto* field = form.findChild<QLineEdit*>(name);
            QVERIFY2(field != nullptr, qPrintable(name));
            // A field paints its own background, so its text is measured against its own Base and
            // not against the window's grey. The message gives both colours on failure.
            const QPalette p = field->palette();
            QVERIFY2(Contrast(p.color(QPalette::Text), p.color(QPalette::Base)) >= kReadable,
                     qPrintable(name + ": " + p.color(QPalette::Text).name() + " on " +
                                p.color(QPalette::Base).name()));
        }

        auto* menu = form.findChild<QMenu*>(QStringLiteral("MnuFile"));
        QVERIFY(menu != nullptr);
        // popup returns at once, unlike exec, so the test can go on to read the palette of the
        // menu while it is open.
        menu->popup(QPoint(0, 0));
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Disabled}) {
            const QPalette p = menu->palette();
            // "Open FTP" is disabled: still legible, though fainter.
            const double needed = group == QPalette::Active ? kReadable : 3.0;
            // Both text roles are held against the menu's Window colour, so the entries stay
            // legible whichever of the two they are drawn with.
            QVERIFY(Contrast(p.color(group, QPalette::WindowText),
                             p.color(group, QPalette::Window)) >= needed);
            QVERIFY(Contrast(p.color(group, QPalette::Text), p.color(group, QPalette::Window)) >=
                    needed);
        }
        menu->hide();
        const QPalette bar = form.menuBar()->palette();
        // The bar is checked as a button and as a window, since each pair of roles could keep a
        // dark colour on its own.
        QVERIFY(Contrast(bar.color(QPalette::ButtonText), bar.color(QPalette::Button)) >=
                kReadable);
        QVERIFY(Contrast(bar.color(QPalette::WindowText), bar.color(QPalette::Window)) >=
                kReadable);
    }

    // The program's other windows take the same palette.
    void otherWindowsReadOnADarkDesktop() {
        viewer::Form1 form;
        form.ShowInfo();
        viewer::Info* info = form.InfoWindow();
        QVERIFY(info != nullptr);
        // As in the main window, each label's text is measured against the Window colour of the
        // window that holds it.
        for (QLabel* label : info->findChildren<QLabel*>()) {
            QVERIFY(Contrast(label->palette().color(QPalette::WindowText),
                             info->palette().color(QPalette::Window)) >= kReadable);
        }
        // The FTP window is never shown: its palettes can be read as soon as it is built. Its
        // fields use their own Base, its labels the window's background.
        ftp::Form2 ftpWindow;
        for (QLineEdit* field : ftpWindow.findChildren<QLineEdit*>()) {
            const QPalette p = field->palette();
            QVERIFY2(Contrast(p.color(QPalette::Text), p.color(QPalette::Base)) >= kReadable,
                     qPrintable(field->objectName()));
        }
        for (QLabel* label : ftpWindow.findChildren<QLabel*>()) {
            QVERIFY2(Contrast(label->palette().color(QPalette::WindowText),
                              ftpWindow.palette().color(QPalette::Window)) >= kReadable,
                     qPrintable(label->objectName()));
        }
    }
};

QTEST_MAIN(TestProgramPalette)
#include "test_program_palette.moc"
