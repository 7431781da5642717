// How the All Channels window keeps up on the largest legal WOD file (5999 frames of 129
// channels, samples/vexal-2009-12-05-long.wod): opening it, following a step of the frame
// selector (in list order and sorted by the current frame's columns), and the longest gap
// between processed events while the selector steps. Each figure is set against the main window
// doing the same without it, in the same run. The first opening through the menu is timed in
// fresh processes of this program, one opening each; the sorted steps are timed again on a file
// of noise with six coefficients for every channel, whose order changes whole at every step.
// Runs on the offscreen platform and prints medians.
//
//   all_channels_bench [WOD file [calibration file]]
//   all_channels_bench --first-open WOD file calibration file   (one opening, for the above)

#include "bench/viewer/noise_samples.h"
#include "decoding/calibration_reader.h"
#include "decoding/telemetry_tables.h"
#include "viewer/all_channels/all_channels_window.h"
#include "viewer/all_channels/channel_table_model.h"
#include "viewer/all_channels/channel_table_view.h"
#include "viewer/chart/line_chart.h"
#include "viewer/main_window/channel_grid.h"
#include "viewer/main_window/form1.h"
#include "viewer/toolkit/common_dialog.h"
#include "viewer/toolkit/scroll_bar.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#ifndef VEXAL_SAMPLES_DIR
#define VEXAL_SAMPLES_DIR "samples"
#endif

namespace {

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double Worst(const std::vector<double>& values) {
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

double Milliseconds(const QElapsedTimer& timer) {
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

bool Write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Positions the selector visits: spread over the whole file, never the same twice in a row.
int StepPosition(int step, int frames) { return 1 + (step * 97) % frames; }

// Everything a change queued: a table given a new order lays its rows out at one turn of the
// event loop and paints them at the next.
void Settle() {
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

// Selector steps, each the user's: the step's own work, then the repaints it asked for.
std::vector<double> TimeSteps(viewer::Form1& form, int steps, int frames) {
    std::vector<double> times;
    for (int step = 0; step < steps; ++step) {
        QElapsedTimer timer;
        timer.start();
        form.Selector().SetPosition(StepPosition(step, frames));
        Settle();
        times.push_back(Milliseconds(timer));
    }
    return times;
}

// The window's own part of selector steps: its rows follow the frame and repaint what changed.
// With rows, the rows each step repainted whole (-1 for a full layout).
std::vector<double> TimeWindowSteps(viewer::AllChannelsWindow& window, int steps, int frames,
                                    std::vector<double>* rows = nullptr) {
    std::vector<double> times;
    auto* table = qobject_cast<viewer::ChannelTableView*>(window.Table());
    for (int step = 0; step < steps; ++step) {
        QElapsedTimer timer;
        timer.start();
        window.FollowFrame(StepPosition(step, frames));
        Settle();
        times.push_back(Milliseconds(timer));
        if (rows != nullptr && table != nullptr) rows->push_back(table->RowsRepainted());
    }
    return times;
}

struct SortedSteps {
    std::vector<double> ByValue, ByRaw, Rows;
    double Gap = 0;
};

double LongestGapWhileStepping(viewer::Form1& form, int steps, int frames);

// Steps with the table sorted by the value column (descending) and by the raw column
// (ascending), and the longest gap between events while stepping sorted by value.
SortedSteps TimeSortedSteps(viewer::Form1& form, viewer::AllChannelsWindow& window, int steps,
                            int frames) {
    SortedSteps sorted;
    window.Table()->sortByColumn(viewer::ChannelTableModel::kValue, Qt::DescendingOrder);
    Settle();
    sorted.ByValue = TimeWindowSteps(window, steps, frames, &sorted.Rows);
    sorted.Gap = LongestGapWhileStepping(form, steps, frames);
    window.Table()->sortByColumn(viewer::ChannelTableModel::kRaw, Qt::AscendingOrder);
    Settle();
    sorted.ByRaw = TimeWindowSteps(window, steps, frames);
    window.Table()->sortByColumn(viewer::ChannelTableModel::kPosition, Qt::AscendingOrder);
    Settle();
    return sorted;
}

// The main window with a file open, its dialog answering with whatever path is set.
struct Program {
    viewer::Form1 Form;
    QString Path;

    bool Open(const QString& wodPath) {
        Path = wodPath;
        Form.OpenWodFile();
        QCoreApplication::processEvents();
        const wod::TelemetryTables& t = wod::Telemetry();
        return t.FramesComplete && t.FrameCounter > 1;
    }
    Program() {
        Form.CommonDialog1().SetChooser([this](const viewer::CommonDialog&) { return Path; });
        Form.SetMessageBox([](const QString&, const QString& text) {
            std::fprintf(stderr, "error box: %s\n", qPrintable(text));
        });
        Form.show();
        QCoreApplication::processEvents();
    }
};

// One process, one opening through the menu right after the file was opened: prints the time
// to the window's first painted turn of the event loop, and to the turn after.
int FirstOpening(const QString& wodPath, const QString& calibration) {
    wod::SetCalibrationFilePath(calibration);
    Program program;
    if (!program.Open(wodPath)) return 1;
    QElapsedTimer timer;
    timer.start();
    program.Form.findChild<QAction*>(QStringLiteral("MnuAllChannels"))->trigger();
    QCoreApplication::processEvents();
    const double shown = Milliseconds(timer);
    QCoreApplication::processEvents();
    std::printf("%.3f %.3f\n", shown, Milliseconds(timer));
    return program.Form.AllChannels() != nullptr ? 0 : 1;
}

// First openings in fresh processes of this program: the times to the first painted turn, and
// to the turn after.
bool TimeFirstOpenings(const QString& wodPath, const QString& calibration, int runs,
                       std::vector<double>& shown, std::vector<double>& settled) {
    for (int run = 0; run < runs; ++run) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--first-open"), wodPath, calibration});
        if (!child.waitForFinished(60000) || child.exitCode() != 0) return false;
        const QStringList fields =
            QString::fromLatin1(child.readAllStandardOutput()).split(u' ', Qt::SkipEmptyParts);
        if (fields.size() != 2) return false;
        shown.push_back(fields[0].toDouble());
        settled.push_back(fields[1].toDouble());
    }
    return true;
}

// Steps the selector from the event loop, one step per turn as a held arrow key would, and
// returns the longest time between two turns.
double LongestGapWhileStepping(viewer::Form1& form, int steps, int frames) {
    QElapsedTimer clock;
    std::vector<qint64> turns;
    int step = 0;
    QTimer timer;
    timer.setInterval(0);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        turns.push_back(clock.nsecsElapsed());
        if (step == steps) {
            timer.stop();
            return;
        }
        form.Selector().SetPosition(StepPosition(step++, frames));
    });
    clock.start();
    timer.start();
    while (timer.isActive()) QCoreApplication::processEvents(QEventLoop::AllEvents);
    qint64 longest = 0;
    for (std::size_t i = 1; i < turns.size(); ++i)
        longest = std::max(longest, turns[i] - turns[i - 1]);
    return static_cast<double>(longest) / 1e6;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc == 4 && QByteArray(argv[1]) == "--first-open")
        return FirstOpening(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));

    const QString samples = QStringLiteral(VEXAL_SAMPLES_DIR);
    const QString source =
        argc > 1 ? QString::fromLocal8Bit(argv[1]) : samples + "/vexal-2009-12-05-long.wod";
    const QString calibration =
        argc > 2 ? QString::fromLocal8Bit(argv[2]) : samples + "/TaviCoef.csv";
    // Decoded from copies, so that the exports land in a scratch folder.
    QTemporaryDir dir;
    const QString wodPath = dir.filePath(QStringLiteral("long.wod"));
    const QString noisyPath = dir.filePath(QStringLiteral("noise.wod"));
    const QString noisyCalibration = dir.filePath(QStringLiteral("NoiseCoef.csv"));
    if (!dir.isValid() || !QFile::copy(source, wodPath) ||
        !Write(noisyPath, bench::NoisyWodFile()) ||
        !Write(noisyCalibration, bench::SixCoefficientCalibration())) {
        std::fprintf(stderr, "cannot copy %s or write the noise file\n", qPrintable(source));
        return 1;
    }

    // The first openings, each in a process of its own.
    constexpr int kFirstOpenings = 7;
    std::vector<double> firstShown;
    std::vector<double> firstSettled;
    if (!TimeFirstOpenings(wodPath, calibration, kFirstOpenings, firstShown, firstSettled)) {
        std::fprintf(stderr, "a first opening failed\n");
        return 1;
    }

    wod::SetCalibrationFilePath(calibration);
    Program program;
    viewer::Form1& form = program.Form;
    if (!program.Open(wodPath)) {
        std::fprintf(stderr, "the decode did not read the file\n");
        return 1;
    }
    const wod::TelemetryTables& t = wod::Telemetry();
    const int frames = t.FrameCounter - 1;
    const int channels = t.Header.ChannelCount;

    // The peers: the main window alone.
    constexpr int kSteps = 400;
    const std::vector<double> mainSteps = TimeSteps(form, kSteps, frames);
    const double mainGap = LongestGapWhileStepping(form, kSteps, frames);
    // The main window drawing another channel, with its repaint: most of what opening the window
    // costs is a chart of the same file.
    std::vector<double> mainSwitches;
    for (int round = 0; round < 2; ++round) {
        for (int row = 2; row <= std::min(channels, 30); ++row) {
            QElapsedTimer timer;
            timer.start();
            form.Grid().Options().Select(row);
            QCoreApplication::processEvents();
            mainSwitches.push_back(Milliseconds(timer));
        }
    }
    form.Grid().Options().Select(1);
    QCoreApplication::processEvents();

    // Opening: the first time in this run through the menu, then windows made and shown afresh.
    std::vector<double> opens;
    QAction* entry = form.findChild<QAction*>(QStringLiteral("MnuAllChannels"));
    {
        QElapsedTimer timer;
        timer.start();
        entry->trigger();
        QCoreApplication::processEvents();
        opens.push_back(Milliseconds(timer));
    }
    viewer::AllChannelsWindow* window = form.AllChannels();
    if (window == nullptr || window->Model().rowCount() != channels) {
        std::fprintf(stderr, "the window does not list the file's channels\n");
        return 1;
    }
    for (int run = 0; run < 15; ++run) {
        QElapsedTimer timer;
        timer.start();
        auto* fresh = new viewer::AllChannelsWindow(form);
        fresh->show();
        QCoreApplication::processEvents();
        opens.push_back(Milliseconds(timer));
        delete fresh;
        QCoreApplication::processEvents();
    }
    std::vector<double> rebuilds;
    for (int run = 0; run < 15; ++run) {
        QElapsedTimer timer;
        timer.start();
        window->Model().Rebuild();
        rebuilds.push_back(Milliseconds(timer));
    }
    Settle();

    // Steps with the window open: the main window's work, the window's, and their repaints.
    const std::vector<double> withWindow = TimeSteps(form, kSteps, frames);
    const std::vector<double> windowOnly = TimeWindowSteps(*window, kSteps, frames);
    const SortedSteps sorted = TimeSortedSteps(form, *window, kSteps, frames);
    const double windowGap = LongestGapWhileStepping(form, kSteps, frames);

    // Choosing a row redraws the window's chart.
    std::vector<double> switches;
    for (int round = 0; round < 2; ++round) {
        for (int row = 1; row < std::min(channels, 40); ++row) {
            QElapsedTimer timer;
            timer.start();
            window->Table()->selectRow(row);
            QCoreApplication::processEvents();
            switches.push_back(Milliseconds(timer));
        }
    }

    // The same sorted steps on noise, six coefficients for every channel.
    wod::SetCalibrationFilePath(noisyCalibration);
    if (!program.Open(noisyPath) || window->Model().rowCount() != 129) {
        std::fprintf(stderr, "the noise file did not open\n");
        return 1;
    }
    Settle();
    const std::vector<double> noisyOwn = TimeWindowSteps(*window, kSteps, frames);
    const SortedSteps noisy = TimeSortedSteps(form, *window, kSteps, frames);

    const double mainStep = Median(mainSteps);
    const double step = Median(withWindow);
    const double own = Median(windowOnly);
    std::printf("All Channels window, %s: %d frames x %d channels, medians\n",
                qPrintable(QFileInfo(source).fileName()), frames, channels);
    std::printf("  open: made, shown and painted        : %8.1f ms  (target <= 50)\n",
                Median(opens));
    std::printf(
        "  the first, through the menu          : %8.1f ms  worst %.1f of %d processes "
        "(target <= 50); %.1f ms to the turn after\n",
        Median(firstShown), Worst(firstShown), kFirstOpenings, Median(firstSettled));
    std::printf("    the same, in this run              : %8.1f ms  (after the peers below)\n",
                opens.front());
    std::printf("    of which rows and statistics       : %8.2f ms\n", Median(rebuilds));
    std::printf(
        "  main window, another channel charted : %8.1f ms  (repaint included); the "
        "opening takes %.2f times that\n",
        Median(mainSwitches), Median(opens) / Median(mainSwitches));
    std::printf("  selector step, main window alone     : %8.3f ms  (its repaint included)\n",
                mainStep);
    std::printf(
        "  selector step, with the window open  : %8.3f ms  ratio %.2f to the main "
        "window alone\n",
        step, step / mainStep);
    std::printf(
        "  the window's own update for a step   : %8.3f ms  (target <= 3), %.2f of the "
        "main window's step\n",
        own, own / mainStep);
    auto printSorted = [mainStep](const char* what, const SortedSteps& steps) {
        std::printf(
            "    %s sorted by value : %8.3f ms  (target <= 3), worst %.2f, %.2f of the main "
            "window's step; %.0f rows repainted whole\n",
            what, Median(steps.ByValue), Worst(steps.ByValue), Median(steps.ByValue) / mainStep,
            Median(steps.Rows));
        std::printf("    %s sorted by raw   : %8.3f ms  worst %.2f\n", what, Median(steps.ByRaw),
                    Worst(steps.ByRaw));
    };
    printSorted("the same,", sorted);
    std::printf(
        "  longest gap between events, stepping : %8.1f ms with the window, %.1f ms "
        "sorted by value, %.1f ms without (target <= 50)\n",
        windowGap, sorted.Gap, mainGap);
    std::printf("  choosing a row, chart redrawn        : %8.2f ms\n", Median(switches));
    std::printf("  noise, six coefficients per channel  : %8.3f ms  the window's own update\n",
                Median(noisyOwn));
    printSorted("noise,   ", noisy);
    std::printf("    longest gap, noise sorted by value : %8.1f ms\n", noisy.Gap);
    return 0;
}
