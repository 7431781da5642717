/*
 * Answers the help and version options with plain text, so that they work without a window. The
 * arguments are scanned in order and the first match decides the result.
 */
#include "app/vexal-wod-decoder/desktop_command_line.h"

#include "vexal/version.h"

#include <cstdio>
#include <cstring>

namespace desktop {

namespace {

constexpr char kUsage[] =
    "Usage: vexal-wod-decoder [WODFILE]\n"
    "Shows the frames and channels of a WOD telemetry file of the satellite Vexal and plots\n"
    "one channel over the whole file. A WODFILE given on the command line is opened at start,\n"
    "as File, \"Open File\" opens it, and its CSV export is written beside it.\n"
    "\n"
    "  --help     show this text and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "The calibration is TaviCoef.csv in the program's folder. Qt's own options, such as\n"
    "-platform or -display, are accepted as well.\n";

// Compares the whole argument, case included: "--helpful" is no match.
bool Is(const char* argument, const char* option) { return std::strcmp(argument, option) == 0; }

}  // namespace

std::optional<int> AnswerInformationOptions(int argc, const char* const argv[]) {
    // Starts after the program's name and looks at each argument, so an option is also answered
    // when it follows a file name.
    for (int i = 1; i < argc; ++i) {
        if (Is(argv[i], "--help") || Is(argv[i], "-h")) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (Is(argv[i], "--version")) {
            std::fputs("vexal-wod-decoder " VEXAL_VERSION "\n", stdout);
            return 0;
        }
    }
    return std::nullopt;
}

}  // namespace desktop
