// The tests' one wait: it returns as soon as its condition holds, wakes for what it is told to
// wake for, keeps its bound, and tests the condition only when something woke it.

#include "tests/wait_until.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>

class TestWaitUntil : public QObject {
    Q_OBJECT

private slots:
    // Nothing of the event loop runs: what was queued before stays queued.
    void conditionThatHoldsReturnsAtOnce() {
        bool ran = false;
        QMetaObject::invokeMethod(
            this, [&] { ran = true; }, Qt::QueuedConnection);
        int tests = 0;
        QVERIFY(testwait::WaitUntil([&] { return ++tests > 0; }, 1000));
        QCOMPARE(tests, 1);
        QVERIFY(!ran);
        QCoreApplication::processEvents();
        QVERIFY(ran);
    }

    // Woken by what another thread queues to this one, not by looking again and again.
    void wakesForAnEventFromAnotherThread() {
        std::atomic<bool> done{false};
        int tests = 0;
        std::thread other([&] {
            QMetaObject::invokeMethod(
                this, [&] { done = true; }, Qt::QueuedConnection);
        });
        QElapsedTimer clock;
        clock.start();
        const bool held = testwait::WaitUntil(
            [&] {
                ++tests;
                return done.load();
            },
            10000);
        other.join();
        QVERIFY(held);
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY2(tests <= 4, qPrintable(QString::number(tests)));
    }

    // What another process might do to a folder: a name made there wakes the wait.
    void wakesForAWatchedFolder() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("made"));
        int tests = 0;
        std::thread other;
        QElapsedTimer clock;
        clock.start();
        const bool held = testwait::WaitUntil(
            [&] {
                // Made once the wait watches, as another process would make it at any time.
                if (tests++ == 0) {
                    other = std::thread([&] {
                        QFile file(path);
                        (void)file.open(QIODevice::WriteOnly);
                    });
                }
                return QFile::exists(path);
            },
            10000, {{dir.path()}});
        other.join();
        QVERIFY(held);
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY2(tests <= 4, qPrintable(QString::number(tests)));
    }

    // A condition nothing announces is looked at once a period; one that never holds ends
    // the wait at its bound, having been tested a few times only.
    void periodAndBound() {
        QElapsedTimer clock;
        clock.start();
        int tests = 0;
        QVERIFY(testwait::WaitUntil(
            [&] {
                ++tests;
                return clock.elapsed() >= 50;
            },
            10000, {{}, 10}));
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY2(tests >= 3 && tests <= 20, qPrintable(QString::number(tests)));

        tests = 0;
        clock.restart();
        QVERIFY(!testwait::WaitUntil(
            [&] {
                ++tests;
                return false;
            },
            100));
        QVERIFY2(clock.elapsed() >= 100, qPrintable(QString::number(clock.elapsed())));
        QVERIFY2(tests <= 4, qPrintable(QString::number(tests)));
    }
};

QTEST_GUILESS_MAIN(TestWaitUntil)
#include "test_wait_until.moc"
