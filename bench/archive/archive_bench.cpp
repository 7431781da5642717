// The trend window on a year of orbits: from the dialog's answer to the first drawn chart,
// against the pure reader reading the same files one after another (what a report of the
// files would have to do at least) and against `wod2csv --report -r` on the same folder (the
// wod2csv beside this program). Also the longest gap between processed events while the
// window loads, its peak memory, the redraw of a zoom and a pan step at the whole span, and with
// eight lanes with envelopes: the redraw at the whole span against a bare redraw of the same
// chart, and a cursor move with the readout of every lane against the same bare redraw. With a
// limits file, the open with it (the default limits file in a scratch configuration folder)
// against the open without one, rounds alternating.
//
//   archive_bench ARCHIVE_DIR CALIBRATION_FILE [ROUNDS [LIMITS_FILE]]
//   archive_bench ARCHIVE_DIR CALIBRATION_FILE ROUNDS --per-orbit
//
// With --per-orbit (for a decade), only the opening: the window with "Per-Orbit Summary" checked,
// from the dialog's answer to the first drawn per-orbit chart, paired with the pure reader and
// with the same window opening without the summary.
//
// Runs on the offscreen platform unless another is chosen; prints medians.

#include "decoding/calibration_reader.h"
#include "decoding/folder_walk.h"
#include "decoding/orbit_archive.h"
#include "decoding/wod_reader.h"
#include "viewer/orbit_trend/orbit_trend_window.h"
#include "viewer/orbit_trend/trend_plot.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include <sys/resource.h>

namespace {

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double PeakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Every file of the archive through the pure reader, one after another.
double ReadAll(const QString& folder, int& frames) {
    QElapsedTimer timer;
    timer.start();
    frames = 0;
    for (const QString& path : wod::FindWodFiles(folder)) {
        const wod::WodReadResult read = wod::ReadWodFile(path);
        if (read.Ok()) frames += read.Data->FrameCount;
    }
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

// The merge engine alone, in this thread: the reads added in order, then the merge, then the
// points of one channel.
struct EngineRun {
    double ReadMs = 0;
    double MergeMs = 0;
    double ValuesMs = 0;
};
EngineRun MergeAll(const QString& folder, const std::shared_ptr<const wod::CoefTableType>& table) {
    EngineRun run;
    QElapsedTimer timer;
    timer.start();
    wod::OrbitArchive archive(table);
    for (const QString& path : wod::FindWodFiles(folder)) archive.AddFile(path);
    run.ReadMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    timer.restart();
    archive.Merge();
    run.MergeMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    timer.restart();
    double sum = 0;
    const int channel = archive.Channels().front().Number;
    for (int row = 0; row < archive.RowCount(); ++row)
        sum += archive.Value(row, channel).value_or(0);
    run.ValuesMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    if (sum == 0.125) std::printf(" ");
    return run;
}

// `wod2csv --report -r` on the folder, its blocks dropped; -1 when it did not end well.
double ReportAll(const QString& wod2csv, const QString& folder, const QString& calibration) {
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    process.start(wod2csv, {"--calibration", calibration, "--report", "-r", folder});
    if (!process.waitForFinished(600000) || process.exitStatus() != QProcess::NormalExit) return -1;
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

struct WindowRun {
    double Milliseconds = 0;
    double LongestGapMs = 0;
};

// Opens a window on the folder and waits for its first drawn chart. With `keep`, the window
// stays open for the redraw measures; with `perOrbit`, "Per-Orbit Summary" is checked before.
WindowRun OpenWindow(const QString& folder, const QString& calibration,
                     viewer::OrbitTrendWindow** keep = nullptr, bool perOrbit = false) {
    WindowRun run;
    QElapsedTimer sinceTick;
    QTimer ticks;
    ticks.setTimerType(Qt::PreciseTimer);
    ticks.setInterval(1);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        run.LongestGapMs =
            std::max(run.LongestGapMs, static_cast<double>(sinceTick.nsecsElapsed()) / 1e6);
        sinceTick.restart();
    });

    QElapsedTimer timer;
    timer.start();
    auto* window = new viewer::OrbitTrendWindow;
    window->resize(1200, 700);
    window->show();
    if (perOrbit) window->findChild<QAction*>("TrendPerOrbit")->setChecked(true);
    QEventLoop loop;
    QObject::connect(window, &viewer::OrbitTrendWindow::Loaded, &loop, [&] {
        window->Plot().replot(QCustomPlot::rpImmediateRefresh);
        run.Milliseconds = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        loop.quit();
    });
    sinceTick.start();
    ticks.start();
    window->Load({folder}, calibration);
    loop.exec();
    ticks.stop();
    if (keep) {
        *keep = window;
    } else {
        delete window;
    }
    return run;
}

// The per-orbit summary of the folder against the pure reader over the same files, rounds
// alternating; the plain opening (the frames, no summary) beside them.
int PerOrbitOpening(const QString& folder, const QString& calibration, int rounds) {
    int frames = 0;
    ReadAll(folder, frames);  // the files into the page cache
    const double before = PeakMegabytes();
    viewer::OrbitTrendWindow* window = nullptr;
    const WindowRun first = OpenWindow(folder, calibration, &window, true);
    const int orbits = static_cast<int>(window->Plot().Series().front().Orbits.size());
    std::printf("archive: %d files given, %d frames read, %d rows, %d orbits drawn\n",
                window->Archive()->FileCount(), frames, window->Archive()->RowCount(), orbits);
    std::printf("peak resident memory: %.1f MB after the first window (%.1f MB before it)\n",
                PeakMegabytes(), before);
    delete window;
    std::vector<double> reads, summaries, plains, gaps{first.LongestGapMs};
    std::vector<double> ratios;
    for (int round = 0; round < rounds; ++round) {
        reads.push_back(ReadAll(folder, frames));
        const WindowRun run = OpenWindow(folder, calibration, nullptr, true);
        summaries.push_back(run.Milliseconds);
        gaps.push_back(run.LongestGapMs);
        ratios.push_back(summaries.back() / reads.back());
        plains.push_back(OpenWindow(folder, calibration).Milliseconds);
        std::printf(
            "round %d: reader %.1f ms, per-orbit window %.1f ms (%.2fx), plain window "
            "%.1f ms\n",
            round + 1, reads.back(), summaries.back(), ratios.back(), plains.back());
    }
    const double read = Median(reads);
    const double summary = Median(summaries);
    std::printf("pure reader, every file: %.1f ms (median of %d)\n", read, rounds);
    std::printf(
        "trend window with the per-orbit summary, dialog answer to first drawn chart: %.1f ms "
        "(median of %d)\n",
        summary, rounds);
    std::printf(
        "ratio per-orbit window / reader: %.2fx of the medians, %.2fx median of the "
        "pairs (target at most 1.2x)\n",
        summary / read, Median(ratios));
    std::printf("the same window without the summary: %.1f ms (median of %d)\n", Median(plains),
                rounds);
    std::printf("longest gap between processed events while loading: %.1f ms\n",
                *std::max_element(gaps.begin(), gaps.end()));
    // Where the window's time goes: the merge engine's steps alone, in one thread.
    const EngineRun engine = MergeAll(folder, wod::ReadCalibrationFile(calibration).Table);
    std::printf(
        "merge engine in one thread: read and add %.1f ms, merge %.1f ms, one channel's values "
        "%.1f ms\n",
        engine.ReadMs, engine.MergeMs, engine.ValuesMs);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: archive_bench ARCHIVE_DIR CALIBRATION_FILE [ROUNDS]\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const QString calibration = QString::fromLocal8Bit(argv[2]);
    const int rounds = argc > 3 ? std::max(1, atoi(argv[3])) : 5;
    if (argc > 4 && QString::fromLocal8Bit(argv[4]) == QLatin1String("--per-orbit"))
        return PerOrbitOpening(folder, calibration, rounds);

    int frames = 0;
    ReadAll(folder, frames);  // the files into the page cache
    const double before = PeakMegabytes();
    viewer::OrbitTrendWindow* window = nullptr;
    const WindowRun first = OpenWindow(folder, calibration, &window);
    const double peak = PeakMegabytes();
    const wod::ArchiveCounts counts = window->Archive()->Counts();
    std::printf(
        "archive: %d files given, %d read, %d frames read, %d rows, %d duplicates, "
        "%d conflicts, %d gaps, %d skipped\n",
        window->Archive()->FileCount(), counts.FilesRead, frames, counts.Frames, counts.Duplicates,
        counts.Conflicts, counts.Gaps, counts.Skipped);
    std::printf("peak resident memory: %.1f MB after the first window (%.1f MB before it)\n", peak,
                before);

    // Redraws at the whole span with four channels plotted.
    for (int number : {1, 2, 3}) {
        window->SetChannelPlotted(
            window->Archive()->Channels()[static_cast<std::size_t>(number)].Number, true);
    }
    viewer::TrendPlot& plot = window->Plot();
    const double centre = plot.PlotArea().center().x();
    std::vector<double> zooms, pans;
    for (int i = 0; i < 15; ++i) {
        plot.ShowWholeSpan();
        QElapsedTimer timer;
        timer.start();
        plot.ZoomAt(centre, 0.8);
        plot.replot(QCustomPlot::rpImmediateRefresh);
        zooms.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        timer.restart();
        plot.PanBy(i % 2 ? 40 : -40);
        plot.replot(QCustomPlot::rpImmediateRefresh);
        pans.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    std::vector<double> statistics;
    plot.SetStatisticsShown(true);
    for (int i = 0; i < 15; ++i) {
        plot.ShowWholeSpan();
        QElapsedTimer timer;
        timer.start();
        plot.ZoomAt(centre, 0.8);
        plot.replot(QCustomPlot::rpImmediateRefresh);
        statistics.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    // Eight lanes with envelopes at the whole span: the whole year aggregated and drawn, against
    // a redraw of the same chart at the same view (nothing aggregated); a cursor move with the
    // readout of the eight lanes, against the same bare redraw.
    for (int number : {4, 5, 6, 7}) {
        window->SetChannelPlotted(
            window->Archive()->Channels()[static_cast<std::size_t>(number)].Number, true);
    }
    plot.SetStatisticsShown(false);
    auto* readout = window->findChild<QLabel*>("TrendReadout");
    const int lanes = static_cast<int>(plot.Series().size());
    std::vector<double> wholeRedraws, bareRepaints, cursorMoves;
    plot.ShowWholeSpan();
    plot.repaint();
    const QRect area = plot.PlotArea();
    for (int i = 0; i < 15; ++i) {
        plot.SetView(plot.ViewFirst() + 3600, plot.ViewLast());  // away from the whole span
        QElapsedTimer watch;
        watch.start();
        plot.ShowWholeSpan();
        plot.replot(QCustomPlot::rpImmediateRefresh);
        wholeRedraws.push_back(static_cast<double>(watch.nsecsElapsed()) / 1e6);
        watch.restart();
        plot.replot(QCustomPlot::rpImmediateRefresh);
        bareRepaints.push_back(static_cast<double>(watch.nsecsElapsed()) / 1e6);
        const QPointF at(area.left() + area.width() * (i + 1) / 17.0,
                         plot.LaneArea(0).center().y());
        watch.restart();
        QMouseEvent move(QEvent::MouseMove, at, plot.mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(&plot, &move);
        plot.repaint();
        readout->repaint();
        cursorMoves.push_back(static_cast<double>(watch.nsecsElapsed()) / 1e6);
    }
    const QString lastReadout = readout->text();
    delete window;

    const auto table = wod::ReadCalibrationFile(calibration).Table;
    std::vector<double> engineReads, merges, values;
    for (int round = 0; round < rounds; ++round) {
        const EngineRun run = MergeAll(folder, table);
        engineReads.push_back(run.ReadMs);
        merges.push_back(run.MergeMs);
        values.push_back(run.ValuesMs);
    }
    std::printf(
        "merge engine in one thread: read and add %.1f ms, merge %.1f ms, one channel's "
        "values %.1f ms (medians)\n",
        Median(engineReads), Median(merges), Median(values));

    const QString wod2csv = QCoreApplication::applicationDirPath() + "/wod2csv";
    const bool reportable = QFileInfo(wod2csv).isExecutable();
    if (!reportable) {
        std::printf("no %s: the ratio against its report is left out\n", qPrintable(wod2csv));
    }
    std::vector<double> reads, opens, reports, gaps{first.LongestGapMs};
    for (int round = 0; round < rounds; ++round) {
        if (reportable) reports.push_back(ReportAll(wod2csv, folder, calibration));
        reads.push_back(ReadAll(folder, frames));
        const WindowRun run = OpenWindow(folder, calibration);
        opens.push_back(run.Milliseconds);
        gaps.push_back(run.LongestGapMs);
    }
    const double read = Median(reads);
    const double open = Median(opens);
    std::printf("pure reader, every file: %.1f ms (median of %d)\n", read, rounds);
    std::printf("trend window, dialog answer to first drawn chart: %.1f ms (median of %d)\n", open,
                rounds);
    std::printf("ratio window / reader: %.2fx\n", open / read);
    if (reportable) {
        const double report = Median(reports);
        std::printf("wod2csv --report -r on the folder: %.1f ms (median of %d)\n", report, rounds);
        std::printf("ratio window / wod2csv --report: %.2fx (target at most 1.5x)\n",
                    open / report);
    }
    std::printf("longest gap between processed events while loading: %.1f ms (target at most 50)\n",
                *std::max_element(gaps.begin(), gaps.end()));
    std::printf(
        "redraw at the whole span, four channels: zoom step %.1f ms, pan step %.1f ms "
        "(target at most 30)\n",
        Median(zooms), Median(pans));
    std::printf("the same zoom step with the statistics box shown: %.1f ms\n", Median(statistics));
    const double whole = Median(wholeRedraws), bare = Median(bareRepaints);
    const double cursor = Median(cursorMoves);
    std::printf(
        "%d lanes with envelopes, redraw at the whole span: %.1f ms (target at most 30); a bare "
        "redraw of the same chart %.1f ms: ratio %.2f\n",
        lanes, whole, bare, whole / bare);
    std::printf(
        "%d lanes, cursor move with the readout: %.2f ms (target at most 5); ratio to the bare "
        "redraw %.2f\n",
        lanes, cursor, cursor / bare);
    std::printf("last readout: %s\n", qPrintable(lastReadout));

    if (argc > 4) {
        // The default limits file as the window looks for it: in $XDG_CONFIG_HOME/Vexal/ of a
        // scratch folder, there for the opens with limits and gone for those without.
        const QString limits = QString::fromLocal8Bit(argv[4]);
        QTemporaryDir config;
        const QString target = config.filePath(QStringLiteral("Vexal/WodLimits.csv"));
        if (!config.isValid() || !QDir().mkpath(config.filePath(QStringLiteral("Vexal")))) {
            std::fprintf(stderr, "no scratch configuration folder\n");
            return 1;
        }
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        const QString beside = QCoreApplication::applicationDirPath() + "/WodLimits.csv";
        if (QFileInfo::exists(beside)) {
            std::printf("%s is there: the opens without limits would read it; left out\n",
                        qPrintable(beside));
            return 0;
        }
        std::vector<double> with, without, withGaps, pairs;
        std::size_t excursions = 0;
        QString status;
        for (int round = 0; round < rounds; ++round) {
            QFile::remove(target);
            without.push_back(OpenWindow(folder, calibration).Milliseconds);
            if (!QFile::copy(limits, target)) {
                std::fprintf(stderr, "cannot copy %s\n", qPrintable(limits));
                return 1;
            }
            viewer::OrbitTrendWindow* limited = nullptr;
            const WindowRun run = OpenWindow(folder, calibration, &limited);
            with.push_back(run.Milliseconds);
            withGaps.push_back(run.LongestGapMs);
            pairs.push_back(with.back() / without.back());
            excursions = limited->Excursions().size();
            status = limited->StatusText();
            if (!limited->Limits()) {
                std::fprintf(stderr, "the window did not use %s: %s\n", qPrintable(limits),
                             qPrintable(limited->LimitsErrorText()));
                return 1;
            }
            delete limited;
        }
        const double plain = Median(without), limited = Median(with);
        std::printf("trend window open without limits: %.1f ms; with %s: %.1f ms (medians of %d)\n",
                    plain, qPrintable(QFileInfo(limits).fileName()), limited, rounds);
        std::printf(
            "ratio with limits / without: %.2fx of the medians, %.2fx median of the pairs "
            "(target at most 1.1x)\n",
            limited / plain, Median(pairs));
        std::printf("with limits: %zu excursions; longest gap between processed events %.1f ms\n",
                    excursions, *std::max_element(withGaps.begin(), withGaps.end()));
        std::printf("status line with limits: %s\n", qPrintable(status));
    }
    return 0;
}
