/*
 * Turns the argument list into a filled Options, or into an exit status that ends the run before
 * any input is looked at. ParseArguments() goes through the arguments once: plain flags are
 * matched in an if chain, options with a value through the table kValueOptions, whose Take
 * functions check the value and store it. Which options go together is tested only after the whole
 * line is read, so their order on it does not matter. Errors pass through UsageError(), whose
 * status ParseArguments() returns as its own result.
 */
#include "app/wod2csv/wod2csv_options.h"

#include "app/wod2csv/console_output.h"

#include "decoding/path_bytes.h"

#include "vexal/version.h"

#include <iterator>

namespace wod2csv {

namespace {

// Printed through QString::fromLatin1(), so the text has to stay within Latin-1. The rules on
// which options go together are stated here and tested at the end of ParseArguments(); a change to
// one needs the other.
constexpr char kUsage[] =
    "Usage: wod2csv [--calibration FILE] WODFILE...\n"
    "  or:  wod2csv [OPTION]... (WODFILE | FOLDER)...\n"
    "  or:  wod2csv --merge OUT.csv [OPTION]... (WODFILE | FOLDER)...\n"
    "  or:  wod2csv --report [--limits FILE] [--calibration FILE] [-r] (WODFILE | FOLDER)...\n"
    "  or:  wod2csv --check [--limits FILE] [--calibration FILE] [-r] [-q] [-j N] [--portable]\n"
    "               (WODFILE | FOLDER)...\n"
    "  or:  wod2csv --summary OUT.csv [OPTION]... (WODFILE | FOLDER)...\n"
    "Decodes each WOD telemetry file and writes its CSV export beside it: the file's name\n"
    "without its last extension, then \".csv\". A folder stands for the files in it whose\n"
    "names end in \".wod\" (in any case), in byte order of their paths.\n"
    "\n"
    "  --calibration FILE   read the calibration from FILE instead of TaviCoef.csv in the\n"
    "                       program's folder\n"
    "  --merge OUT.csv      write one timeline of all inputs to OUT.csv instead of one export\n"
    "                       per file: frames merged by time (a frame received twice is kept\n"
    "                       once, from the first file given), one column per channel of all\n"
    "                       files in ascending number, empty where a file lacks the channel;\n"
    "                       ends with \"N files, F frames, D duplicates, C conflicts, G gaps,\n"
    "                       S skipped\" on standard error; OUT.csv \"-\" is standard output,\n"
    "                       a device or a FIFO is written through\n"
    "  --summary OUT.csv    write one row per file to OUT.csv instead of one export per\n"
    "                       file: File, Start, End, Frames, then each channel's min, mean\n"
    "                       and max; rows by the time of the first frame; ends with \"N\n"
    "                       files, F frames, S skipped\" on standard error; OUT.csv as\n"
    "                       for --merge\n"
    "  --portable           write the exports (or OUT.csv) in the form scripts read: time\n"
    "                       as 2009-12-04T13:10:55Z (UTC), \".\" decimals, unique header labels\n"
    "                       \"name [unit]\" or \"ch N\", no comma at the end of a line\n"
    "  -o, --output-dir DIR\n"
    "                       write the exports into DIR instead of beside each input\n"
    "  -r, --recursive      walk the subfolders of a folder too (linked folders are not\n"
    "                       entered)\n"
    "  --no-clobber         skip an input whose export already exists\n"
    "  -j, --jobs N         convert (or, with --summary, read) N files at a time, at most 4\n"
    "                       per core (exports and lines as with one at a time; --merge and\n"
    "                       --report read one file at a time)\n"
    "  -q, --quiet          no line per file on standard output; errors are still shown\n"
    "  --report             print what each file holds (size, header times, interval,\n"
    "                       channels, frames, gaps and repeats, channels without\n"
    "                       calibration), one block per file, and write no file\n"
    "  --check              read the inputs as one timeline and print every excursion out\n"
    "                       of the limits, tab-separated, oldest first; write no file\n"
    "  --limits FILE        read the limits from FILE instead of WodLimits.csv beside the\n"
    "                       program or in ~/.config/Vexal/ (with --check and --report)\n"
    "  --help               show this text and exit\n"
    "  --version            show the version and exit\n"
    "  --                   end of options: every further argument is a WOD file or folder\n"
    "\n"
    "A conversion of more than one input closes with \"converted N, failed F, skipped S\"\n"
    "on standard error, unless it is of the first form, which prints what it always has.\n"
    "--merge goes with neither -o nor --no-clobber; --report goes with none of --merge,\n"
    "--portable, -o, --no-clobber and -q. An option that takes a value is given once.\n"
    "An input given more than once is taken once. Only a regular file is replaced: an\n"
    "export path that is a folder, a device, a FIFO or a socket is refused (error 75), and\n"
    "a link is followed to the file it leads to unless another user planted it in a\n"
    "sticky world-writable folder.\n"
    "\n"
    "--check goes with none of --merge, --report, -o and --no-clobber; --summary goes with\n"
    "none of --merge, --report, --check, -o and --no-clobber.\n"
    "\n"
    "Exit status: 0 when every file was decoded and exported without an error, 1 when any\n"
    "error was shown, 2 for a usage error. --check: 4 with a critical excursion, else 3\n"
    "with a warning excursion, else 1 after an error, else 0.\n";

// Returns the status rather than leaving the program, so that a caller can tell the error and stop
// parsing in one statement: `return UsageError(...)`. The message is put in by a single arg()
// call, so a "%1" inside a quoted argument is printed as it stands.
int UsageError(const QString& message) {
    Print(stderr, QStringLiteral("wod2csv: %1\n"
                                 "Try 'wod2csv --help' for more information.\n")
                      .arg(message));
    return kExitUsage;
}

// Whether arg is the option `name` with its value given in the same argument ("--merge=x").
bool TakesInline(const QString& arg, const QString& name, QString& value) {
    // The "=" is part of the comparison, so "--mergex=a" does not pass for --merge. Only the first
    // "=" divides: "--merge=a=b" gives "a=b", and "--merge=" gives an empty value, which is left
    // to the option's Take function to refuse.
    if (!arg.startsWith(name + u'=')) return false;
    value = arg.mid(name.size() + 1);
    return true;
}

// An option that takes one value: --name VALUE, --name=VALUE, and its short form -x VALUE (or
// -xVALUE where attached). Each may be given once; a second time is a usage error, so that no
// value silently wins over another. A new such option is a new line of kValueOptions.
struct ValueOption {
    // Both names are written with their dashes, as they are compared with the whole argument. The
    // long one also stands for the option in the message about a second use, whichever form was
    // typed.
    const char* LongName;
    const char* ShortName;  // nullptr: none
    bool Attached;          // the short form also takes its value in the same argument ("-j4")
    const char* Needs;      // the usage error of a missing value
    // Takes the value; returns the usage error's text when it is not one.
    std::optional<QString> (*Take)(Options& options, const QString& value);
};

// A path that must not be empty.
template <std::optional<QString> Options::*target>
std::optional<QString> TakePath(Options& options, const QString& value) {
    // An empty text, unlike nullopt, is an error: ParseArguments() then shows the option's Needs
    // text, so this one function serves every path option without knowing its name.
    if (value.isEmpty()) return QString();
    options.*target = value;
    return std::nullopt;
}

// A whole number from 1.
std::optional<QString> TakeJobs(Options& options, const QString& value) {
    bool number = false;
    const int n = value.toInt(&number);
    // toInt() clears `number` for text such as "2.5" or "x" and for a number too large for an int.
    // It would accept "+4", hence the separate test for the sign. 0 and negative numbers fail n <
    // 1; no upper bound is applied here.
    if (!number || n < 1 || value.startsWith(u'+')) {
        return QStringLiteral("--jobs needs a whole number from 1, not '%1'")
            .arg(wod::ShellQuoted(value));
    }
    options.Jobs = n;
    return std::nullopt;
}

// A row's position is also its index in the `given` array of ParseArguments(), which takes its
// size from this table, so a new row needs no change there.
constexpr ValueOption kValueOptions[] = {
    {"--calibration", nullptr, false, "--calibration needs a file",
     &TakePath<&Options::Calibration>},
    {"--merge", nullptr, false, "--merge needs a file", &TakePath<&Options::Merge>},
    {"--summary", nullptr, false, "--summary needs a file", &TakePath<&Options::Summary>},
    {"--output-dir", "-o", false, "--output-dir needs a folder", &TakePath<&Options::OutputDir>},
    {"--jobs", "-j", true, "--jobs needs a number", &TakeJobs},
    {"--limits", nullptr, false, "--limits needs a file", &TakePath<&Options::Limits>},
};

}  // namespace

// nullopt means that the run goes on with `options`. After a usage error `options` may be partly
// filled, since values are stored as they are met.
std::optional<int> ParseArguments(const QStringList& args, Options& options) {
    bool optionsEnded = false;
    bool given[std::size(kValueOptions)] = {};
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& arg = args[i];
        // A lone "-" and an empty argument count as inputs, not as options. optionsEnded is tested
        // first, so after "--" even "-r" or a second "--" is an input.
        if (optionsEnded || arg == u"-" || !arg.startsWith(u'-')) {
            options.Inputs << arg;
            continue;
        }
        if (arg == u"--") {
            optionsEnded = true;
            continue;
        }
        // Takes effect where it stands: later arguments are not read, while a usage error further
        // left has already ended the parse. If the text cannot be printed, the status is 1 instead
        // of 0.
        if (arg == u"--help" || arg == u"-h") {
            return Print(stdout, QString::fromLatin1(kUsage)) ? kExitOk : kExitDecodeError;
        }
        if (arg == u"--version") {
            return Print(stdout, QStringLiteral("wod2csv " VEXAL_VERSION "\n")) ? kExitOk
                                                                                : kExitDecodeError;
        }

        // These flags may be repeated without effect. Each is compared whole, so short ones cannot
        // be joined: "-rq" matches nothing here or in the table and ends as an unknown option.
        bool known = true;
        if (arg == u"--portable") {
            options.Portable = true;
        } else if (arg == u"-r" || arg == u"--recursive") {
            options.Recursive = true;
        } else if (arg == u"--no-clobber") {
            options.NoClobber = true;
        } else if (arg == u"-q" || arg == u"--quiet") {
            options.Quiet = true;
        } else if (arg == u"--report") {
            options.Report = true;
        } else if (arg == u"--check") {
            options.Check = true;
        } else {
            known = false;
        }
        if (known) continue;

        bool matched = false;
        for (std::size_t k = 0; k < std::size(kValueOptions) && !matched; ++k) {
            const ValueOption& option = kValueOptions[k];
            const QString longName = QString::fromLatin1(option.LongName);
            const QString shortName =
                option.ShortName ? QString::fromLatin1(option.ShortName) : QString();
            QString value;
            if (arg == longName || (!shortName.isEmpty() && arg == shortName)) {
                // The next argument is the value whatever it looks like, which is what lets
                // "--merge -" name standard output. It also means that in "--merge -q" the "-q" is
                // the file name and not a flag.
                if (i + 1 >= args.size()) return UsageError(QString::fromLatin1(option.Needs));
                // Moves the outer loop's index too, so that the value is not read again as an
                // input or an option.
                value = args[++i];
            } else if (option.Attached && !shortName.isEmpty() && arg.startsWith(shortName) &&
                       arg.size() > shortName.size()) {
                // "-j4" gives "4"; "-j=4" gives "=4", which TakeJobs() refuses. "--jobs=4" does
                // not come here, as its second character is a dash and not "j". For -o, which is
                // not Attached, "-oDIR" falls through and is unknown.
                value = arg.mid(shortName.size());
            } else if (!TakesInline(arg, longName, value)) {
                continue;
            }
            matched = true;
            // Tested before Take, so a second value never overwrites the first, even when both are
            // equal. The long and short forms share one flag: "-j 2 --jobs=3" is refused.
            if (given[k]) {
                return UsageError(QStringLiteral("%1 given more than once").arg(longName));
            }
            given[k] = true;
            if (const std::optional<QString> error = option.Take(options, value)) {
                return UsageError(error->isEmpty() ? QString::fromLatin1(option.Needs) : *error);
            }
        }
        if (!matched)
            return UsageError(QStringLiteral("unknown option '%1'").arg(wod::ShellQuoted(arg)));
    }
    // This test covers every pairing with --check, so the ones below need not name it. --portable,
    // -q and -j are let through.
    if (options.Check && (options.Merge || options.Summary || options.Report || options.OutputDir ||
                          options.NoClobber)) {
        return UsageError(
            QStringLiteral("--check writes no file: --merge, --summary, --report, -o and "
                           "--no-clobber do not go with it"));
    }
    // With --merge, --summary or a plain conversion, --limits is refused rather than silently
    // ignored.
    if (options.Limits && !options.Check && !options.Report) {
        return UsageError(QStringLiteral("--limits goes with --check and --report only"));
    }
    // Tests whether the option was given, not its text; TakePath() has already kept out an empty
    // path.
    if (options.Summary &&
        (options.Merge || options.Report || options.OutputDir || options.NoClobber)) {
        return UsageError(
            QStringLiteral("--summary writes one table: --merge, --report, -o and --no-clobber do "
                           "not go with it"));
    }
    if (options.Merge && options.Report) {
        return UsageError(QStringLiteral("--report and --merge do not go together"));
    }
    // -j is not refused with --report, though reports read one file at a time.
    if (options.Report &&
        (options.Portable || options.OutputDir || options.NoClobber || options.Quiet)) {
        return UsageError(
            QStringLiteral("--report writes no file and prints a block per file: --portable, -o, "
                           "--no-clobber and -q do not go with it"));
    }
    if (options.Merge && (options.OutputDir || options.NoClobber)) {
        return UsageError(QStringLiteral(
            "--merge writes no export per file: -o and --no-clobber do not go with it"));
    }
    // Comes last, so a line with both faults, such as "--check --merge=x", is told about the
    // conflict first. Whether an input exists is not looked at here.
    if (options.Inputs.isEmpty()) return UsageError(QStringLiteral("no WOD file given"));
    // At most one of --check, --summary, --report and --merge is set by now; with none of them,
    // RunProgram() converts file by file.
    return std::nullopt;
}

}  // namespace wod2csv
