// The in-process cost of one decode and export of a WOD file, beside the cost of only formatting
// the same values into memory: the floor that any export of that text stands on.
//   bench_decode CALIBRATION WODFILE [RUNS]
// Writes the export beside WODFILE. Times are medians in milliseconds.
//   bench_decode --batch CALIBRATION WODFILE...
// Decodes and exports each file once, the calibration read once before, as wod2csv does, and
// prints the time of all of them: wod2csv's work on a batch without its start and its checks
// of the arguments.

#include "decoding/calibration_reader.h"
#include "decoding/date_time_text.h"
#include "decoding/fixed_decimal_text.h"
#include "decoding/silent_decode_view.h"
#include "decoding/telemetry_tables.h"
#include "decoding/wod_decoder.h"

#include <QCoreApplication>
#include <QLocale>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

class QuietView : public wod::SilentDecodeView {
public:
    void ShowError(const QString& text) override {
        std::fprintf(stderr, "%s\n", qPrintable(text));
        Failed = true;
    }
    bool Failed = false;
};

int RunBatch(int argc, char* argv[]) {
    QuietView view;
    // The calibration loaded once for every file, as wod2csv loads it.
    wod::DecodeOptions options;
    options.ReloadsCalibration = false;
    const QString calibration = QString::fromLocal8Bit(argv[2]);
    wod::SetCalibrationFilePath(calibration);
    const auto start = std::chrono::steady_clock::now();
    if (!wod::LoadCoefficients(view, calibration)) return 1;
    for (int i = 3; i < argc; ++i)
        wod::DecodeWodFile(QString::fromLocal8Bit(argv[i]), view, options);
    const auto end = std::chrono::steady_clock::now();
    if (view.Failed) return 1;
    std::printf("batch of %d files in one process: %.2f ms\n", argc - 3,
                std::chrono::duration<double, std::milli>(end - start).count());
    return 0;
}

double MedianMs(int runs, const std::function<void()>& work) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        const auto end = std::chrono::steady_clock::now();
        times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The export's text without its file: every valid frame's time and values, formatted as the
// export formats them, into a buffer that is reused once full (as the export reuses its own).
// Returns the bytes formatted.
std::size_t FormatOnly() {
    const wod::TelemetryTables& t = wod::Telemetry();
    const QLocale locale;
    wod::DateTimeFormatter dates(locale);
    const wod::FixedFormatter values(locale, 3);
    constexpr std::size_t kBufferSize = 256 * 1024;
    static std::vector<char> buffer(kBufferSize + wod::FixedFormatter::kMaxTextBytes + 64);
    std::size_t used = 0;
    std::size_t total = 0;
    std::string date;
    for (int i = 1; i <= t.FrameCounter - 1; ++i) {
        const wod::FrameRecord& frame = t.FrameTable[i];
        date.clear();
        dates.AppendUtf8(frame.Time, date);
        date += ',';
        if (used + date.size() + 2 > kBufferSize) total += std::exchange(used, 0);
        used += date.copy(buffer.data() + used, date.size());
        for (int j = 1; j <= t.Header.ChannelCount; ++j) {
            if (used > kBufferSize) total += std::exchange(used, 0);
            used += values.Write(frame.Values[j], buffer.data() + used);
            buffer[used++] = ',';
        }
        buffer[used++] = '\r';
        buffer[used++] = '\n';
    }
    return total + used;
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    if (argc >= 4 && std::string(argv[1]) == "--batch") return RunBatch(argc, argv);
    if (argc < 3) {
        std::fputs(
            "usage: bench_decode CALIBRATION WODFILE [RUNS]\n"
            "       bench_decode --batch CALIBRATION WODFILE...\n",
            stderr);
        return 2;
    }
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 15;
    wod::SetCalibrationFilePath(QString::fromLocal8Bit(argv[1]));
    const QString input = QString::fromLocal8Bit(argv[2]);

    QuietView view;
    wod::DecodeWodFile(input, view);  // warms the caches and the power table
    if (view.Failed) return 1;

    const double decodeAndExport = MedianMs(runs, [&] { wod::DecodeWodFile(input, view); });
    const double exportOnly = MedianMs(runs, [] { wod::ExportCsv(); });
    std::size_t bytes = 0;
    const double formatOnly = MedianMs(runs, [&] { bytes = FormatOnly(); });
    if (view.Failed) return 1;

    const wod::TelemetryTables& t = wod::Telemetry();
    std::printf("in-process, %d frames x %d channels, median of %d runs:\n", t.FrameCounter - 1,
                t.Header.ChannelCount, runs);
    std::printf("  decode + export          %8.2f ms\n", decodeAndExport);
    std::printf("    of which the export    %8.2f ms\n", exportOnly);
    std::printf("  formatting only (floor)  %8.2f ms  (%zu bytes in memory)\n", formatOnly, bytes);
    std::printf("  decode + export / floor  %8.2fx\n", decodeAndExport / formatOnly);
    std::printf("  export / floor           %8.2fx\n", exportOnly / formatOnly);
    return 0;
}
