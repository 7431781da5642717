#pragma once

// The one way the tests wait for something to happen: a condition tested each time this
// thread's event loop has handled what woke it, with a bound. Between two tests the thread
// sleeps in the event dispatcher, so the wait costs nothing while nothing happens, and reacts
// to a signal, a socket, a timer, a child's output or a child's end at once.
//
// What nothing in this process announces (a file another process writes) needs a wake-up of
// its own: folders whose entries are watched (a name made, renamed or removed in them), or a
// period, for what leaves no trace in a folder (a file another process holds open).

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QEventLoop>
#include <QFileSystemWatcher>
#include <QStringList>
#include <QTest>
#include <QTimer>

#include <memory>

namespace testwait {

struct Wakes {
    QStringList Folders;  // a change of their entries wakes the wait
    int EveryMs = 0;      // and, when not 0, this period
};

// Waits until condition() holds, at most timeoutMs; returns whether it holds. A condition that
// holds already returns at once, without running the event loop.
template <typename Condition>
[[nodiscard]] bool WaitUntil(Condition condition, int timeoutMs, const Wakes& wakes = {}) {
    // Watching from before the first test, so that no change after it goes unseen.
    std::unique_ptr<QFileSystemWatcher> watcher;
    if (!wakes.Folders.isEmpty()) watcher = std::make_unique<QFileSystemWatcher>(wakes.Folders);
    if (condition()) return true;
    const QDeadlineTimer deadline(timeoutMs, Qt::PreciseTimer);
    // Wakes the dispatcher at the bound, should nothing else.
    QTimer bound;
    bound.setSingleShot(true);
    bound.setTimerType(Qt::PreciseTimer);
    bound.start(timeoutMs);
    QTimer period;
    if (wakes.EveryMs > 0) period.start(wakes.EveryMs);
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        // What deleteLater() queued, which a loop nested this way does not deliver by itself.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (condition()) return true;
        if (deadline.hasExpired()) return false;
    }
}

}  // namespace testwait

// QVERIFY and QCOMPARE once the condition holds or the bound has passed (5 s unless given),
// failing as they fail.
#define WAIT_VERIFY_WITH_TIMEOUT(expr, timeoutMs)                                           \
    do {                                                                                    \
        const bool waitedFor_ = testwait::WaitUntil([&] { return bool(expr); }, timeoutMs); \
        QVERIFY2(waitedFor_, "not within " #timeoutMs " ms: " #expr);                       \
    } while (false)
#define WAIT_VERIFY(expr) WAIT_VERIFY_WITH_TIMEOUT(expr, 5000)
#define WAIT_COMPARE_WITH_TIMEOUT(actual, expected, timeoutMs)                              \
    do {                                                                                    \
        (void)testwait::WaitUntil([&] { return bool((actual) == (expected)); }, timeoutMs); \
        QCOMPARE(actual, expected);                                                         \
    } while (false)
#define WAIT_COMPARE(actual, expected) WAIT_COMPARE_WITH_TIMEOUT(actual, expected, 5000)
