#pragma once

#include <QElapsedTimer>

#include <functional>

namespace ftp {

// The one clock that the waits and the upload timing read: seconds with fractions, monotonic.
class FtpClock {
public:
    virtual ~FtpClock() = default;
    [[nodiscard]] virtual double Seconds() = 0;
    // How long one poll of a wait may sleep in the event loop when nothing happens. Any socket
    // or window event ends it at once, so this bounds only how late a timeout is noticed.
    [[nodiscard]] virtual int IdleMilliseconds() const { return 5; }
};

class SteadyClock final : public FtpClock {
public:
    SteadyClock() { timer_.start(); }
    [[nodiscard]] double Seconds() override {
        return static_cast<double>(timer_.nsecsElapsed()) / 1e9;
    }

private:
    QElapsedTimer timer_;
};

// The loop that every wait runs: the condition is tested before the time, so a condition that
// holds on entry, or that became true during the last yield, wins over the timeout. While
// restart() holds, the timeout counts from the latest pass.
[[nodiscard]] inline bool RunWait(FtpClock& clock, float timeout, const std::function<bool()>& done,
                                  const std::function<bool()>& restart,
                                  const std::function<bool()>& yield) {
    double start = clock.Seconds();
    for (;;) {
        if (done()) return true;
        const double now = clock.Seconds();
        if (now - start > static_cast<double>(timeout)) return false;
        if (restart && restart()) start = now;
        if (!yield()) return false;
    }
}

}  // namespace ftp
