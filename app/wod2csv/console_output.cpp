/*
 * Sends text and bytes through one write-and-flush routine and keeps the first failed write in a
 * static record. Callers can go on after a failure and ask that record later; the final report is
 * built from it. A closed pipe is not recorded: it ends the process.
 */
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
    std::FILE* Stream = nullptr;
    int Error = 0;
};

Failure& FirstFailure() {
    static Failure failure;
    return failure;
}

}  // namespace

void EndForStoppedReader() { wod::CsvExportFile::DiscardAllAndRaise(SIGPIPE); }

bool Print(std::FILE* stream, const QString& text) {
    return PrintBytes(stream, wod::PathBytes(text));
}

bool PrintBytes(std::FILE* stream, const QByteArray& bytes) {
    // Without this, an EPIPE left by an earlier call could end the run on an unrelated failure.
    errno = 0;
    const std::size_t size = static_cast<std::size_t>(bytes.size());
    const bool ok = std::fwrite(bytes.constData(), 1, size, stream) == size &&
                    std::fflush(stream) == 0 && !std::ferror(stream);
    if (!ok && errno == EPIPE) EndForStoppedReader();
    // The stream's error flag stays set, so later writes fail too, perhaps with errno 0; keeping
    // the first failure preserves the real cause, such as ENOSPC.
    if (!ok && FirstFailure().Stream == nullptr) {
        FirstFailure() = Failure{stream, errno != 0 ? errno : EIO};
    }
    return ok;
}

bool OutputFailed() { return FirstFailure().Stream != nullptr; }

void ReportOutputFailure() {
    // Several callers may report; only the first prints.
    static bool reported = false;
    const Failure& failure = FirstFailure();
    if (failure.Stream == nullptr || reported) return;
    reported = true;
    const bool out = failure.Stream == stdout;
    const QByteArray message = QByteArray("wod2csv: cannot write to standard ") +
                               (out ? "output" : "error") + ": " + std::strerror(failure.Error) +
                               "\n";
    std::FILE* other = out ? stderr : stdout;
    std::clearerr(other);
    std::fwrite(message.constData(), 1, static_cast<std::size_t>(message.size()), other);
    std::fflush(other);
}

}  // namespace wod2csv
