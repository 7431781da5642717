// How the chart keeps up on the largest legal WOD file (5999 frames of 129 channels, from
// samples/): the cursor following a selector step, a click that picks a frame, the statistics
// box on a zoom, saving a PNG, and the longest wait between processed events while the keys step
// the selector and the wheel zooms. Runs on the offscreen platform and prints medians, each
// against its target and against the bare operation it adds to.

#include "decoding/calibration_reader.h"
#include "decoding/telemetry_tables.h"
#include "viewer/chart/line_chart.h"
#include "viewer/main_window/form1.h"
#include "viewer/toolkit/common_dialog.h"
#include "viewer/toolkit/scroll_bar.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double Milliseconds(const QElapsedTimer& timer) {
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

// Notes when every event starts being handled; the longest time between two of them is the
// longest the window could not answer.
class EventClock : public QObject {
public:
    QElapsedTimer Clock;
    qint64 Last = 0;
    qint64 Longest = 0;
    bool Running = false;

    bool eventFilter(QObject*, QEvent*) override {
        if (!Running) return false;
        const qint64 now = Clock.nsecsElapsed();
        Longest = std::max(Longest, now - Last);
        Last = now;
        return false;
    }
};

QPoint AtRow(viewer::LineChart& chart, double row) {
    const double value = chart.yAxis->range().center();
    return QPointF(chart.xAxis->coordToPixel(row), chart.yAxis->coordToPixel(value)).toPoint();
}

void Click(QWidget* target, QPoint at) {
    const QPointF global = target->mapToGlobal(QPointF(at));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), global, Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
}

}  // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString samples =
        argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(VEXAL_SOURCE_DIR "/samples");
    const QString wodPath = samples + QStringLiteral("/vexal-2009-12-05-long.wod");
    wod::SetCalibrationFilePath(samples + QStringLiteral("/TaviCoef.csv"));

    // The export lands beside the file: a copy in a scratch folder keeps samples/ clean.
    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("long.wod"));
    if (!dir.isValid() || !QFile::copy(wodPath, copy)) {
        std::fprintf(stderr, "cannot copy %s\n", qPrintable(wodPath));
        return 1;
    }

    viewer::Form1 form;
    form.SetMessageBox([](const QString&, const QString& text) {
        std::fprintf(stderr, "error box: %s\n", qPrintable(text));
    });
    form.show();
    QCoreApplication::processEvents();
    form.OpenFile(copy);
    QCoreApplication::processEvents();
    const int frames = wod::Telemetry().FrameCounter - 1;
    viewer::LineChart& chart = form.Chart();
    viewer::ScrollBar& selector = form.Selector();
    if (frames < 2 || chart.RowCount() != frames) {
        std::fprintf(stderr, "the sample did not open\n");
        return 1;
    }

    // A selector step and its cursor; then the same step until it is painted (the fields, and
    // the chart where the cursor left and where it came); then a whole repaint of the chart.
    std::vector<double> steps;
    std::vector<double> stepsPainted;
    std::vector<double> barePaints;
    QCoreApplication::processEvents();
    for (int step = 0; step < 300; ++step) {
        const int position = 1 + (step * 97) % frames;
        QElapsedTimer timer;
        timer.start();
        selector.SetPosition(position);
        steps.push_back(Milliseconds(timer));
        selector.SetPosition(1 + (position + frames / 2) % frames);
        timer.restart();
        QCoreApplication::processEvents();
        stepsPainted.push_back(Milliseconds(timer));
        timer.restart();
        chart.repaint();
        barePaints.push_back(Milliseconds(timer));
    }

    // Click to frame: the click, the selector, the fields and the cursor.
    std::vector<double> clicks;
    for (int i = 0; i < 200; ++i) {
        const int row = 1 + (i * 131) % frames;
        const QPoint at = AtRow(chart, row);
        QElapsedTimer timer;
        timer.start();
        Click(&chart, at);
        clicks.push_back(Milliseconds(timer));
    }

    // A zoom with the statistics box shown, against the same zoom without it.
    std::vector<double> zoomsBare;
    std::vector<double> zoomsWithStatistics;
    for (const bool statistics : {false, true}) {
        chart.ShowStatistics(statistics);
        for (int i = 0; i < 200; ++i) {
            const int first = 1 + (i * 53) % (frames - 200);
            const int last = first + 20 + (i * 7) % 180;
            QElapsedTimer timer;
            timer.start();
            chart.ZoomToRows(first, last);
            (statistics ? zoomsWithStatistics : zoomsBare).push_back(Milliseconds(timer));
        }
        QElapsedTimer timer;
        timer.start();
        chart.ResetZoom();
        (statistics ? zoomsWithStatistics : zoomsBare).push_back(Milliseconds(timer));
    }

    // Saving a PNG, against the bare grab of the widget.
    std::vector<double> saves;
    std::vector<double> grabs;
    for (int i = 0; i < 9; ++i) {
        QElapsedTimer timer;
        timer.start();
        if (!chart.SaveImage(dir.filePath(QStringLiteral("chart.png")))) {
            std::fprintf(stderr, "the PNG was not saved\n");
            return 1;
        }
        saves.push_back(Milliseconds(timer));
        timer.restart();
        const QPixmap grabbed = chart.grab();
        grabs.push_back(Milliseconds(timer));
        (void)grabbed;
    }

    // The keys step the selector and the wheel zooms in and out, queued as the user's input
    // would be; every event's start is timed, painting included.
    EventClock events;
    app.installEventFilter(&events);
    selector.setFocus();
    const QPoint middle = AtRow(chart, frames / 2.0);
    int sent = 0;
    QTimer input;
    input.setInterval(0);
    QObject::connect(&input, &QTimer::timeout, [&] {
        if (sent == 600) {
            input.stop();
            QCoreApplication::quit();
            return;
        }
        if (sent % 3 == 2) {
            const int delta = (sent / 3) % 40 < 20 ? 120 : -120;
            const QPointF global = chart.mapToGlobal(QPointF(middle));
            QCoreApplication::postEvent(
                &chart, new QWheelEvent(QPointF(middle), global, QPoint(), QPoint(0, delta),
                                        Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false));
        } else {
            const int key = sent % 30 < 15 ? Qt::Key_Right : Qt::Key_PageDown;
            QCoreApplication::postEvent(&selector,
                                        new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier));
        }
        ++sent;
    });
    events.Clock.start();
    events.Running = true;
    input.start();
    app.exec();
    events.Running = false;

    std::printf(
        "Largest legal file: %d frames x %zu channels (samples/vexal-2009-12-05-long.wod)\n",
        frames, static_cast<std::size_t>(wod::Telemetry().Header.ChannelCount));
    std::printf("  selector step, cursor following : %7.3f ms  (target <= 2, %.2f of it)\n",
                Median(steps), Median(steps) / 2);
    std::printf(
        "    until painted                 : %7.3f ms  (a whole repaint of the chart %.3f ms)\n",
        Median(stepsPainted), Median(barePaints));
    std::printf("  click to frame                  : %7.3f ms  (target <= 5, %.2f of it)\n",
                Median(clicks), Median(clicks) / 5);
    std::printf(
        "  zoom with the statistics box    : %7.3f ms  (target <= 10, %.2f of it), "
        "without %.3f ms, ratio %.2f\n",
        Median(zoomsWithStatistics), Median(zoomsWithStatistics) / 10, Median(zoomsBare),
        Median(zoomsWithStatistics) / Median(zoomsBare));
    std::printf(
        "  save a PNG                      : %7.1f ms  (target <= 200, %.2f of it), "
        "bare grab %.1f ms, ratio %.2f\n",
        Median(saves), Median(saves) / 200, Median(grabs), Median(saves) / Median(grabs));
    std::printf(
        "  longest gap between events      : %7.1f ms  (target <= 50) over %d key and "
        "wheel events\n",
        static_cast<double>(events.Longest) / 1e6, sent);
    return 0;
}
