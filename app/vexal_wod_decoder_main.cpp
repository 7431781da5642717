#include "viewer/all_channels_window.h"
#include "viewer/form1.h"
#include "viewer/program_pictures.h"

#include <QApplication>
#include <QMetaObject>
#include <QPixmap>
#include <QStringList>

// vexal-wod-decoder [WOD file]: the desktop program; a file given on the command line is opened
// at start as File, "Open File" would open it.
int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vexal WOD Telemetry Decoder"));
    QApplication::setWindowIcon(viewer::ProgramIcon());

    Form1 window;
    window.show();

    const QStringList arguments = QApplication::arguments();
    if (arguments.size() > 1) {
        const QString path = arguments.at(1);
        // tools/screenshot.sh: with VEXAL_SCREENSHOT set, the window saves its picture there
        // once the file is open, and the program ends.
        const QString screenshot = qEnvironmentVariable("VEXAL_SCREENSHOT");
        // tools/screenshot-all-channels.sh: the same for the All Channels window.
        const QString channelsShot = qEnvironmentVariable("VEXAL_SCREENSHOT_ALL_CHANNELS");
        QMetaObject::invokeMethod(
            &window,
            [&window, path, screenshot, channelsShot] {
                window.OpenFile(path);
                if (!channelsShot.isEmpty()) {
                    viewer::ShowForScreenshot(window);
                    QCoreApplication::exit(
                        window.AllChannels()->grab().save(channelsShot, "PNG") ? 0 : 1);
                    return;
                }
                if (screenshot.isEmpty()) return;
                QCoreApplication::processEvents();
                QCoreApplication::exit(window.grab().save(screenshot, "PNG") ? 0 : 1);
            },
            Qt::QueuedConnection);
    }
    return app.exec();
}
