/*
 * Turns the three kinds of folder listing, MLSD replies, LIST replies and HTML index pages, into
 * one list of entries with name, kind, size and time. The FTP parsers cut the reply into lines and
 * drop those they cannot read, so one odd line does not spoil a listing. ParseList tries the Unix
 * form of a line before the DOS form. The index page parser resolves each link against the folder
 * and keeps only its direct children. Names are passed on as raw bytes without a validity check
 * here, and each time carries its precision, which SameTime needs to compare times from different
 * sources.
 */
#include "fetch/listing_parser.h"

#include "fetch/remote_names.h"

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>
#include <QSet>
#include <QTime>
#include <QTimeZone>

#include <algorithm>
#include <array>

namespace fetch {

namespace {

// Lines of a listing reply: CR LF ends a line; a bare LF does so only in a reply that has no
// CR LF, so that a name holding a line feed stays one (rejected) name.
QList<QByteArray> ListingLines(const QByteArray& text) {
    QList<QByteArray> lines;
    if (text.contains("\r\n")) {
        qsizetype from = 0;
        while (from < text.size()) {
            qsizetype end = text.indexOf("\r\n", from);
            // A last line without CR LF still counts.
            if (end < 0) end = text.size();
            lines.push_back(text.mid(from, end - from));
            from = end + 2;
        }
    } else {
        lines = text.split('\n');
    }
    lines.removeIf([](const QByteArray& line) { return line.isEmpty(); });
    return lines;
}

// Gives -1 for a date or time that does not exist, such as 31 February. Callers treat every
// negative result as no time, which includes real dates before 1970.
qint64 UtcSeconds(int year, int month, int day, int hour, int minute, int second) {
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    if (!date.isValid() || !time.isValid()) return -1;
    return QDateTime(date, time, Qt::UTC).toSecsSinceEpoch();
}

std::optional<qint64> Number(const QByteArray& text) {
    // Eighteen digits always fit in a qint64, whose maximum has nineteen, so the conversion cannot
    // overflow. The loop below also turns away signs and blanks, which toLongLong would accept.
    if (text.isEmpty() || text.size() > 18) return std::nullopt;
    for (const char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    if (!ok) return std::nullopt;
    return value;
}

// Returns 1 to 12, or 0 for any other word; UnixLine uses the 0 to notice that it is looking at
// the wrong column.
int MonthNumber(const QByteArray& word) {
    static constexpr std::array<const char*, 12> kMonths = {
        "jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
    const QByteArray lower = word.toLower();
    for (std::size_t i = 0; i < kMonths.size(); ++i)
        if (lower == kMonths[i]) return static_cast<int>(i) + 1;
    return 0;
}

// Splits off the first count words of line (separated by runs of blanks); the rest of the
// line after the single blank that follows the last of them is put in *rest.
QList<QByteArray> LeadingWords(const QByteArray& line, int count, QByteArray* rest) {
    // An empty result means too few words or nothing after them, and *rest is then left unchanged.
    // Only one blank is removed before the rest, so a name that begins with blanks or holds
    // several in a row keeps them.
    QList<QByteArray> words;
    qsizetype i = 0;
    while (words.size() < count) {
        while (i < line.size() && line[i] == ' ') ++i;
        if (i >= line.size()) return {};
        const qsizetype start = i;
        while (i < line.size() && line[i] != ' ') ++i;
        words.push_back(line.mid(start, i - start));
    }
    if (i >= line.size()) return {};
    *rest = line.mid(i + 1);
    return words;
}

std::optional<RemoteEntry> UnixLine(const QByteArray& line, qint64 now) {
    // The owner and group columns vary (some servers leave the group out): find the size,
    // month, day and time-or-year run after the mode and link count.
    const char type = line.isEmpty() ? '\0' : line[0];
    if (type != '-' && type != 'd' && type != 'l') return std::nullopt;
    // The number of columns before the size is 4 with owner and group, 3 with one of them and 2
    // with neither. In "-rw-r--r-- 1 ftp 1234 Jan 31 2010 x.wod" the first try finds "Jan" where
    // the size should be and moves on; the second, with 3, fits.
    for (int before = 4; before >= 2; --before) {
        QByteArray name;
        const QList<QByteArray> words = LeadingWords(line, before + 4, &name);
        if (words.isEmpty()) continue;
        const QByteArray& sizeWord = words[before];
        const int month = MonthNumber(words[before + 1]);
        const std::optional<qint64> day = Number(words[before + 2]);
        const QByteArray& last = words[before + 3];
        const std::optional<qint64> size = Number(sizeWord);
        // These tests decide whether the columns line up, so a mismatch tries the next layout and
        // does not reject the line.
        if (!size || month == 0 || !day || *day < 1 || *day > 31) continue;
        RemoteEntry entry;
        entry.IsFolder = type == 'd';
        entry.Size = size;
        const QDate today = QDateTime::fromSecsSinceEpoch(now, Qt::UTC).date();
        // The last column is either a time such as "14:05", for recent files, or a year.
        if (last.size() == 5 && last[2] == ':') {
            const std::optional<qint64> hour = Number(last.left(2));
            const std::optional<qint64> minute = Number(last.mid(3));
            if (!hour || !minute) continue;
            // No year: the last date of this month and day that is not in the future.
            int year = today.year();
            qint64 t = UtcSeconds(year, month, static_cast<int>(*day), static_cast<int>(*hour),
                                  static_cast<int>(*minute), 0);
            // The extra day allows for a server clock or time zone ahead of UTC. If now is 10
            // March 2024, "Dec 31 12:00" is taken as 2023, while "Mar 11 09:00" stays in 2024 when
            // now is later than 09:00.
            if (t > now + 86400) {
                --year;
                t = UtcSeconds(year, month, static_cast<int>(*day), static_cast<int>(*hour),
                               static_cast<int>(*minute), 0);
            }
            if (t < 0) continue;
            entry.Time = t;
            entry.Precision = TimePrecision::Minute;
        } else if (const std::optional<qint64> year = Number(last);
                   year && *year >= 1970 && *year < 10000) {
            const qint64 t =
                UtcSeconds(static_cast<int>(*year), month, static_cast<int>(*day), 0, 0, 0);
            if (t < 0) continue;
            entry.Time = t;
            // With a year in place of the time only the day is known; midnight is a filler that
            // SameTime ignores through this precision.
            entry.Precision = TimePrecision::Day;
        } else {
            continue;
        }
        if (type == 'l') return std::nullopt;  // a link: neither fetched nor followed
        entry.Name = name;
        return entry;
    }
    return std::nullopt;
}

// Reads lines such as "01-31-10  02:05PM  1234 x.wod", with the month first. The pattern takes all
// blanks before the name, so unlike in UnixLine a leading blank of the name is lost.
std::optional<RemoteEntry> DosLine(const QByteArray& line) {
    static const QRegularExpression pattern(QStringLiteral(
        "^(\\d\\d)-(\\d\\d)-(\\d\\d(?:\\d\\d)?) +(\\d\\d):(\\d\\d)([AaPp][Mm]) +(<DIR>|\\d+) +"));
    // The name is taken from the bytes, not from a decoded copy: only its start is matched.
    const QRegularExpressionMatch match = pattern.match(QString::fromLatin1(line));
    if (!match.hasMatch()) return std::nullopt;
    int year = match.captured(3).toInt();
    // Two-digit years turn at 70: 69 becomes 2069 and 70 becomes 1970.
    if (match.captured(3).size() == 2) year += year < 70 ? 2000 : 1900;
    // The remainder handles twelve o'clock: 12 AM becomes 0, 12 PM becomes 0 + 12, and 02 PM
    // becomes 14.
    int hour = match.captured(4).toInt() % 12;
    if (match.captured(6).toLower() == QLatin1String("pm")) hour += 12;
    const qint64 t = UtcSeconds(year, match.captured(1).toInt(), match.captured(2).toInt(), hour,
                                match.captured(5).toInt(), 0);
    if (t < 0) return std::nullopt;
    RemoteEntry entry;
    // Each byte became one Latin-1 character, so the length of the match is also the byte offset
    // of the name.
    entry.Name = line.mid(match.capturedLength(0));
    entry.Time = t;
    entry.Precision = TimePrecision::Minute;
    if (match.captured(7) == QLatin1String("<DIR>")) {
        entry.IsFolder = true;
    } else {
        entry.Size = Number(match.captured(7).toLatin1());
        if (!entry.Size) return std::nullopt;
    }
    return entry;
}

// Decodes in a single pass, so "&amp;lt;" gives "&lt;" and not "<". Whatever is not a known entity
// stays as it was written, because a link may hold a bare ampersand.
QByteArray HtmlUnescaped(const QByteArray& text) {
    if (!text.contains('&')) return text;
    QByteArray out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            out += text[i];
            continue;
        }
        const qsizetype end = text.indexOf(';', i);
        // The semicolon has to come within ten bytes; otherwise the ampersand is plain text and
        // not the start of an entity.
        if (end < 0 || end - i > 10) {
            out += text[i];
            continue;
        }
        const QByteArray entity = text.mid(i + 1, end - i - 1);
        QByteArray replacement;
        if (entity == "amp")
            replacement = "&";
        else if (entity == "lt")
            replacement = "<";
        else if (entity == "gt")
            replacement = ">";
        else if (entity == "quot")
            replacement = "\"";
        else if (entity == "apos")
            replacement = "'";
        else if (entity.startsWith('#')) {
            bool ok = false;
            const uint code = entity.startsWith("#x") || entity.startsWith("#X")
                                  ? entity.mid(2).toUInt(&ok, 16)
                                  : entity.mid(1).toUInt(&ok, 10);
            if (ok && code > 0 && code < 0x110000) {
                const auto c = static_cast<char32_t>(code);
                // Character references become UTF-8: "&#233;" gives the two bytes C3 A9.
                replacement = QString::fromUcs4(&c, 1).toUtf8();
            }
        }
        if (replacement.isEmpty()) {
            out += text[i];
            continue;
        }
        out += replacement;
        // Continues at the semicolon, which the loop's increment then skips.
        i = end;
    }
    return out;
}

}  // namespace

// A line looks like "type=file;size=1234;modify=20100131120500; x.wod". The facts hold no blank,
// so the first blank ends them and all after it is the name, further blanks included.
Listing ParseMlsd(const QByteArray& text) {
    Listing listing;
    for (const QByteArray& line : ListingLines(text)) {
        const qsizetype space = line.indexOf(' ');
        if (space <= 0) continue;
        RemoteEntry entry;
        entry.Name = line.mid(space + 1);
        QByteArray type;
        for (const QByteArray& fact : line.left(space).split(';')) {
            const qsizetype eq = fact.indexOf('=');
            if (eq <= 0) continue;
            const QByteArray key = fact.left(eq).toLower();
            const QByteArray value = fact.mid(eq + 1);
            if (key == "type") {
                type = value.toLower();
            } else if (key == "size") {
                entry.Size = Number(value);
            } else if (key == "modify" && value.size() >= 14) {
                // A part that is not a number becomes -1, which UtcSeconds rejects; the entry then
                // stays without a time. Digits after the first fourteen, such as fractions of a
                // second, are ignored.
                const auto part = [&](int from, int n) {
                    return static_cast<int>(Number(value.mid(from, n)).value_or(-1));
                };
                const qint64 t = UtcSeconds(part(0, 4), part(4, 2), part(6, 2), part(8, 2),
                                            part(10, 2), part(12, 2));
                if (t >= 0) {
                    entry.Time = t;
                    entry.Precision = TimePrecision::Second;
                }
            }
        }
        // Decided after the loop because the facts can come in any order. Other types are dropped,
        // among them "cdir" and "pdir", the folder itself and its parent.
        if (type == "file") {
            listing.Entries.push_back(entry);
        } else if (type == "dir") {
            entry.IsFolder = true;
            listing.Entries.push_back(entry);
        }
    }
    return listing;
}

// now supplies the year for Unix lines that show a time instead of one. Lines neither form
// accepts, such as "total 12", are left out.
Listing ParseList(const QByteArray& text, qint64 now) {
    Listing listing;
    for (const QByteArray& line : ListingLines(text)) {
        std::optional<RemoteEntry> entry = UnixLine(line, now);
        if (!entry) entry = DosLine(line);
        if (entry) listing.Entries.push_back(*entry);
    }
    return listing;
}

// Each link ends up as an entry, as a foreign link when it leads elsewhere but names a WOD file,
// or is dropped.
Listing ParseIndexPage(const QByteArray& html, const QUrl& folder) {
    static const QRegularExpression link(
        QStringLiteral("<a\\s[^>]*?href\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)'|([^\\s>]+))"),
        QRegularExpression::CaseInsensitiveOption);
    QUrl base = folder;
    // Without the final slash, resolving "x.wod" against "/a/b" would give "/a/x.wod" instead of
    // "/a/b/x.wod", and the prefix test below could match a sibling such as "/a/bc".
    if (!base.path().endsWith(u'/')) base.setPath(base.path() + u'/');
    const QByteArray basePath = base.path(QUrl::FullyEncoded).toUtf8();
    Listing listing;
    QSet<QByteArray> seen;
    // Latin-1 keeps every byte as one character, so that the link's bytes come back unchanged.
    const QString page = QString::fromLatin1(html);
    QRegularExpressionMatchIterator it = link.globalMatch(page);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        QString captured = match.captured(1);
        // At most one of the three groups, for double, single and no quotes, takes part in a
        // match; the others are null. An empty quoted link is not null, so it is kept here and
        // skipped below.
        if (captured.isNull()) captured = match.captured(2);
        if (captured.isNull()) captured = match.captured(3);
        const QByteArray href = HtmlUnescaped(captured.toLatin1());
        if (href.isEmpty() || href.startsWith('#') || href.startsWith('?')) continue;
        // A link through "." or ".." leads elsewhere, wherever it resolves to.
        QByteArray hrefPath = href;
        // Cuts off query and fragment so that only path segments are looked at: "../?C=N" leaves
        // "../".
        for (const char end : {'?', '#'}) {
            const qsizetype at = hrefPath.indexOf(end);
            if (at >= 0) hrefPath.truncate(at);
        }
        bool climbs = false;
        for (const QByteArray& segment : hrefPath.split('/')) {
            // Decoded first, so "%2e%2e" is recognised as "..". This has to happen before
            // resolved(), which removes dot segments and with them the evidence.
            const QByteArray decoded = QByteArray::fromPercentEncoding(segment);
            climbs = climbs || decoded == "." || decoded == "..";
        }
        if (climbs) {
            const QByteArray decodedHref = QByteArray::fromPercentEncoding(href);
            if (IsWodName(decodedHref)) listing.Foreign.push_back(ForeignLink{decodedHref});
            continue;
        }
        const QUrl target = base.resolved(QUrl::fromEncoded(href));
        if (!target.isValid() || target.hasQuery() || target.hasFragment()) continue;
        const bool sameServer = target.scheme() == base.scheme() &&
                                target.host().compare(base.host(), Qt::CaseInsensitive) == 0 &&
                                target.port() == base.port();
        const QByteArray path = target.path(QUrl::FullyEncoded).toUtf8();
        QByteArray rest;
        // Both paths are in fully encoded form, so the prefix test compares like with like. On
        // another server or outside the folder rest stays empty and the link counts as elsewhere.
        if (sameServer && path.startsWith(basePath)) rest = path.mid(basePath.size());
        const bool isFolder = rest.endsWith('/');
        // Removing the final slash lets the next test treat any slash left over as a deeper level:
        // "sub/" is a child folder, "sub/x.wod" is not a direct child.
        if (isFolder) rest.chop(1);
        const QByteArray decodedHref = QByteArray::fromPercentEncoding(href);
        if (rest.isEmpty() || rest.contains('/')) {
            // A link elsewhere; one to a WOD file is reported, the others (the parent, the
            // server's other pages) are navigation.
            if (IsWodName(decodedHref)) listing.Foreign.push_back(ForeignLink{decodedHref});
            continue;
        }
        RemoteEntry entry;
        entry.Name = QByteArray::fromPercentEncoding(rest);
        entry.IsFolder = isFolder;
        entry.Url = target;
        // Index pages often link a file twice, by icon and by name; the first link is kept.
        if (seen.contains(entry.Name)) continue;
        seen.insert(entry.Name);
        listing.Entries.push_back(entry);
    }
    return listing;
}

// Compares at the coarser of the two precisions, relying on the enumerators running from None up
// to Second. A listing's 12:05 matches a stored 12:05:42, since both fall in the same minute. With
// None on either side there is nothing to compare, and the times count as equal.
bool SameTime(qint64 a, TimePrecision pa, qint64 b, TimePrecision pb) {
    const TimePrecision p = std::min(pa, pb);
    qint64 unit = 1;
    switch (p) {
        case TimePrecision::None:
            return true;
        case TimePrecision::Day:
            unit = 86400;
            break;
        case TimePrecision::Minute:
            unit = 60;
            break;
        case TimePrecision::Second:
            unit = 1;
            break;
    }
    // Rounds down for negative numbers too: -1 with a unit of 60 gives -1, where plain division
    // would give 0 and put it in the same minute as 0.
    const auto floorDiv = [](qint64 x, qint64 d) { return x >= 0 ? x / d : -((-x + d - 1) / d); };
    return floorDiv(a, unit) == floorDiv(b, unit);
}

}  // namespace fetch
