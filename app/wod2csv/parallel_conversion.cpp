#include "app/wod2csv/parallel_conversion.h"

#include "app/wod2csv/console_output.h"

#include <QByteArray>
#include <QDataStream>
#include <QIODevice>
#include <QString>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <map>

namespace wod2csv {

namespace {

// What a worker tells of one input, as QDataStream writes it (big-endian, each QByteArray with
// its size) after the record's own size: the index, the outcome, then each piece of text as its
// stream and its bytes.
struct Record {
    InputOutcome outcome;
    std::vector<PrintedText> text;
};

QByteArray Encoded(qsizetype index, const InputOutcome& outcome,
                   const std::vector<PrintedText>& text) {
    QByteArray body;
    QDataStream out(&body, QIODevice::WriteOnly);
    out << qint64{index} << qint32{outcome.kind} << outcome.error
        << static_cast<quint32>(text.size());
    for (const PrintedText& piece : text) out << piece.toStderr << piece.bytes;
    QByteArray record;
    QDataStream head(&record, QIODevice::WriteOnly);
    head << static_cast<quint32>(body.size());
    return record + body;
}

// On the socket of a worker: a peer that has gone is an error, never a SIGPIPE.
bool WriteAll(int fd, const char* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, bytes, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool ReadAll(int fd, char* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::read(fd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// The worker's side: converts each run the parent hands it, in turn, telling each input's
// outcome on its socket; ends when the parent has no more runs for it.
[[noreturn]] void Work(pid_t parent, int fd, const std::vector<std::vector<qsizetype>>& runs,
                       const std::function<InputOutcome(qsizetype)>& convert) {
    // A worker whose parent is gone stops at once.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(1);
    std::vector<PrintedText> kept;
    KeepOutput(&kept);
    for (;;) {
        quint32 run = 0;
        if (!ReadAll(fd, reinterpret_cast<char*>(&run), sizeof run)) ::_exit(0);
        if (run >= runs.size()) ::_exit(1);
        for (const qsizetype index : runs[run]) {
            kept.clear();
            const InputOutcome outcome = convert(index);
            const QByteArray record = Encoded(index, outcome, kept);
            if (!WriteAll(fd, record.constData(), static_cast<std::size_t>(record.size())))
                ::_exit(1);
        }
    }
}

// Takes the whole records at the front of buffer into records; returns how many.
qsizetype TakeRecords(QByteArray& buffer, std::map<qsizetype, Record>& records) {
    constexpr qsizetype kSizeBytes = 4;
    qsizetype at = 0;
    qsizetype taken = 0;
    while (buffer.size() - at >= kSizeBytes) {
        quint32 size = 0;
        QDataStream head(buffer.sliced(at, kSizeBytes));
        head >> size;
        if (buffer.size() - at - kSizeBytes < static_cast<qsizetype>(size)) break;
        QDataStream in(buffer.sliced(at + kSizeBytes, static_cast<qsizetype>(size)));
        qint64 index = 0;
        qint32 kind = 0;
        quint32 pieces = 0;
        Record record;
        in >> index >> kind >> record.outcome.error >> pieces;
        record.outcome.kind = static_cast<InputOutcome::Kind>(kind);
        for (quint32 piece = 0; piece < pieces && in.status() == QDataStream::Ok; ++piece) {
            PrintedText text;
            in >> text.toStderr >> text.bytes;
            record.text.push_back(std::move(text));
        }
        records[static_cast<qsizetype>(index)] = std::move(record);
        at += kSizeBytes + static_cast<qsizetype>(size);
        ++taken;
    }
    buffer.remove(0, at);
    return taken;
}

bool WriteText(const std::vector<PrintedText>& text) {
    for (const PrintedText& piece : text) {
        if (!PrintBytes(piece.toStderr ? stderr : stdout, piece.bytes)) return false;
    }
    return true;
}

struct Worker {
    pid_t pid = -1;
    int fd = -1;  // its socket: runs to it, records from it
    QByteArray buffer;
    qsizetype left = 0;  // records still to come of the run it converts
    bool idle = false;   // told that there are no more runs
};

void EndWorkers(std::vector<Worker>& workers) {
    for (Worker& worker : workers) {
        if (worker.fd >= 0) ::close(worker.fd);
        worker.fd = -1;
        if (worker.pid > 0) ::kill(worker.pid, SIGTERM);
    }
    for (Worker& worker : workers) {
        if (worker.pid > 0) ::waitpid(worker.pid, nullptr, 0);
        worker.pid = -1;
    }
}

}  // namespace

bool RunInWorkers(const std::vector<std::vector<qsizetype>>& runs, int jobs,
                  const std::function<InputOutcome(qsizetype)>& convert,
                  const std::function<void(qsizetype, const InputOutcome&)>& done) {
    qsizetype total = 0;
    for (const std::vector<qsizetype>& run : runs) total += static_cast<qsizetype>(run.size());
    const int count = std::max(1, std::min<int>(jobs, static_cast<int>(runs.size())));

    std::fflush(stdout);
    std::fflush(stderr);
    std::vector<Worker> workers;
    workers.reserve(static_cast<std::size_t>(count));
    for (int w = 0; w < count; ++w) {
        // A worker that cannot start leaves its share to those that did.
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) break;
        const pid_t parent = ::getpid();
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(fds[0]);
            for (const Worker& other : workers) ::close(other.fd);
            Work(parent, fds[1], runs, convert);
        }
        ::close(fds[1]);
        if (pid < 0) {
            ::close(fds[0]);
            break;
        }
        workers.push_back({pid, fds[0], {}, 0, false});
    }
    if (workers.empty()) {
        // Not even one worker: one input at a time, here.
        for (const std::vector<qsizetype>& run : runs) {
            for (const qsizetype index : run) {
                done(index, convert(index));
                if (OutputFailed()) return false;
            }
        }
        return true;
    }

    // Runs are handed out in order, one to each worker that has finished its last, so that the
    // front of the input is always being worked on.
    std::size_t nextRun = 0;
    const auto handOut = [&](Worker& worker) {
        if (worker.fd < 0 || worker.idle) return;
        while (nextRun < runs.size()) {
            const quint32 run = static_cast<quint32>(nextRun);
            if (!WriteAll(worker.fd, reinterpret_cast<const char*>(&run), sizeof run)) break;
            worker.left = static_cast<qsizetype>(runs[nextRun].size());
            ++nextRun;
            return;
        }
        ::shutdown(worker.fd, SHUT_WR);
        worker.idle = true;
    };
    for (Worker& worker : workers) handOut(worker);

    std::map<qsizetype, Record> records;
    qsizetype next = 0;
    int open = static_cast<int>(workers.size());
    char chunk[1 << 16];
    while (open > 0) {
        std::vector<pollfd> polled;
        std::vector<Worker*> whose;
        for (Worker& worker : workers) {
            if (worker.fd < 0) continue;
            polled.push_back({worker.fd, POLLIN, 0});
            whose.push_back(&worker);
        }
        if (::poll(polled.data(), polled.size(), -1) < 0) {
            if (errno == EINTR) continue;
            EndWorkers(workers);
            return false;
        }
        for (std::size_t k = 0; k < polled.size(); ++k) {
            if (polled[k].revents == 0) continue;
            Worker& worker = *whose[k];
            const ssize_t n = ::read(worker.fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                // Ended: what is left of its run is lost; the runs not handed out go to others.
                ::close(worker.fd);
                worker.fd = -1;
                --open;
                continue;
            }
            worker.buffer.append(chunk, n);
            worker.left -= TakeRecords(worker.buffer, records);
            if (worker.left <= 0) handOut(worker);
        }
        for (auto found = records.find(next); found != records.end(); found = records.find(next)) {
            if (!WriteText(found->second.text)) {
                EndWorkers(workers);
                return false;
            }
            done(next, found->second.outcome);
            records.erase(found);
            ++next;
        }
    }
    for (Worker& worker : workers) {
        if (worker.pid > 0) ::waitpid(worker.pid, nullptr, 0);
        worker.pid = -1;
    }
    // What is left came from workers that ended early, or follows one of their inputs.
    for (; next < total; ++next) {
        const auto found = records.find(next);
        InputOutcome outcome;
        if (found == records.end()) {
            outcome.error = true;
            outcome.lost = true;
        } else {
            if (!WriteText(found->second.text)) return false;
            outcome = found->second.outcome;
        }
        done(next, outcome);
        if (OutputFailed()) return false;
    }
    return true;
}

}  // namespace wod2csv
