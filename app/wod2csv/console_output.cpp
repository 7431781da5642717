#include "app/wod2csv/console_output.h"

#include "decoding/csv_export_file.h"
#include "decoding/path_bytes.h"

#include <QByteArray>

#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace wod2csv {

namespace {

struct Failure {
    std::FILE* stream = nullptr;
    int error = 0;
};

Failure& FirstFailure() {
    static Failure failure;
    return failure;
}

std::vector<PrintedText>*& Kept() {
    static std::vector<PrintedText>* kept = nullptr;
    return kept;
}

}  // namespace

void KeepOutput(std::vector<PrintedText>* kept) { Kept() = kept; }

void EndForStoppedReader() {
    wod::CsvExportFile::DiscardAll();
    std::signal(SIGPIPE, SIG_DFL);
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    ::sigprocmask(SIG_UNBLOCK, &pipe, nullptr);
    std::raise(SIGPIPE);
    ::_exit(128 + SIGPIPE);
}

bool Print(std::FILE* stream, const QString& text) {
    return PrintBytes(stream, wod::PathBytes(text));
}

bool PrintBytes(std::FILE* stream, const QByteArray& bytes) {
    if (std::vector<PrintedText>* kept = Kept()) {
        const bool toStderr = stream == stderr;
        if (kept->empty() || kept->back().toStderr != toStderr) kept->push_back({toStderr, {}});
        kept->back().bytes += bytes;
        return true;
    }
    errno = 0;
    const std::size_t size = static_cast<std::size_t>(bytes.size());
    const bool ok = std::fwrite(bytes.constData(), 1, size, stream) == size &&
                    std::fflush(stream) == 0 && !std::ferror(stream);
    if (!ok && errno == EPIPE) EndForStoppedReader();
    if (!ok && FirstFailure().stream == nullptr) {
        FirstFailure() = Failure{stream, errno != 0 ? errno : EIO};
    }
    return ok;
}

bool OutputFailed() { return FirstFailure().stream != nullptr; }

void ReportOutputFailure() {
    static bool reported = false;
    const Failure& failure = FirstFailure();
    if (failure.stream == nullptr || reported) return;
    reported = true;
    const bool out = failure.stream == stdout;
    const QByteArray message = QByteArray("wod2csv: cannot write to standard ") +
                               (out ? "output" : "error") + ": " + std::strerror(failure.error) +
                               "\n";
    std::FILE* other = out ? stderr : stdout;
    std::clearerr(other);
    std::fwrite(message.constData(), 1, static_cast<std::size_t>(message.size()), other);
    std::fflush(other);
}

}  // namespace wod2csv
