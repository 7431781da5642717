// The loop that every wait of the session runs: condition before time, restart while connecting.
#include <QTest>

#include "ftp/session/ftp_clock.h"

namespace {

// Advances by a fixed step at every reading.
class SteppingClock final : public ftp::FtpClock {
public:
    explicit SteppingClock(double step) : step_(step) {}
    double Seconds() override { return Now += step_; }
    int IdleMilliseconds() const override { return 0; }
    double Now = 0.0;

private:
    double step_;
};

}  // namespace

class TestWaitLoop : public QObject {
    Q_OBJECT

private slots:
    void waitHoldsOnEntry();
    void waitTimesOutOnlyAfterTimeout();
    void waitConditionOfLastYieldWins();
    void waitRestartsWhileConnecting();
    void waitStopsWhenYieldRefuses();
};

void TestWaitLoop::waitHoldsOnEntry() {
    SteppingClock clock(100.0);  // every reading is far past any timeout
    int yields = 0;
    QVERIFY(ftp::RunWait(
        clock, 0.0F, [] { return true; }, {},
        [&] {
            ++yields;
            return true;
        }));
    QCOMPARE(yields, 0);
}

void TestWaitLoop::waitTimesOutOnlyAfterTimeout() {
    SteppingClock clock(0.25);
    double start = -1.0;
    int yields = 0;
    const bool result = ftp::RunWait(
        clock, 1.0F,
        [&] {
            if (start < 0) start = clock.Now;
            return false;
        },
        {},
        [&] {
            ++yields;
            return true;
        });
    QVERIFY(!result);
    // Exactly 1 second passed does not time out; strictly more does.
    QCOMPARE(clock.Now - start, 1.25);
    QCOMPARE(yields, 4);
}

void TestWaitLoop::waitConditionOfLastYieldWins() {
    SteppingClock clock(0.5);
    bool done = false;
    int yields = 0;
    // The yield that brings the condition also takes the clock far past the timeout.
    QVERIFY(ftp::RunWait(
        clock, 1.6F, [&] { return done; }, {},
        [&] {
            if (++yields == 3) {
                clock.Now += 10.0;
                done = true;
            }
            return true;
        }));
    QCOMPARE(yields, 3);
}

void TestWaitLoop::waitRestartsWhileConnecting() {
    SteppingClock clock(0.25);
    int passes = 0;
    // Connecting for 100 passes (25 seconds), then connected.
    QVERIFY(ftp::RunWait(
        clock, 1.0F, [&] { return passes > 100; }, [&] { return passes < 100; },
        [&] {
            ++passes;
            return true;
        }));

    // Once the state leaves connecting, the timeout counts from the last pass in it.
    passes = 0;
    double lastRestart = 0.0;
    const bool result = ftp::RunWait(
        clock, 1.0F, [] { return false; },
        [&] {
            const bool connecting = passes < 20;
            if (connecting) lastRestart = clock.Now;
            return connecting;
        },
        [&] {
            ++passes;
            return true;
        });
    QVERIFY(!result);
    QVERIFY(passes > 20);
    QVERIFY(clock.Now - lastRestart > 1.0);
    QVERIFY(clock.Now - lastRestart <= 1.5);
}

void TestWaitLoop::waitStopsWhenYieldRefuses() {
    SteppingClock clock(0.001);
    QVERIFY(!ftp::RunWait(
        clock, 100.0F, [] { return false; }, {}, [] { return false; }));
}

QTEST_GUILESS_MAIN(TestWaitLoop)
#include "test_wait_loop.moc"
