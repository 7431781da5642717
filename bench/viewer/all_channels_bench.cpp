// How the All Channels window keeps up on the largest legal WOD file (5999 frames of 129
// channels, samples/vexal-2009-12-05-long.wod): opening it, following a step of the frame
// selector, and the longest gap between processed events while the selector steps. Each figure
// is set against the main window doing the same without it, in the same run. Runs on the
// offscreen platform and prints medians.
//
//   all_channels_bench [WOD file [calibration file]]

#include "decoding/calibration_reader.h"
#include "decoding/telemetry_tables.h"
#include "viewer/all_channels_window.h"
#include "viewer/channel_grid.h"
#include "viewer/channel_table_model.h"
#include "viewer/common_dialog.h"
#include "viewer/form1.h"
#include "viewer/line_chart.h"
#include "viewer/scroll_bar.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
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

double Milliseconds(const QElapsedTimer& timer) { return timer.nsecsElapsed() / 1e6; }

// Positions the selector visits: spread over the whole file, never the same twice in a row.
int StepPosition(int step, int frames) { return 1 + (step * 97) % frames; }

// Selector steps, each the user's: the step's own work, then the repaints it asked for.
std::vector<double> TimeSteps(viewer::Form1& form, int steps, int frames) {
    std::vector<double> times;
    for (int step = 0; step < steps; ++step) {
        QElapsedTimer timer;
        timer.start();
        form.Selector().SetPosition(StepPosition(step, frames));
        QCoreApplication::processEvents();
        times.push_back(Milliseconds(timer));
    }
    return times;
}

// The window's own part of selector steps: its rows follow the frame and repaint what changed.
std::vector<double> TimeWindowSteps(viewer::AllChannelsWindow& window, int steps, int frames) {
    std::vector<double> times;
    for (int step = 0; step < steps; ++step) {
        QElapsedTimer timer;
        timer.start();
        window.FollowFrame(StepPosition(step, frames));
        QCoreApplication::processEvents();
        times.push_back(Milliseconds(timer));
    }
    return times;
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
    return longest / 1e6;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    const QString samples = QStringLiteral(VEXAL_SAMPLES_DIR);
    const QString source =
        argc > 1 ? QString::fromLocal8Bit(argv[1]) : samples + "/vexal-2009-12-05-long.wod";
    const QString calibration =
        argc > 2 ? QString::fromLocal8Bit(argv[2]) : samples + "/TaviCoef.csv";
    // Decoded from a copy, so that the export lands in a scratch folder.
    QTemporaryDir dir;
    const QString wodPath = dir.filePath(QStringLiteral("long.wod"));
    if (!dir.isValid() || !QFile::copy(source, wodPath)) {
        std::fprintf(stderr, "cannot copy %s\n", qPrintable(source));
        return 1;
    }
    wod::SetCalibrationFilePath(calibration);

    viewer::Form1 form;
    form.CommonDialog1().SetChooser([&wodPath](const viewer::CommonDialog&) { return wodPath; });
    form.SetMessageBox([](const QString&, const QString& text) {
        std::fprintf(stderr, "error box: %s\n", qPrintable(text));
    });
    form.show();
    QCoreApplication::processEvents();
    form.OpenWodFile();
    QCoreApplication::processEvents();
    const wod::TelemetryTables& t = wod::Telemetry();
    const int frames = t.FrameCounter - 1;
    const int channels = t.Header.ChannelCount;
    if (!t.FramesComplete || frames < 1) {
        std::fprintf(stderr, "the decode did not read the file\n");
        return 1;
    }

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

    // Opening: the first time through the menu, then windows made and shown afresh.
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
    QCoreApplication::processEvents();

    // Steps with the window open: the main window's work, the window's, and their repaints.
    const std::vector<double> withWindow = TimeSteps(form, kSteps, frames);
    const std::vector<double> windowOnly = TimeWindowSteps(*window, kSteps, frames);
    // Sorted by the value column, every step sorts the rows again and repaints every one shown.
    window->Table()->sortByColumn(viewer::ChannelTableModel::kValue, Qt::DescendingOrder);
    const std::vector<double> sortedSteps = TimeWindowSteps(*window, kSteps, frames);
    window->Table()->sortByColumn(viewer::ChannelTableModel::kPosition, Qt::AscendingOrder);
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

    const double mainStep = Median(mainSteps);
    const double step = Median(withWindow);
    const double own = Median(windowOnly);
    std::printf("All Channels window, %s: %d frames x %d channels, medians\n",
                qPrintable(QFileInfo(source).fileName()), frames, channels);
    std::printf(
        "  open: made, shown and painted        : %8.1f ms  (target <= 50); the first, "
        "through the menu, %.1f ms\n",
        Median(opens), opens.front());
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
    std::printf(
        "    the same, sorted by value          : %8.3f ms  (rows sorted again, every "
        "row shown repainted)\n",
        Median(sortedSteps));
    std::printf(
        "  longest gap between events, stepping : %8.1f ms with the window, %.1f ms "
        "without (target <= 50)\n",
        windowGap, mainGap);
    std::printf("  choosing a row, chart redrawn        : %8.2f ms\n", Median(switches));
    return 0;
}
