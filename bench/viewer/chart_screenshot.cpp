// Makes the README's picture of the main window with the frame cursor, a zoom and the
// statistics box: opens a WOD file as the open command does, steps the selector, zooms into part
// of the file, turns the statistics on and saves the window's picture.
//
//   chart_screenshot FILE.wod TaviCoef.csv OUT.png [FRAME FIRST LAST]
//
// Run it under xvfb-run for a real window (tools/screenshot.sh does the same for docs/).

#include "decoding/calibration_reader.h"
#include "viewer/chart/line_chart.h"
#include "viewer/main_window/form1.h"
#include "viewer/toolkit/scroll_bar.h"

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QPixmap>
#include <QTimer>

#include <cstdio>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr,
                     "usage: chart_screenshot FILE.wod TaviCoef.csv OUT.png [FRAME FIRST LAST]\n");
        return 2;
    }
    const QString wodPath = QString::fromLocal8Bit(argv[1]);
    wod::SetCalibrationFilePath(QString::fromLocal8Bit(argv[2]));
    const QString out = QString::fromLocal8Bit(argv[3]);
    const int frame = argc > 4 ? std::atoi(argv[4]) : 0;
    const int first = argc > 5 ? std::atoi(argv[5]) : 0;
    const int last = argc > 6 ? std::atoi(argv[6]) : 0;

    viewer::Form1 window;
    window.show();
    int result = 1;
    QTimer::singleShot(200, &window, [&] {
        window.OpenFile(wodPath);
        viewer::LineChart& chart = window.Chart();
        if (first > 0 && last > first) chart.ZoomToRows(first, last);
        window.Selector().SetPosition(frame > 0 ? frame : chart.RowCount() / 2);
        chart.ShowStatistics(true);
        // The pointer over the cursor's frame shows its marker.
        const int row = window.Selector().Position();
        const QPoint at =
            QPointF(chart.xAxis->coordToPixel(row), chart.yAxis->coordToPixel(chart.RowValue(row)))
                .toPoint();
        QMouseEvent move(QEvent::MouseMove, QPointF(at), chart.mapToGlobal(QPointF(at)),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&chart, &move);
        QTimer::singleShot(300, &window, [&] {
            result = window.grab().save(out, "PNG") ? 0 : 1;
            QApplication::quit();
        });
    });
    app.exec();
    return result;
}
