// The pure parts of the fetch library: listings of the three forms, the checks of listed
// names, the comparison of listed times, the state file and the cache folder.

#include "fetch/cache_folder.h"
#include "fetch/fetch_state.h"
#include "fetch/listing_parser.h"
#include "fetch/remote_names.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <QTest>

using fetch::TimePrecision;

namespace {

qint64 Utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC).toSecsSinceEpoch();
}

}  // namespace

class TestListing : public QObject {
    Q_OBJECT

private slots:
    void mlsdFactsAndNames() {
        const QByteArray reply =
            "type=cdir;modify=20100101000000; .\r\n"
            "type=pdir;modify=20100101000000; ..\r\n"
            "type=dir;modify=20100102030405; 2010-01\r\n"
            "type=file;size=1234;modify=20100203040506.123;perm=r; orbit one.wod\r\n"
            "Type=File;Size=7;Modify=20100203040506; \xc3\xbc.WOD\r\n"
            "type=file;size=3;modify=20100101000000; new\nline.wod\r\n"
            "garbage-without-facts\r\n";
        const fetch::Listing listing = fetch::ParseMlsd(reply);
        QCOMPARE(listing.Entries.size(), 4);
        QCOMPARE(listing.Entries[0].Name, QByteArray("2010-01"));
        QVERIFY(listing.Entries[0].IsFolder);
        QCOMPARE(listing.Entries[1].Name, QByteArray("orbit one.wod"));
        QCOMPARE(listing.Entries[1].Size, std::optional<qint64>(1234));
        QCOMPARE(listing.Entries[1].Time, std::optional<qint64>(Utc(2010, 2, 3, 4, 5, 6)));
        QCOMPARE(listing.Entries[1].Precision, TimePrecision::Second);
        QCOMPARE(listing.Entries[2].Name, QByteArray("\xc3\xbc.WOD"));
        // A line feed inside a CR LF listing stays in the name, where the name check sees it.
        QCOMPARE(listing.Entries[3].Name, QByteArray("new\nline.wod"));
    }

    void listForms_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("isFolder");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<qint64>("time");
        QTest::addColumn<int>("precision");
        // now is 2026-12-25 18:00 UTC.
        QTest::newRow("unix, this year")
            << QByteArray("-rw-r--r--   1 owner    group        5000 Dec 20 18:24 a one.wod")
            << QByteArray("a one.wod") << false << qint64(5000) << Utc(2026, 12, 20, 18, 24) << 2;
        QTest::newRow("unix, last year")
            << QByteArray("-rw-r--r--   1 owner    group        5000 Dec 28 10:00 x.wod")
            << QByteArray("x.wod") << false << qint64(5000) << Utc(2025, 12, 28, 10, 0) << 2;
        QTest::newRow("unix, old: the year")
            << QByteArray("-rw-r--r--   1 owner    group          12 Jan 01  2010 old.wod")
            << QByteArray("old.wod") << false << qint64(12) << Utc(2010, 1, 1) << 1;
        QTest::newRow("unix, no group")
            << QByteArray("-rw-r--r--   1 owner          77 Mar 05  2011 g.wod")
            << QByteArray("g.wod") << false << qint64(77) << Utc(2011, 3, 5) << 1;
        QTest::newRow("unix, folder")
            << QByteArray("drwxr-xr-x   2 owner    group        4096 Jan 01  2010 2010-01")
            << QByteArray("2010-01") << true << qint64(4096) << Utc(2010, 1, 1) << 1;
        QTest::newRow("unix, name with leading blanks after one")
            << QByteArray("-rw-r--r--   1 o g 5 Jan 01  2010  two.wod") << QByteArray(" two.wod")
            << false << qint64(5) << Utc(2010, 1, 1) << 1;
        QTest::newRow("dos, file")
            << QByteArray("01-05-10  06:24PM              12345 dos.wod") << QByteArray("dos.wod")
            << false << qint64(12345) << Utc(2010, 1, 5, 18, 24) << 2;
        QTest::newRow("dos, folder")
            << QByteArray("12-25-2009  12:05AM       <DIR>          sub") << QByteArray("sub")
            << true << qint64(-1) << Utc(2009, 12, 25, 0, 5) << 2;
    }

    void listForms() {
        QFETCH(QByteArray, line);
        QFETCH(QByteArray, name);
        QFETCH(bool, isFolder);
        QFETCH(qint64, size);
        QFETCH(qint64, time);
        QFETCH(int, precision);
        const fetch::Listing listing = fetch::ParseList(line + "\r\n", Utc(2026, 12, 25, 18, 0));
        QCOMPARE(listing.Entries.size(), 1);
        const fetch::RemoteEntry& entry = listing.Entries.front();
        QCOMPARE(entry.Name, name);
        QCOMPARE(entry.IsFolder, isFolder);
        QCOMPARE(entry.Size.value_or(-1), size);
        QCOMPARE(entry.Time.value_or(-1), time);
        QCOMPARE(static_cast<int>(entry.Precision), precision);
    }

    void listLeavesOutWhatIsNoEntry() {
        const fetch::Listing listing = fetch::ParseList(
            "total 12\r\n"
            "lrwxrwxrwx   1 o g 5 Jan 01  2010 link.wod -> x.wod\r\n"
            "-rw-r--r--   1 o g notanumber Jan 01  2010 bad.wod\r\n",
            Utc(2026, 1, 1));
        QVERIFY(listing.Entries.isEmpty());
    }

    void indexPage() {
        const QUrl folder(QStringLiteral("http://127.0.0.1:8000/archive/"));
        const QByteArray page =
            "<html><body><a href=\"../\">Parent</a>\n"
            "<a href=\"?C=N;O=D\">Name</a>\n"
            "<a href=\"2010-01/\">2010-01/</a>\n"
            "<a href=\"orbit%20one.wod\">orbit one.wod</a>\n"
            "<A HREF='%C3%BC.WOD'>u</A>\n"
            "<a class=x href=plain.wod>plain</a>\n"
            "<a href=\"/archive/abs.wod\">abs</a>\n"
            "<a href=\"a&amp;b.wod\">amp</a>\n"
            "<a href=\"http://elsewhere.example/x.wod\">x</a>\n"
            "<a href=\"../x.wod\">up</a>\n"
            "<a href=\"./../archive/y.wod\">around</a>\n"
            "<a href=\"a/b.wod\">deeper</a>\n"
            "<a href=\"a%2Fb.wod\">slash</a>\n"
            "<a href=\"orbit%20one.wod\">again</a>\n"
            "</body></html>\n";
        const fetch::Listing listing = fetch::ParseIndexPage(page, folder);
        QStringList names;
        for (const fetch::RemoteEntry& entry : listing.Entries)
            names << QString::fromUtf8(entry.Name) +
                         (entry.IsFolder ? QStringLiteral("/") : QString());
        QCOMPARE(names, QStringList({"2010-01/", "orbit one.wod", "ü.WOD", "plain.wod", "abs.wod",
                                     "a&b.wod", "a/b.wod"}));
        QCOMPARE(listing.Entries[1].Url.toString(QUrl::FullyEncoded),
                 QStringLiteral("http://127.0.0.1:8000/archive/orbit%20one.wod"));
        QStringList foreign;
        for (const fetch::ForeignLink& link : listing.Foreign) foreign << link.Text;
        QCOMPARE(foreign, QStringList({"http://elsewhere.example/x.wod", "../x.wod",
                                       "./../archive/y.wod", "a/b.wod"}));
    }

    void nameChecks_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("allowed");
        QTest::addColumn<QString>("quoted");
        QTest::newRow("plain") << QByteArray("orbit.wod") << true << "\"orbit.wod\"";
        QTest::newRow("spaces") << QByteArray("orbit one.wod") << true << "\"orbit one.wod\"";
        QTest::newRow("utf-8") << QByteArray("\xc3\xbc.wod") << true << "\"ü.wod\"";
        QTest::newRow("parent") << QByteArray("..") << false << "\"..\"";
        QTest::newRow("self") << QByteArray(".") << false << "\".\"";
        QTest::newRow("empty") << QByteArray("") << false << "\"\"";
        QTest::newRow("up and out") << QByteArray("../x.wod") << false << "\"../x.wod\"";
        QTest::newRow("slash") << QByteArray("a/b.wod") << false << "\"a/b.wod\"";
        QTest::newRow("backslash") << QByteArray("a\\b.wod") << false << "\"a\\\\b.wod\"";
        QTest::newRow("line feed") << QByteArray("new\nline.wod") << false << "\"new\\nline.wod\"";
        QTest::newRow("carriage return") << QByteArray("cr\r.wod") << false << "\"cr\\r.wod\"";
        QTest::newRow("bell") << QByteArray("b\x07.wod") << false << "\"b\\x07.wod\"";
        QTest::newRow("nul") << QByteArray("n\0.wod", 6) << false << "\"n\\x00.wod\"";
        QTest::newRow("delete") << QByteArray("d\x7f.wod") << false << "\"d\\x7f.wod\"";
        QTest::newRow("C1 control")
            << QByteArray("c\xc2\x85.wod") << false << QString::fromUtf8("\"c\xc2\x85.wod\"");
        QTest::newRow("not UTF-8")
            << QByteArray("l\xe9.wod") << false << QString::fromUtf8("\"l\xe9.wod\"");
        QTest::newRow("quote") << QByteArray("q\".wod") << true << "\"q\\\".wod\"";
    }

    void nameChecks() {
        QFETCH(QByteArray, name);
        QFETCH(bool, allowed);
        QFETCH(QString, quoted);
        QCOMPARE(!fetch::NameProblem(name).has_value(), allowed);
        QCOMPARE(fetch::QuotedName(name), quoted);
    }

    void wodNames() {
        QVERIFY(fetch::IsWodName("a.wod"));
        QVERIFY(fetch::IsWodName("a.WoD"));
        QVERIFY(!fetch::IsWodName(".wod"));
        QVERIFY(!fetch::IsWodName("a.wod.part"));
        QVERIFY(!fetch::IsWodName("a.txt"));
    }

    void sameTime_data() {
        QTest::addColumn<qint64>("a");
        QTest::addColumn<int>("pa");
        QTest::addColumn<qint64>("b");
        QTest::addColumn<int>("pb");
        QTest::addColumn<bool>("same");
        const qint64 t = Utc(2010, 1, 5, 13, 7, 42);
        QTest::newRow("seconds equal") << t << 3 << t << 3 << true;
        QTest::newRow("seconds differ") << t << 3 << t + 1 << 3 << false;
        QTest::newRow("minute of the second") << t << 3 << Utc(2010, 1, 5, 13, 7) << 2 << true;
        QTest::newRow("minute differs") << t << 3 << Utc(2010, 1, 5, 13, 8) << 2 << false;
        // LIST gives the day alone after half a year: the same file, not a change.
        QTest::newRow("minute becomes day")
            << Utc(2010, 1, 5, 13, 7) << 2 << Utc(2010, 1, 5) << 1 << true;
        QTest::newRow("another day")
            << Utc(2010, 1, 5, 13, 7) << 2 << Utc(2010, 1, 6) << 1 << false;
        QTest::newRow("before 1970") << qint64(-30) << 2 << qint64(-59) << 2 << true;
    }

    void sameTime() {
        QFETCH(qint64, a);
        QFETCH(int, pa);
        QFETCH(qint64, b);
        QFETCH(int, pb);
        QFETCH(bool, same);
        QCOMPARE(
            fetch::SameTime(a, static_cast<TimePrecision>(pa), b, static_cast<TimePrecision>(pb)),
            same);
        QCOMPARE(
            fetch::SameTime(b, static_cast<TimePrecision>(pb), a, static_cast<TimePrecision>(pa)),
            same);
    }

    void stateRoundTrip() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QString::fromLatin1(fetch::kStateFileName));
        fetch::FetchState state;
        fetch::StateEntry complete;
        complete.Size = 5000;
        complete.Time = Utc(2010, 1, 5, 13, 7);
        complete.Precision = TimePrecision::Minute;
        complete.Etag = "\"abc\"";
        complete.LastModified = "Tue, 05 Jan 2010 13:07:00 GMT";
        state.insert("2010-01/orbit one.wod", complete);
        fetch::StateEntry partial;
        partial.Partial = true;
        partial.Size = 12;
        state.insert("\xc3\xbc.wod", partial);
        QString problem;
        QVERIFY(fetch::WriteFetchState(path, state, &problem));
        fetch::FetchState read;
        QVERIFY2(fetch::ReadFetchState(path, &read, &problem), qPrintable(problem));
        QCOMPARE(read.size(), 2);
        const fetch::StateEntry back = read.value("2010-01/orbit one.wod");
        QCOMPARE(back.Size, complete.Size);
        QCOMPARE(back.Time, complete.Time);
        QCOMPARE(back.Precision, complete.Precision);
        QCOMPARE(back.Etag, complete.Etag);
        QCOMPARE(back.LastModified, complete.LastModified);
        QVERIFY(!back.Partial);
        QVERIFY(read.value("\xc3\xbc.wod").Partial);
        // No temporary file is left beside it.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList({QString::fromLatin1(fetch::kStateFileName)}));
    }

    void stateFileOfAnotherKindIsRefused() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("state"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("something else\n");
        file.close();
        fetch::FetchState state;
        QString problem;
        QVERIFY(!fetch::ReadFetchState(path, &state, &problem));
        QVERIFY(problem.contains(QStringLiteral("not a state file")));
        QVERIFY(fetch::ReadFetchState(dir.filePath(QStringLiteral("missing")), &state, &problem));
        QVERIFY(state.isEmpty());
    }

    void cacheFolder_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("folder");
        QTest::newRow("ftp, no port") << "ftp://Archive.Example/pub/wod/"
                                      << "/vexal-wod-decoder/ftp/archive.example/pub/wod";
        QTest::newRow("http, port") << "http://127.0.0.1:8080/a%20b/%C3%BC/"
                                    << "/vexal-wod-decoder/http/127.0.0.1_8080/a b/ü";
        QTest::newRow("user left out") << "ftp://user:secret@host/x"
                                       << "/vexal-wod-decoder/ftp/host/x";
        QTest::newRow("parent") << "ftp://host/a/%2E%2E/b" << QString();
        QTest::newRow("slash inside") << "ftp://host/a%2Fb/" << QString();
        QTest::newRow("line feed") << "ftp://host/a%0Ab/" << QString();
    }

    void cacheFolder() {
        QFETCH(QString, url);
        QFETCH(QString, folder);
        QTemporaryDir cache;
        QVERIFY(cache.isValid());
        qputenv("XDG_CACHE_HOME", cache.path().toLocal8Bit());
        QString problem;
        const std::optional<QString> got =
            fetch::CacheFolder(QUrl(url, QUrl::StrictMode), &problem);
        qunsetenv("XDG_CACHE_HOME");
        if (folder.isEmpty()) {
            QVERIFY(!got);
            QVERIFY(!problem.isEmpty());
        } else {
            QVERIFY2(got, qPrintable(problem));
            QCOMPARE(*got, cache.path() + folder);
        }
    }
};

QTEST_GUILESS_MAIN(TestListing)
#include "test_listing.moc"
