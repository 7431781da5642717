// Makes the README picture of the Orbit Trend window: opens the window on an archive folder,
// plots the channels given, points at one of their frames and saves the window as a PNG.
//
//   trend_screenshot ARCHIVE_DIR CALIBRATION_FILE OUT.png CHANNEL...
//
// Run it on a real display (tools/screenshot_trend.sh uses a virtual X display).

#include "viewer/orbit_trend_window.h"
#include "viewer/trend_plot.h"

#include <QApplication>
#include <QListWidget>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 5) {
        std::fprintf(stderr,
                     "usage: trend_screenshot ARCHIVE_DIR CALIBRATION OUT.png CHANNEL...\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[3]);
    viewer::OrbitTrendWindow window;
    window.resize(1100, 620);
    window.show();
    int status = 1;
    QObject::connect(&window, &viewer::OrbitTrendWindow::Loaded, &window, [&] {
        window.ChannelPicker().item(0)->setCheckState(Qt::Unchecked);
        for (int i = 4; i < argc; ++i) window.SetChannelPlotted(atoi(argv[i]), true);
        // Hover over a point two thirds across, as a user reading a value would.
        QTimer::singleShot(500, &window, [&] {
            viewer::TrendPlot& plot = window.Plot();
            const QRect area = plot.PlotArea();
            const int x = area.left() + area.width() * 2 / 3;
            for (int y = area.top(); y <= area.bottom(); ++y) {
                if (plot.PointAt(QPoint(x, y)).Series >= 0) {
                    plot.SetHover(plot.PointAt(QPoint(x, y)));
                    break;
                }
            }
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
