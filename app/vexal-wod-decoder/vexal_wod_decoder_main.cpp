#include "app/vexal-wod-decoder/desktop_command_line.h"
#include "decoding/path_bytes.h"
#include "viewer/main_window/form1.h"
#include "viewer/toolkit/program_palette.h"
#include "viewer/toolkit/program_pictures.h"

#include <QApplication>
#include <QByteArray>

#include <optional>

// vexal-wod-decoder [WOD file]: the desktop program; a file given on the command line is opened
// at start as File, "Open File" would open it.
int main(int argc, char* argv[]) {
    if (const std::optional<int> status = desktop::AnswerInformationOptions(argc, argv)) {
        return *status;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vexal WOD Telemetry Decoder"));
    QApplication::setWindowIcon(viewer::ProgramIcon());
    viewer::UseProgramPalette();

    viewer::Form1 window;
    window.show();

    // QApplication has taken its own options out of argv; the path keeps its bytes, valid UTF-8
    // or not.
    if (argc > 1) {
        window.QueueOpenFile(wod::PathFromBytes(QByteArray(argv[1])));
    }
    return app.exec();
}
