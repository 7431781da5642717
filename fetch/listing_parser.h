#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace fetch {

// How exactly a listing gives a file's time: MLSD to the second, LIST to the minute for recent
// files and to the day for older ones. Two times are the same when they agree to the coarser
// of their precisions.
enum class TimePrecision { None = 0, Day = 1, Minute = 2, Second = 3 };

struct RemoteEntry {
    QByteArray Name;  // as the server lists it (for an index page: the decoded last segment)
    bool IsFolder = false;
    std::optional<qint64> Size;
    std::optional<qint64> Time;  // seconds since 1970, UTC
    TimePrecision Precision = TimePrecision::None;
    QUrl Url;  // index pages only: the link, resolved against the folder's address
};

// A link of an index page that points at a WOD file outside the folder itself ("../x.wod",
// "a/b.wod"): kept to be reported, never fetched.
struct ForeignLink {
    QByteArray Text;
};

struct Listing {
    QList<RemoteEntry> Entries;
    QList<ForeignLink> Foreign;
};

// The reply of MLSD (RFC 3659 facts, "type=file;size=N;modify=YYYYMMDDHHMMSS; name"); "cdir"
// and "pdir" lines and lines without facts are left out.
[[nodiscard]] Listing ParseMlsd(const QByteArray& text);

// The reply of LIST in the Unix form ("-rw-r--r-- 1 o g SIZE Mon DD HH:MM name", the year in
// place of the time for older files) or the DOS form ("MM-DD-YY HH:MMPM <DIR>|SIZE name").
// now: the current time, which tells the year of a Unix line that gives none.
[[nodiscard]] Listing ParseList(const QByteArray& text, qint64 now);

// The links of an autoindex page of folder (a link ending in "/" is a folder). Links with a
// query or to other hosts and the parent link are left out.
[[nodiscard]] Listing ParseIndexPage(const QByteArray& html, const QUrl& folder);

// Whether the two listed times are the same to the coarser precision of the two.
[[nodiscard]] bool SameTime(qint64 a, TimePrecision pa, qint64 b, TimePrecision pb);

}  // namespace fetch
