/*
 * Turns the command line of wodfetch into a checked Options or an exit status. ParseArguments
 * walks the arguments once, validates each value as it stores it and sets the positional ones
 * aside; the address is examined after the walk, along with the one option that depends on its
 * scheme. WholeNumber and IsoDate report a bad value as std::nullopt and leave the message to
 * ParseArguments, which knows the option's name and range. As soon as a status is returned the run
 * is over, and options may be half filled.
 */
#include "app/wodfetch/wodfetch_options.h"

#include "vexal/version.h"

#include <QDateTime>
#include <QFileInfo>
#include <QTimeZone>

#include <cstdio>

namespace wodfetch {

namespace {

// The defaults named here (4 jobs, 3 retries, 15 and 30 seconds) are not set by ParseArguments,
// which leaves a field alone when its option is absent. A changed default or limit therefore has
// to be changed in this text as well.
constexpr char kUsage[] =
    "Usage: wodfetch [OPTION]... URL [DIR]\n"
    "Mirrors the WOD files (names ending in \".wod\", in any case) of the server folder URL\n"
    "(ftp://, ftps://, http:// or https://) into DIR: fetches each file that DIR does not hold\n"
    "or that changed on the server since it was fetched. Without DIR the copy is kept in\n"
    "$XDG_CACHE_HOME/vexal-wod-decoder/SCHEME/HOST[_PORT]/PATH (~/.cache when unset).\n"
    "\n"
    "  -r, --recursive      follow the subfolders too, keeping the layout\n"
    "  -j, --jobs N         transfer N files at a time over N connections (default 4)\n"
    "  --since DATE         skip files whose server time is older than DATE (ISO 8601,\n"
    "                       UTC: 2010-03-01 or 2010-03-01T12:00:00Z)\n"
    "  --dry-run            print what would be fetched and fetch nothing\n"
    "  -q, --quiet          no line per file and no progress; errors are still shown\n"
    "  --retries N          try a broken transfer again up to N times, at once and then\n"
    "                       after growing waits (default 3)\n"
    "  --timeout S          give up connecting after S seconds and a transfer that moves no\n"
    "                       byte for S seconds (defaults 15 and 30)\n"
    "  --ftp-port ADDR      active FTP: the server connects to ADDR (an address, an\n"
    "                       interface, or \"-\" for the address of the control connection)\n"
    "  --tls                explicit TLS (AUTH TLS) on ftp://; ftps:// is implicit TLS\n"
    "  --cacert FILE        trust the TLS servers whose certificates FILE (PEM) vouches\n"
    "                       for, in place of the system's certificates\n"
    "  --help               show this text and exit\n"
    "  --version            show the version and exit\n"
    "\n"
    "The login comes from the URL (ftp://user@host/...) with its password from ~/.netrc, or\n"
    "from the ~/.netrc entry of the host; without one the login is anonymous. A ~/.netrc that\n"
    "others may read is refused. No password is ever printed.\n"
    "\n"
    "Each file arrives as the hidden partial file .NAME.part in its folder and takes its name\n"
    "once complete; a broken transfer resumes from it, in this run or the next. DIR's state\n"
    "file .wodfetch-state records what was fetched; a file in DIR it does not list is never\n"
    "replaced. A line \"URL -> PATH (B bytes)\" on standard output tells each file fetched,\n"
    "and \"fetched N (B bytes), up to date U, skipped K, failed F into DIR\" on standard\n"
    "error closes the run.\n"
    "\n"
    "Exit status: 0 when every file was fetched or up to date, 1 when any file failed or was\n"
    "skipped, 2 for a usage error, 130 on an interrupt (Ctrl-C) and 143 on SIGTERM.\n";

// The text is converted to the local 8-bit encoding before it is written. The returned int
// converts to the std::optional<int> of ParseArguments, so a check can report and leave in one
// statement.
int UsageError(const QString& message) {
    std::fputs(QStringLiteral("wodfetch: %1\nTry 'wodfetch --help' for more information.\n")
                   .arg(message)
                   .toLocal8Bit()
                   .constData(),
               stderr);
    return kExitUsage;
}

// Has only a lower bound; a caller with an upper one tests it on the result. "+4" is refused
// although toInt would take it, and so are "4x", an empty text and a number that does not fit an
// int.
std::optional<int> WholeNumber(const QString& text, int from) {
    bool ok = false;
    const int n = text.toInt(&ok);
    if (!ok || n < from || text.startsWith(u'+')) return std::nullopt;
    return n;
}

std::optional<qint64> IsoDate(const QString& text) {
    QString date = text;
    // Without its 'Z' the text names no zone and is read as local time, which is relabelled as UTC
    // further down.
    if (date.endsWith(u'Z') || date.endsWith(u'z')) date.chop(1);
    QDateTime parsed = QDateTime::fromString(date, Qt::ISODate);
    if (!parsed.isValid()) {
        const QDate day = QDate::fromString(date, Qt::ISODate);
        if (!day.isValid()) return std::nullopt;
        parsed = QDateTime(day, QTime(0, 0), Qt::UTC);
    }
    // Changes the label and keeps the clock reading: "2010-03-01T12:00:00Z" stays 12:00 and gives
    // 1267444800, whatever the zone of the machine. A text with an offset of its own is not local
    // time and keeps it, so "12:00:00+02:00" counts as 10:00 UTC.
    if (parsed.timeSpec() == Qt::LocalTime) parsed.setTimeSpec(Qt::UTC);
    return parsed.toSecsSinceEpoch();
}

}  // namespace

std::optional<int> ParseArguments(const QStringList& args, Options& options) {
    QStringList positional;
    bool optionsEnded = false;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& arg = args[i];
        // A lone "-" is positional, and so is whatever follows "--".
        if (optionsEnded || arg == u"-" || !arg.startsWith(u'-')) {
            positional << arg;
            continue;
        }
        if (arg == u"--") {
            optionsEnded = true;
            continue;
        }
        // Ends the walk at once, so arguments after it are not checked, while a bad one before it
        // has already ended the run with a usage error.
        if (arg == u"--help" || arg == u"-h") {
            std::fputs(kUsage, stdout);
            return kExitOk;
        }
        if (arg == u"--version") {
            std::fputs("wodfetch " VEXAL_VERSION "\n", stdout);
            return kExitOk;
        }
        if (arg == u"-r" || arg == u"--recursive") {
            options.Recursive = true;
            continue;
        }
        if (arg == u"-q" || arg == u"--quiet") {
            options.Quiet = true;
            continue;
        }
        if (arg == u"--dry-run") {
            options.DryRun = true;
            continue;
        }
        if (arg == u"--tls") {
            options.ExplicitTls = true;
            continue;
        }
        // Options with a value: "--name V", "--name=V", and "-jN" for -j.
        QString name = arg;
        // Unset means that no value was joined to the option. A joined but empty one, as in
        // "--ftp-port=", counts as set, so it is judged by the option's own check and does not
        // swallow the next argument.
        std::optional<QString> value;
        // Splits at the first '=', so a later one stays in the value. Only long options are split
        // this way: "-j=4" goes to the next branch, gets the value "=4" and is refused as a
        // number.
        if (const qsizetype eq = arg.indexOf(u'='); arg.startsWith(u"--") && eq > 0) {
            name = arg.left(eq);
            value = arg.mid(eq + 1);
        } else if (arg.startsWith(u"-j") && arg.size() > 2) {
            name = QStringLiteral("-j");
            value = arg.mid(2);
        }
        const QStringList valued = {QStringLiteral("-j"),        QStringLiteral("--jobs"),
                                    QStringLiteral("--since"),   QStringLiteral("--retries"),
                                    QStringLiteral("--timeout"), QStringLiteral("--ftp-port"),
                                    QStringLiteral("--cacert")};
        // Tested before a value is fetched, so that an unknown option at the end of the line is
        // called unknown and not short of a value. A flag with a value, such as "--quiet=x", ends
        // here too, because the flags above are compared whole.
        if (!valued.contains(name))
            return UsageError(QStringLiteral("unknown option '%1'").arg(arg));
        if (!value) {
            if (i + 1 >= args.size())
                return UsageError(QStringLiteral("%1 needs a value").arg(name));
            // The next argument is taken even when it begins with '-', which "--ftp-port -" relies
            // on.
            value = args[++i];
        }
        if (name == u"-j" || name == u"--jobs") {
            const std::optional<int> n = WholeNumber(*value, 1);
            // The order matters: *n may be read only once n is known to hold a number.
            if (!n || *n > 64)
                return UsageError(
                    QStringLiteral("--jobs needs a whole number from 1 to 64, not '%1'")
                        .arg(*value));
            options.Jobs = *n;
        } else if (name == u"--retries") {
            const std::optional<int> n = WholeNumber(*value, 0);
            if (!n || *n > 100)
                return UsageError(
                    QStringLiteral("--retries needs a whole number from 0 to 100, not '%1'")
                        .arg(*value));
            options.Retries = *n;
        } else if (name == u"--timeout") {
            // Zero is refused and there is no upper limit beyond the range of int.
            const std::optional<int> n = WholeNumber(*value, 1);
            if (!n)
                return UsageError(
                    QStringLiteral("--timeout needs a whole number of seconds from 1, not '%1'")
                        .arg(*value));
            options.Timeout = *n;
        } else if (name == u"--since") {
            // An unreadable date leaves Since empty, which would otherwise look like no limit at
            // all, so the run has to end here.
            options.Since = IsoDate(*value);
            if (!options.Since)
                return UsageError(
                    QStringLiteral("--since needs an ISO 8601 date (UTC), not '%1'").arg(*value));
        } else if (name == u"--ftp-port") {
            if (value->isEmpty()) return UsageError(QStringLiteral("--ftp-port needs an address"));
            options.FtpPort = value->toUtf8();
        } else if (name == u"--cacert") {
            // Checked while parsing, so that a mistyped file name ends as a usage error before any
            // connection is made.
            const QFileInfo file(*value);
            if (value->isEmpty() || !file.isFile() || !file.isReadable())
                return UsageError(
                    QStringLiteral("--cacert needs a readable file, not '%1'").arg(*value));
            options.CaFile = *value;
        }
    }
    if (positional.isEmpty()) return UsageError(QStringLiteral("no URL given"));
    if (positional.size() > 2) return UsageError(QStringLiteral("more than one DIR given"));
    // StrictMode refuses an address with characters that do not belong in one, where the default
    // mode would try to mend it.
    options.Url = QUrl(positional[0], QUrl::StrictMode);
    const QString scheme = options.Url.scheme().toLower();
    const QStringList schemes = {QStringLiteral("ftp"), QStringLiteral("ftps"),
                                 QStringLiteral("http"), QStringLiteral("https")};
    // A query or a fragment is refused because the address has to name a folder.
    if (!options.Url.isValid() || !schemes.contains(scheme) || options.Url.host().isEmpty() ||
        options.Url.hasQuery() || options.Url.hasFragment()) {
        // The address is shown without its user part, so that a password typed into it does not
        // reach the terminal or a log. One that did not parse is not repeated at all; the message
        // says "URL" in its place.
        return UsageError(
            QStringLiteral(
                "'%1' is not an ftp://, ftps://, http:// or https:// address of a folder")
                .arg(options.Url.isValid() ? options.Url.toString(QUrl::RemoveUserInfo)
                                           : QStringLiteral("URL")));
    }
    if (options.ExplicitTls && scheme != u"ftp")
        return UsageError(QStringLiteral("--tls goes with ftp:// only"));
    // Dir stays unset when only the address was given, which tells main to derive a cache folder
    // from it.
    if (positional.size() == 2) options.Dir = positional[1];
    return std::nullopt;
}

}  // namespace wodfetch
