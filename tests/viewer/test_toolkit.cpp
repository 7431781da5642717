/*
 * Drives a scroll bar and a radio group directly from code and pins down when each one signals.
 * The scroll bar cases set bounds and positions, then compare the resulting position with the
 * number of Change signals a spy recorded. The two cases with a _data function run once per row of
 * their table, each run on a fresh bar. The radio group case is one sequence on a single group, so
 * its signal counts add up from step to step.
 */
#include "viewer/toolkit/radio_group.h"
#include "viewer/toolkit/scroll_bar.h"

#include <QSignalSpy>
#include <QTest>
#include <QWidget>

using viewer::RadioGroup;
using viewer::ScrollBar;

class TestToolkit : public QObject {
    Q_OBJECT

private slots:
    void scrollBarKeepsRangeBelowMinimum();
    void scrollBarRaisesChangeWhenNewMaximumMovesPosition_data();
    void scrollBarRaisesChangeWhenNewMaximumMovesPosition();
    void scrollBarUserStepsTowardMaximum_data();
    void scrollBarUserStepsTowardMaximum();
    void scrollBarSamePositionRaisesNothing();
    void radioGroupNamesAndEvents();
};

// With the minimum at 1 and the maximum at 0, both bounds must read back as set, though a plain
// QAbstractSlider adjusts one bound to fit the other. Positions are held between the two whichever
// is larger: -5 ends at 0, 7 at 1.
void TestToolkit::scrollBarKeepsRangeBelowMinimum() {
    ScrollBar bar;
    bar.SetMin(1);
    bar.SetMax(0);
    QCOMPARE(bar.Min(), 1);
    QCOMPARE(bar.Max(), 0);
    QCOMPARE(bar.Position(), 1);
    bar.SetPosition(0);
    QCOMPARE(bar.Position(), 0);
    bar.SetPosition(-5);
    QCOMPARE(bar.Position(), 0);
    bar.SetPosition(7);
    QCOMPARE(bar.Position(), 1);
}

void TestToolkit::scrollBarRaisesChangeWhenNewMaximumMovesPosition_data() {
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("newMax");
    QTest::addColumn<int>("expected");
    QTest::addColumn<int>("events");
    QTest::newRow("inside the new range") << 3 << 10 << 3 << 0;
    QTest::newRow("beyond the new maximum") << 8 << 5 << 5 << 1;
    // The allowed positions are now 0 and 1, so 4 moves to the nearer end, 1, and not to the new
    // maximum.
    QTest::newRow("maximum below minimum") << 4 << 0 << 1 << 1;
}

void TestToolkit::scrollBarRaisesChangeWhenNewMaximumMovesPosition() {
    QFETCH(int, position);
    QFETCH(int, newMax);
    QFETCH(int, expected);
    QFETCH(int, events);
    ScrollBar bar;
    bar.SetMin(1);
    bar.SetMax(10);
    bar.SetPosition(position);
    // Attached after the setup, so moves made while preparing the bar are not counted.
    QSignalSpy spy(&bar, &ScrollBar::Change);
    bar.SetMax(newMax);
    QCOMPARE(bar.Position(), expected);
    QCOMPARE(spy.count(), events);
    if (events > 0) QCOMPARE(spy.last().at(0).toInt(), expected);
}

void TestToolkit::scrollBarUserStepsTowardMaximum_data() {
    QTest::addColumn<int>("max");
    QTest::addColumn<int>("afterStep");
    QTest::newRow("max above min") << 5 << 2;
    // A step that adds goes toward the maximum even when that means down, here from 1 to 0.
    QTest::newRow("max below min") << 0 << 0;
}

void TestToolkit::scrollBarUserStepsTowardMaximum() {
    QFETCH(int, max);
    QFETCH(int, afterStep);
    ScrollBar bar;
    bar.SetMin(1);
    bar.SetMax(max);
    bar.SetPosition(1);
    QSignalSpy spy(&bar, &ScrollBar::Change);
    bar.triggerAction(QAbstractSlider::SliderSingleStepAdd);
    QCOMPARE(bar.Position(), afterStep);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.first().at(0).toInt(), afterStep);
    bar.triggerAction(QAbstractSlider::SliderSingleStepSub);
    QCOMPARE(bar.Position(), 1);
    QCOMPARE(spy.count(), 2);
}

void TestToolkit::scrollBarSamePositionRaisesNothing() {
    ScrollBar bar;
    bar.SetMax(9);
    bar.SetPosition(4);
    QSignalSpy spy(&bar, &ScrollBar::Change);
    bar.SetPosition(4);
    // Position 4 still lies within 1 to 9, so the new minimum moves nothing and must stay silent.
    bar.SetMin(1);
    QCOMPARE(spy.count(), 0);
}

void TestToolkit::radioGroupNamesAndEvents() {
    QWidget container;
    RadioGroup group(QStringLiteral("Option1"), 30, &container);
    QCOMPARE(group.Button(5)->objectName(), QStringLiteral("Option1(5)"));
    // Buttons are numbered from 1 to the count; a number outside that gives null, and Selected()
    // is 0 while none is chosen.
    QVERIFY(group.Button(0) == nullptr);
    QVERIFY(group.Button(31) == nullptr);
    QCOMPARE(group.Selected(), 0);

    QSignalSpy spy(&group, &RadioGroup::Click);
    group.Select(7);
    QCOMPARE(group.Selected(), 7);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.last().at(0).toInt(), 7);

    // Check changes the selection without a Click signal, unlike Select, so the count stays at 1.
    group.Check(3);
    QCOMPARE(group.Selected(), 3);
    QCOMPARE(spy.count(), 1);
    QVERIFY(!group.Button(7)->isChecked());

    group.Button(12)->click();
    QCOMPARE(group.Selected(), 12);
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.last().at(0).toInt(), 12);
}

QTEST_MAIN(TestToolkit)
#include "test_toolkit.moc"
