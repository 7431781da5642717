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
        if (toStderr) std::fflush(stdout);
        Print(toStderr ? stderr : stdout, text);
        return;
    }
    QByteArray bytes = wod::PathBytes(text);
    if (!pieces_.empty() && pieces_.back().toStderr == toStderr) {
        pieces_.back().bytes += bytes;
    } else {
        pieces_.push_back({toStderr, std::move(bytes)});
    }
}

bool InputText::Write() const {
    for (const Piece& piece : pieces_) {
        if (piece.toStderr) std::fflush(stdout);
        if (!PrintBytes(piece.toStderr ? stderr : stdout, piece.bytes)) return false;
    }
    return true;
}

namespace {

// What the threads share: the next run to take, and the inputs done but not yet told.
struct Shared {
    std::mutex mutex;
    std::condition_variable doneOne;
    std::size_t nextRun = 0;
    bool stopping = false;
    std::map<qsizetype, std::pair<InputOutcome, InputText>> finished;
};

void Work(Shared& shared, const std::vector<std::vector<qsizetype>>& runs,
          const std::function<InputOutcome(qsizetype, InputText&)>& convert) {
    for (;;) {
        std::size_t run = 0;
        {
            const std::lock_guard<std::mutex> lock(shared.mutex);
            if (shared.stopping || shared.nextRun >= runs.size()) return;
            run = shared.nextRun++;
        }
        for (const qsizetype index : runs[run]) {
            InputText text(true);
            const InputOutcome outcome = convert(index, text);
            {
                const std::lock_guard<std::mutex> lock(shared.mutex);
                shared.finished.emplace(index, std::make_pair(outcome, std::move(text)));
            }
            shared.doneOne.notify_one();
        }
    }
}

}  // namespace

bool RunInThreads(const std::vector<std::vector<qsizetype>>& runs, int jobs,
                  const std::function<InputOutcome(qsizetype, InputText&)>& convert,
                  const std::function<void(qsizetype, const InputOutcome&)>& done) {
    qsizetype total = 0;
    for (const std::vector<qsizetype>& run : runs) total += static_cast<qsizetype>(run.size());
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
            std::unique_lock<std::mutex> lock(shared.mutex);
            shared.doneOne.wait(lock, [&] { return shared.finished.count(next) > 0; });
            auto found = shared.finished.find(next);
            told.emplace(std::move(found->second));
            shared.finished.erase(found);
        }
        if (!told->second.Write()) {
            written = false;
            const std::lock_guard<std::mutex> lock(shared.mutex);
            shared.stopping = true;
            break;
        }
        done(next, told->first);
    }
    for (std::thread& thread : threads) thread.join();
    return written;
}

}  // namespace wod2csv
