// How the desktop program's open command, frame selector and channel switch compare with the
// in-process decode and export that wod2csv does, on the largest legal WOD file (5999 frames of
// 129 channels). Runs on the offscreen platform and prints medians.

#include "decoding/calibration_reader.h"
#include "decoding/silent_decode_view.h"
#include "decoding/telemetry_tables.h"
#include "decoding/wod_decoder.h"
#include "tests/decoding/wod_bytes.h"
#include "viewer/chart/line_chart.h"
#include "viewer/main_window/channel_grid.h"
#include "viewer/main_window/form1.h"
#include "viewer/toolkit/common_dialog.h"
#include "viewer/toolkit/scroll_bar.h"

#include <QApplication>
#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

namespace {

constexpr int kFrames = 5999;
// Channel numbers 1 to 129 are stored as bytes by LargestWodFile, so a value above 255 would wrap
// there.
constexpr int kChannels = 129;
constexpr std::uint32_t kStart = 1259932255;

// What wod2csv's decode amounts to when nothing is shown.
class SilentView : public wod::SilentDecodeView {
public:
    void ShowError(const QString& text) override {
        std::fprintf(stderr, "error: %s\n", qPrintable(text));
    }
};

// The main window, noting when each of its event-loop turns starts.
class TimedForm1 : public viewer::Form1 {
public:
    QElapsedTimer Clock;
    // Nanoseconds since Clock was started. main puts 0 in front and the end of the open command at
    // the back, so neighbouring entries bound every stretch of work.
    std::vector<qint64> Turns;
    // The time is taken before the base class handles events, so a gap covers that handling plus
    // the work up to the next turn.
    void YieldEvents() override {
        Turns.push_back(Clock.nsecsElapsed());
        viewer::Form1::YieldEvents();
    }
};

// Takes a copy, so sorting leaves the caller's order alone. The list must not be empty. Seven runs
// give values[3]; 400 steps give the mean of values[199] and values[200].
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double Milliseconds(const QElapsedTimer& timer) {
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

// True only when the file opened and took every byte. It is closed on return, before the decoder
// opens it.
bool Write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray LargestWodFile() {
    std::vector<std::uint8_t> channels;
    for (int j = 1; j <= kChannels; ++j) channels.push_back(static_cast<std::uint8_t>(j));
    std::vector<std::vector<std::uint16_t>> frames;
    for (int k = 1; k <= kFrames; ++k) {
        std::vector<std::uint16_t> frame;
        // A fixed pattern within 0 to 4095, the same on every run: frame 1, channel 1 gives 37 +
        // 101 = 138.
        for (int j = 1; j <= kChannels; ++j)
            frame.push_back(static_cast<std::uint16_t>((k * 37 + j * 101) % 4096));
        frames.push_back(std::move(frame));
    }
    return wodtest::WodFile(kStart, kStart + kFrames * 20, 20, channels, frames);
}

QByteArray Calibration() {
    QStringList lines;
    for (int n = 0; n <= kChannels; ++n) {
        // Thirteen columns, as many as ApplyRecord reads. Row 3 starts "T3,3,Channel
        // 3,1.5,0.0125".
        lines << QStringLiteral("T%1,%1,Channel %1,%2,0.0125,-1.5e-6,0,0,0,V,0,0,Test channel %1")
                     .arg(n)
                     .arg(n * 0.5);
    }
    // ApplyLines stops reading at this line.
    lines << QStringLiteral("NOTES");
    return lines.join(QStringLiteral("\r\n")).toLatin1() + "\r\n";
}

}  // namespace

int main(int argc, char* argv[]) {
    // Must come before QApplication, which picks its platform when constructed. A platform already
    // set in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    QTemporaryDir dir;
    const QString wodPath = dir.filePath(QStringLiteral("largest.wod"));
    const QString calibrationPath = dir.filePath(QStringLiteral("TaviCoef.csv"));
    if (!dir.isValid() || !Write(wodPath, LargestWodFile()) ||
        !Write(calibrationPath, Calibration())) {
        std::fprintf(stderr, "cannot write the benchmark files\n");
        return 1;
    }
    wod::SetCalibrationFilePath(calibrationPath);

    constexpr int kRuns = 7;
    std::vector<double> peer;
    std::vector<double> open;
    std::vector<double> gaps;
    const char* longestWhere = "";

    TimedForm1 form;
    // Answers the file dialog with the path at once. The lambda holds a reference to wodPath,
    // which is declared before the form and so outlives it.
    form.CommonDialog1().SetChooser([&wodPath](const viewer::CommonDialog&) { return wodPath; });
    form.SetMessageBox([](const QString&, const QString& text) {
        std::fprintf(stderr, "error box: %s\n", qPrintable(text));
    });
    form.show();
    // Handles the events of the first show now, so they don't count in the first run.
    QCoreApplication::processEvents();

    for (int run = 0; run < kRuns; ++run) {
        SilentView silent;
        QElapsedTimer timer;
        timer.start();
        // Loaded before the decode and inside the timed span, so the peer's figure includes
        // reading the calibration.
        wod::LoadCoefficients(silent);
        wod::DecodeWodFile(wodPath, silent);
        peer.push_back(Milliseconds(timer));

        form.Turns.clear();
        form.Clock.start();
        // With 0 first and the end time last, turns at 12 and 50 ms in an 80 ms open give gaps of
        // 12, 38 and 30 ms.
        form.Turns.push_back(0);
        form.OpenWodFile();
        form.Turns.push_back(form.Clock.nsecsElapsed());
        open.push_back(static_cast<double>(form.Turns.back()) / 1e6);
        qint64 longest = 0;
        for (std::size_t i = 1; i < form.Turns.size(); ++i) {
            const qint64 gap = form.Turns[i] - form.Turns[i - 1];
            // On a tie the earlier gap keeps its label.
            if (gap <= longest) continue;
            longest = gap;
            // The first gap is tested first, so an open with no turns at all gets that label. Each
            // run overwrites the text, which is why the report says "last run".
            longestWhere = i == 1                       ? "before the first frame"
                           : i + 1 == form.Turns.size() ? "completion steps (first plot)"
                                                        : "between two turns";
        }
        gaps.push_back(static_cast<double>(longest) / 1e6);
        // Events left over from the open are handled outside both timings, so they don't slow the
        // next run's peer decode.
        QCoreApplication::processEvents();
    }
    // After a full decode the counter stands one past the last frame, here 6000.
    if (wod::Telemetry().FrameCounter != kFrames + 1) {
        std::fprintf(stderr, "the decode did not read every frame\n");
        return 1;
    }

    std::vector<double> steps;
    for (int step = 0; step < 400; ++step) {
        // Jumps 97 frames at a time and wraps: step 61 gives 5918, step 62 gives 16. 97 and 5999
        // share no factor, so the 400 positions all differ and each call moves the selector.
        const int position = 1 + (step * 97) % kFrames;
        QElapsedTimer timer;
        timer.start();
        form.Selector().SetPosition(position);
        steps.push_back(Milliseconds(timer));
    }

    std::vector<double> switches;
    std::vector<double> switchesPainted;
    // Three rounds of 29 rows make 87 samples. Each selection differs from the one before, also
    // from row 30 back to row 2.
    for (int round = 0; round < 3; ++round) {
        for (int row = 2; row <= 30; ++row) {
            QElapsedTimer timer;
            timer.start();
            form.Grid().Options().Select(row);
            switches.push_back(Milliseconds(timer));
            // repaint() paints before it returns, and the timer isn't restarted, so the second
            // figure includes the switch itself.
            form.Chart().repaint();
            switchesPainted.push_back(Milliseconds(timer));
        }
    }

    const double peerMedian = Median(peer);
    const double openMedian = Median(open);
    std::printf("Largest legal file: %d frames x %d channels, medians of %d runs\n", kFrames,
                kChannels, kRuns);
    std::printf("  wod2csv in-process decode + export : %8.1f ms\n", peerMedian);
    // The difference keeps its sign: 500 ms against 460 ms prints +40.0 and ratio 1.09.
    std::printf(
        "  open command (Open File)           : %8.1f ms  difference %+.1f ms (target <= "
        "+100), ratio %.2f\n",
        openMedian, openMedian - peerMedian, openMedian / peerMedian);
    std::printf("  longest gap between event turns    : %8.1f ms  (target <= 50), last run: %s\n",
                Median(gaps), longestWhere);
    std::printf(
        "  frame selector step                : %8.3f ms  (target <= 2), %.2f%% of the "
        "decode\n",
        Median(steps), 100 * Median(steps) / peerMedian);
    std::printf(
        "  channel switch                     : %8.2f ms  (target <= 30), %.2f%% of the "
        "decode\n",
        Median(switches), 100 * Median(switches) / peerMedian);
    std::printf("  channel switch with chart repaint  : %8.2f ms\n", Median(switchesPainted));
    return 0;
}
