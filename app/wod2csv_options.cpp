/*
 * Turns the command line into a filled Options or into an exit status. ParseArguments walks the
 * arguments once and stores flags and values as it meets them; which options may stand together is
 * checked after the walk, so their order does not matter to those checks. A returned status means
 * the run is over, with the help, the version or an error already handed to Print. std::nullopt
 * means the caller goes on with options, which may be half filled in every other case.
 */
#include "app/wod2csv_options.h"

#include "app/console_output.h"

#include "vexal/version.h"

namespace wod2csv {

namespace {

// ParseArguments passes this text through QString::fromLatin1, so it has to stay within Latin-1.
// Its closing paragraphs restate the combinations that ParseArguments refuses and the exit
// statuses; a new option or a changed check needs its words here too.
constexpr char kUsage[] =
    "Usage: wod2csv [--calibration FILE] WODFILE...\n"
    "  or:  wod2csv [OPTION]... (WODFILE | FOLDER)...\n"
    "  or:  wod2csv --merge OUT.csv [OPTION]... (WODFILE | FOLDER)...\n"
    "  or:  wod2csv --report [--calibration FILE] [-r] (WODFILE | FOLDER)...\n"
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
    "                       S skipped\" on standard error\n"
    "  --summary OUT.csv    write one row per file to OUT.csv instead of one export per\n"
    "                       file: File, Start, End, Frames, then each channel's min, mean\n"
    "                       and max; rows by the time of the first frame; ends with \"N\n"
    "                       files, F frames, S skipped\" on standard error\n"
    "  --portable           write the exports (or OUT.csv) in the form scripts read: time\n"
    "                       as 2009-12-04T13:10:55Z (UTC), \".\" decimals, unique header labels\n"
    "                       \"name [unit]\" or \"ch N\", no comma at the end of a line\n"
    "  -o, --output-dir DIR\n"
    "                       write the exports into DIR instead of beside each input\n"
    "  -r, --recursive      walk the subfolders of a folder too (linked folders are not\n"
    "                       entered)\n"
    "  --no-clobber         skip an input whose export already exists\n"
    "  -j, --jobs N         convert (or, with --summary, read) N files at a time (exports\n"
    "                       and lines as with one at a time; --merge and --report read one\n"
    "                       file at a time)\n"
    "  -q, --quiet          no line per file on standard output; errors are still shown\n"
    "  --report             print what each file holds (size, header times, interval,\n"
    "                       channels, frames, gaps and repeats, channels without\n"
    "                       calibration), one block per file, and write no file\n"
    "  --help               show this text and exit\n"
    "  --version            show the version and exit\n"
    "  --                   end of options: every further argument is a WOD file or folder\n"
    "\n"
    "A conversion of more than one input closes with \"converted N, failed F, skipped S\"\n"
    "on standard error, unless it is of the first form, which prints what it always has.\n"
    "--merge goes with neither -o nor --no-clobber; --report goes with none of --merge,\n"
    "--portable, -o, --no-clobber and -q; --summary goes with none of --merge, --report, -o\n"
    "and --no-clobber.\n"
    "\n"
    "Exit status: 0 when every file was decoded and exported without an error, 1 when any\n"
    "error was shown, 2 for a usage error.\n";

// The plain int converts to the std::optional<int> of ParseArguments, so a check there can report
// and leave in one return statement.
int UsageError(const QString& message) {
    Print(stderr, QStringLiteral("wod2csv: %1\n"
                                 "Try 'wod2csv --help' for more information.\n")
                      .arg(message));
    return kExitUsage;
}

// Whether arg is the option `name` with its value given in the same argument ("--merge=x").
bool TakesInline(const QString& arg, const QString& name, QString& value) {
    // The '=' is part of the comparison, so "--mergex=a" does not pass for "--merge". For
    // "--merge=a=b" the value starts at index 8, after the first '=', and is "a=b"; "--merge="
    // gives an empty value and still returns true. On false, value is left as it was.
    if (!arg.startsWith(name + u'=')) return false;
    value = arg.mid(name.size() + 1);
    return true;
}

}  // namespace

std::optional<int> ParseArguments(const QStringList& args, Options& options) {
    bool optionsEnded = false;
    struct Valued {
        const char* longName;
        const char* shortName;
        std::optional<QString>* target;
        const char* needs;
    };
    // One row per option that takes text. Each target points into options, so the same table
    // serves to store a value during the walk and to look for empty ones after it; another option
    // of this kind needs a row here and no parsing code of its own.
    const Valued valued[] = {
        {"--calibration", nullptr, &options.calibration, "--calibration needs a file"},
        {"--merge", nullptr, &options.merge, "--merge needs a file"},
        {"--summary", nullptr, &options.summary, "--summary needs a file"},
        {"--output-dir", "-o", &options.outputDir, "--output-dir needs a folder"},
    };
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& arg = args[i];
        // A lone "-" counts as an input, and so does whatever follows "--", which is how a name
        // such as "-x.wod" can be given.
        if (optionsEnded || arg == u"-" || !arg.startsWith(u'-')) {
            options.inputs << arg;
            continue;
        }
        if (arg == u"--") {
            optionsEnded = true;
            continue;
        }
        // Help and version end the run where they stand: "--help --bogus" prints the help, while
        // "--bogus --help" is a usage error. When Print reports failure, the status is
        // kExitDecodeError even though nothing was decoded.
        if (arg == u"--help" || arg == u"-h") {
            return Print(stdout, QString::fromLatin1(kUsage)) ? kExitOk : kExitDecodeError;
        }
        if (arg == u"--version") {
            return Print(stdout, QStringLiteral("wod2csv " VEXAL_VERSION "\n")) ? kExitOk
                                                                                : kExitDecodeError;
        }
        // -j N, -jN, --jobs N, --jobs=N: a whole number from 1.
        QString jobs;
        // Starts as true and is taken back by the last branch alone, so that an empty number, as
        // in "--jobs=", still reaches the check below and is refused.
        bool jobsGiven = true;
        if (arg == u"-j" || arg == u"--jobs") {
            if (i + 1 >= args.size()) return UsageError(QStringLiteral("--jobs needs a number"));
            jobs = args[++i];
        } else if (arg.startsWith(u"-j") && arg.size() > 2) {
            jobs = arg.mid(2);
        } else if (!TakesInline(arg, QStringLiteral("--jobs"), jobs)) {
            jobsGiven = false;
        }
        if (jobsGiven) {
            bool number = false;
            const int n = jobs.toInt(&number);
            // toInt accepts a leading '+', so that is refused by hand. "0" and "-2" fail on n < 1;
            // "2x" and a number too large for int leave number false. "-j=4" fails as well, since
            // its value is "=4".
            if (!number || n < 1 || jobs.startsWith(u'+')) {
                return UsageError(
                    QStringLiteral("--jobs needs a whole number from 1, not '%1'").arg(jobs));
            }
            options.jobs = n;
            continue;
        }

        // Flags are compared whole, so "--quiet=x" matches neither here nor in the table below and
        // ends as an unknown option.
        bool known = true;
        if (arg == u"--portable") {
            options.portable = true;
        } else if (arg == u"-r" || arg == u"--recursive") {
            options.recursive = true;
        } else if (arg == u"--no-clobber") {
            options.noClobber = true;
        } else if (arg == u"-q" || arg == u"--quiet") {
            options.quiet = true;
        } else if (arg == u"--report") {
            options.report = true;
        } else {
            known = false;
        }
        if (known) continue;

        // An option given twice keeps its last value, since both matches write to the same target.
        bool matched = false;
        for (const Valued& option : valued) {
            QString value;
            if (arg == QLatin1String(option.longName) ||
                (option.shortName && arg == QLatin1String(option.shortName))) {
                // The next argument is taken whatever it looks like: "--merge --portable" names an
                // output file "--portable". The short form has no joined spelling, so "-oDIR" and
                // "-o=DIR" are unknown options.
                if (i + 1 >= args.size()) return UsageError(QString::fromLatin1(option.needs));
                value = args[++i];
            } else if (!TakesInline(arg, QString::fromLatin1(option.longName), value)) {
                continue;
            }
            *option.target = value;
            matched = true;
            break;
        }
        if (!matched) return UsageError(QStringLiteral("unknown option '%1'").arg(arg));
    }
    // An option that was not given holds no value and passes; one given as "--merge=" or with an
    // empty next argument holds an empty string and is refused. With several empty values the
    // message follows the order of the table.
    for (const Valued& option : valued) {
        if (*option.target && (*option.target)->isEmpty()) {
            return UsageError(QString::fromLatin1(option.needs));
        }
    }
    // An option with a value counts as given once its std::optional is filled. This test comes
    // first and covers --summary with --merge or --report, so the checks below need not name
    // --summary.
    if (options.summary &&
        (options.merge || options.report || options.outputDir || options.noClobber)) {
        return UsageError(
            QStringLiteral("--summary writes one table: --merge, --report, -o and --no-clobber do "
                           "not go with it"));
    }
    if (options.merge && options.report) {
        return UsageError(QStringLiteral("--report and --merge do not go together"));
    }
    // -r, -j and --calibration are let through with --report.
    if (options.report &&
        (options.portable || options.outputDir || options.noClobber || options.quiet)) {
        return UsageError(
            QStringLiteral("--report writes no file and prints a block per file: --portable, -o, "
                           "--no-clobber and -q do not go with it"));
    }
    // --portable and -q stay allowed with --merge.
    if (options.merge && (options.outputDir || options.noClobber)) {
        return UsageError(QStringLiteral(
            "--merge writes no export per file: -o and --no-clobber do not go with it"));
    }
    // Comes last, so a clash between options is reported ahead of a missing input.
    if (options.inputs.isEmpty()) return UsageError(QStringLiteral("no WOD file given"));
    return std::nullopt;
}

}  // namespace wod2csv
