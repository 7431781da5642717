/*
 * Spreads the conversion of inputs over threads while keeping their text in input order. Workers
 * take whole runs from a shared counter, convert with text held in memory, and put each outcome
 * under its index in a map guarded by one mutex. The calling thread takes the indexes from that
 * map in ascending order, writes the text and then reports the outcome, so output and done() stay
 * on one thread. When no thread starts, the same inputs are converted on the calling thread and
 * print directly.
 */
#include "app/wod2csv/parallel_conversion.h"

#include "app/wod2csv/console_output.h"

#include "decoding/path_bytes.h"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

namespace wod2csv {

void InputText::Add(bool toStderr, const QString& text) {
    if (!kept_) {
        // Flushing first keeps earlier buffered standard output ahead of this error text when both
        // streams go to the same place.
        if (toStderr) std::fflush(stdout);
        Print(toStderr ? stderr : stdout, text);
        return;
    }
    QByteArray bytes = wod::PathBytes(text);
    // Text for the same stream joins the last piece, so Out, Out, Err gives two pieces and Write()
    // can replay the order across streams.
    if (!pieces_.empty() && pieces_.back().ToStderr == toStderr) {
        pieces_.back().Bytes += bytes;
    } else {
        pieces_.push_back({toStderr, std::move(bytes)});
    }
}

bool InputText::Write() const {
    for (const Piece& piece : pieces_) {
        if (piece.ToStderr) std::fflush(stdout);
        if (!PrintBytes(piece.ToStderr ? stderr : stdout, piece.Bytes)) return false;
    }
    return true;
}

namespace {

// What the threads share: the next run to take, and the inputs done but not yet told.
struct Shared {
    std::mutex Mutex;
    std::condition_variable DoneOne;
    std::size_t NextRun = 0;
    bool Stopping = false;
    std::map<qsizetype, std::pair<InputOutcome, InputText>> Finished;
};

void Work(Shared& shared, const std::vector<std::vector<qsizetype>>& runs,
          const std::function<InputOutcome(qsizetype, InputText&)>& convert) {
    for (;;) {
        std::size_t run = 0;
        {
            const std::lock_guard<std::mutex> lock(shared.Mutex);
            if (shared.Stopping || shared.NextRun >= runs.size()) return;
            run = shared.NextRun++;
        }
        for (const qsizetype index : runs[run]) {
            InputText text(true);
            const InputOutcome outcome = convert(index, text);
            {
                const std::lock_guard<std::mutex> lock(shared.Mutex);
                shared.Finished.emplace(index, std::make_pair(outcome, std::move(text)));
            }
            // One waiter exists, the calling thread, so notify_one() is enough; it sleeps again if
            // this is not the index it needs.
            shared.DoneOne.notify_one();
        }
    }
}

}  // namespace

bool RunInThreads(const std::vector<std::vector<qsizetype>>& runs, int jobs,
                  const std::function<InputOutcome(qsizetype, InputText&)>& convert,
                  const std::function<void(qsizetype, const InputOutcome&)>& done) {
    qsizetype total = 0;
    for (const std::vector<qsizetype>& run : runs) total += static_cast<qsizetype>(run.size());
    // No more threads than runs, and at least one: 8 jobs with 3 runs give 3, 0 jobs give 1.
    const int count = std::max(1, std::min<int>(jobs, static_cast<int>(runs.size())));

    Shared shared;
    std::vector<std::thread> threads;
    threads.reserve(static_cast<std::size_t>(count));
    for (int t = 0; t < count; ++t) {
        try {
            threads.emplace_back([&] { Work(shared, runs, convert); });
        } catch (const std::system_error&) {
            // A thread that cannot start (a limit on processes) leaves its share to those that
            // did.
            break;
        }
    }
    if (threads.empty()) {
        // Not even one thread: one input at a time, here.
        for (const std::vector<qsizetype>& run : runs) {
            for (const qsizetype index : run) {
                InputText text(false);
                done(index, convert(index, text));
                if (OutputFailed()) return false;
            }
        }
        return true;
    }

    bool written = true;
    for (qsizetype next = 0; next < total && written; ++next) {
        std::optional<std::pair<InputOutcome, InputText>> told;
        {
            std::unique_lock<std::mutex> lock(shared.Mutex);
            // Relies on the runs holding each index from 0 to total - 1; a gap would wait forever.
            // With runs {0, 2} and {1}, input 2 may finish early but stays in the map until 1 is
            // told.
            shared.DoneOne.wait(lock, [&] { return shared.Finished.count(next) > 0; });
            auto found = shared.Finished.find(next);
            told.emplace(std::move(found->second));
            shared.Finished.erase(found);
        }
        // Written with the mutex released, so workers can go on storing results during slow
        // output.
        if (!told->second.Write()) {
            written = false;
            const std::lock_guard<std::mutex> lock(shared.Mutex);
            shared.Stopping = true;
            break;
        }
        done(next, told->first);
    }
    // The threads use shared, runs and convert by reference, so they must end before this returns.
    for (std::thread& thread : threads) thread.join();
    return written;
}

}  // namespace wod2csv
