// Makes the README picture of the All Channels window: opens a WOD file in the main window with
// the calibration given, moves to a third of the file, opens All Channels with a row beyond the
// first 30 selected and saves that window as a PNG.
//
//   all_channels_screenshot FILE.wod CALIBRATION_FILE OUT.png
//
// Run it on a real display (tools/screenshot-all-channels.sh uses a virtual X display). The
// export is written beside FILE.wod, as the open command writes it.

#include "decoding/calibration_reader.h"
#include "viewer/all_channels/all_channels_window.h"
#include "viewer/main_window/form1.h"
#include "viewer/toolkit/program_palette.h"

#include <QApplication>
#include <QPixmap>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: all_channels_screenshot FILE.wod CALIBRATION OUT.png\n");
        return 2;
    }
    viewer::UseProgramPalette();
    wod::SetCalibrationFilePath(QString::fromLocal8Bit(argv[2]));
    const QString input = QString::fromLocal8Bit(argv[1]);
    const QString out = QString::fromLocal8Bit(argv[3]);
    viewer::Form1 window;
    window.show();
    int status = 1;
    QTimer::singleShot(0, &window, [&] {
        window.OpenFile(input);
        viewer::ShowForScreenshot(window);
        QTimer::singleShot(500, &window, [&] {
            status = window.AllChannels()->grab().save(out, "PNG") ? 0 : 1;
            app.quit();
        });
    });
    app.exec();
    return status;
}
