// Makes the README pictures of the Orbit Trend window: opens the window on an archive folder,
// plots the channels given, moves the pointer two thirds across the lanes and saves the window
// as a PNG. With --per-orbit, the lanes show the per-orbit summary.
//
//   trend_screenshot ARCHIVE_DIR CALIBRATION_FILE OUT.png [--per-orbit] CHANNEL...
//
// Run it on a real display (tools/screenshot_trend.sh uses a virtual X display).

#include "viewer/orbit_trend/orbit_trend_window.h"
#include "viewer/orbit_trend/trend_plot.h"

#include <QAction>
#include <QApplication>
#include <QListWidget>
#include <QMouseEvent>
#include <QPixmap>
#include <QTimer>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 5) {
        std::fprintf(stderr,
                     "usage: trend_screenshot ARCHIVE_DIR CALIBRATION OUT.png "
                     "[--per-orbit] CHANNEL...\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[3]);
    const bool perOrbit = std::strcmp(argv[4], "--per-orbit") == 0;
    viewer::OrbitTrendWindow window;
    window.resize(1100, 720);
    window.show();
    int status = 1;
    QObject::connect(&window, &viewer::OrbitTrendWindow::Loaded, &window, [&] {
        window.ChannelPicker().item(0)->setCheckState(Qt::Unchecked);
        for (int i = perOrbit ? 5 : 4; i < argc; ++i) window.SetChannelPlotted(atoi(argv[i]), true);
        if (perOrbit) window.findChild<QAction*>("TrendPerOrbit")->setChecked(true);
        // The pointer two thirds across, as a user reading the values would hold it.
        QTimer::singleShot(500, &window, [&] {
            viewer::TrendPlot& plot = window.Plot();
            const QRect area = plot.PlotArea();
            const QPointF at(area.left() + area.width() * 2 / 3, plot.LaneArea(0).center().y());
            QMouseEvent move(QEvent::MouseMove, at, plot.mapToGlobal(at), Qt::NoButton,
                             Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(&plot, &move);
            QTimer::singleShot(300, &window, [&] {
                status = window.grab().save(out, "PNG") ? 0 : 1;
                app.quit();
            });
        });
    });
    window.Load({QString::fromLocal8Bit(argv[1])}, QString::fromLocal8Bit(argv[2]));
    QTimer::singleShot(60000, &app, &QApplication::quit);
    app.exec();
    return status;
}
