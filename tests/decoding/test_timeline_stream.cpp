// The streamed timeline against the archive's merge of the same files: the same rows, gaps,
// samples, channels, counts and skips, with few files in memory at a time.

#include "decoding/calibration_reader.h"
#include "decoding/orbit_archive.h"
#include "decoding/timeline_stream.h"
#include "wod_fixtures.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>
#include <random>

using namespace wod;

namespace {

constexpr std::uint32_t kStart = 1259932255;

std::shared_ptr<const CoefTableType> Calibration() {
    QStringList lines;
    for (int c = 1; c <= 9; ++c)
        lines << wodtest::LinearCalibrationLine(c, "Ch" + QString::number(c), c, 0.5);
    const CalibrationRecords records = ParseCalibration((lines.join("\r\n") + "\r\n").toUtf8());
    Q_ASSERT(!records.Failure);
    return records.Table;
}

// The kinds of files a generated archive holds besides plain orbits.
enum Extra : unsigned {
    kNone = 0,
    kConflicts = 1,      // some second receptions differ from the first
    kGaps = 2,           // orbits missing
    kOtherLists = 4,     // channel lists that differ, a channel listed twice
    kFailures = 8,       // a cut header, a missing file, a channel beyond the table, a cut list
    kZeroInterval = 16,  // a file with an interval of 0
    kShuffled = 32,      // given out of time order
    kEmpty = 64,         // a file of no frames
    kMixedIntervals = 128,
};

// The sample of channel c at time t, as every station received it.
std::uint16_t Truth(std::int64_t t, int c) {
    return std::uint16_t((t * 2654435761u + std::uint64_t(c) * 40503u) >> 7);
}

struct Generated {
    QStringList Paths;        // in the order given
    int MostOverlapping = 0;  // the most files with frames that cover one time
};

}  // namespace

class TestTimelineStream : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> dir_;

    QString Write(const QString& name, const QByteArray& bytes) {
        const QString path = dir_->filePath(name);
        if (!wodtest::WriteFile(path, bytes)) qFatal("cannot write %s", qPrintable(path));
        return path;
    }

    QString Orbit(const QString& name, std::uint32_t start, std::uint16_t interval,
                  const std::vector<std::uint8_t>& channels, int frames, bool differ) {
        std::vector<std::vector<std::uint16_t>> rows;
        for (int k = 0; k < frames; ++k) {
            const std::int64_t t = std::int64_t{start} + std::int64_t{k} * interval;
            std::vector<std::uint16_t> row;
            for (const std::uint8_t c : channels)
                row.push_back(std::uint16_t(Truth(t, c) + (differ && k % 3 == 1 ? 1 : 0)));
            rows.push_back(row);
        }
        return Write(name, wodtest::WodFile(start, start + std::uint32_t(frames) * interval,
                                            interval, channels, rows));
    }

    // Orbits of about 20 frames, each overlapping the next by a few, about one in four received
    // a second time (a duplicate of some or all of its frames), with the extras asked for.
    Generated Generate(unsigned seed, int orbits, unsigned extras) {
        std::mt19937 random(seed);
        const auto pick = [&random](int low, int high) {
            return std::uniform_int_distribution<int>(low, high)(random);
        };
        Generated made;
        struct Span {
            std::int64_t First, Last;
        };
        std::vector<Span> spans;
        std::uint32_t start = kStart;
        for (int orbit = 0; orbit < orbits; ++orbit) {
            const std::uint16_t interval = (extras & kMixedIntervals) && pick(0, 3) == 0 ? 30 : 60;
            const int frames = pick(15, 25);
            std::vector<std::uint8_t> channels{1, 2, 3};
            if ((extras & kOtherLists) && pick(0, 2) == 0) {
                channels = pick(0, 1) ? std::vector<std::uint8_t>{4, 2, 2}
                                      : std::vector<std::uint8_t>{9, 1};
            }
            const QString name = QStringLiteral("o%1.wod").arg(orbit, 4, 10, QChar('0'));
            made.Paths << Orbit(name, start, interval, channels, frames, false);
            spans.push_back({start, std::int64_t{start} + std::int64_t{frames - 1} * interval});
            if (pick(0, 3) == 0) {
                // A second reception from another station: part of the same orbit.
                const int from = pick(0, frames / 2);
                const auto again = std::uint32_t(start + std::uint32_t(from) * interval);
                const bool differ = (extras & kConflicts) && pick(0, 1) == 0;
                const std::vector<std::uint8_t> list =
                    (extras & kOtherLists) ? std::vector<std::uint8_t>{3, 1} : channels;
                made.Paths << Orbit("r" + name, again, interval, list, frames - from, differ);
                spans.push_back(
                    {again, std::int64_t{again} + std::int64_t{frames - from - 1} * interval});
            }
            start += std::uint32_t(frames - pick(1, 3)) * interval;
            if ((extras & kGaps) && pick(0, 5) == 0) start += 3600;
        }
        if (extras & kFailures) {
            made.Paths.insert(1,
                              Write("cut.wod", wodtest::WodHeader(kStart, kStart, 60, 2).left(5)));
            made.Paths.insert(3, dir_->filePath("missing.wod"));
            made.Paths.insert(5, Write("beyond.wod", wodtest::WodFileOfFrames({1, 140}, 3)));
            made.Paths << Write("cutlist.wod", wodtest::WodHeader(kStart, kStart, 60, 5) + "\x01");
        }
        if (extras & kZeroInterval) {
            made.Paths.insert(2, Write("zero.wod", wodtest::WodFileOfFrames({1}, 4, 7, kStart, 0)));
        }
        if (extras & kEmpty) {
            made.Paths.insert(
                4, Write("empty.wod", wodtest::WodFile(kStart + 90, kStart + 90, 60, {5, 6}, {})));
        }
        if (extras & kShuffled) std::shuffle(made.Paths.begin(), made.Paths.end(), random);
        // The most spans that hold one time: a sweep over their ends.
        std::vector<std::pair<std::int64_t, int>> ends;
        for (const Span& s : spans) {
            ends.push_back({s.First, 1});
            ends.push_back({s.Last + 1, -1});
        }
        std::sort(ends.begin(), ends.end());
        int open = 0;
        for (const auto& end : ends)
            made.MostOverlapping = std::max(made.MostOverlapping, open += end.second);
        return made;
    }

    // Streams the files and checks every row against the archive's merge of them; with
    // threaded, the headers are looked at and the files read by two threads a few files ahead
    // (fewer slots than files, so that each slot is used again and again).
    void CompareWithArchive(const QStringList& paths, int mostOverlapping, bool threaded = false) {
        OrbitArchive archive(Calibration());
        for (const QString& path : paths) archive.AddFile(path);
        archive.Merge();

        TimelineStream stream(Calibration());
        std::vector<ArchiveSkip> skips;
        {
            OrderedReads layouts(std::vector<QString>(paths.begin(), paths.end()), &ReadWodLayout,
                                 2, 3);
            for (const QString& path : paths) {
                const TimelineStream::Look look =
                    threaded ? stream.LookAt(path, layouts.Take()) : stream.LookAt(path);
                if (look.Skip) skips.push_back(*look.Skip);
            }
        }
        int lateSkips = 0;
        stream.OnLateSkip([&lateSkips](const ArchiveSkip&) { ++lateSkips; });
        stream.Start();
        if (threaded) stream.ReadAhead(2, 2);

        QCOMPARE(int(skips.size()), int(archive.Skipped().size()));
        for (std::size_t i = 0; i < skips.size(); ++i) {
            QCOMPARE(skips[i].File, archive.Skipped()[i].File);
            QCOMPARE(skips[i].Path, archive.Skipped()[i].Path);
            QCOMPARE(skips[i].Note, archive.Skipped()[i].Note);
            QCOMPARE(bool(skips[i].Failure), bool(archive.Skipped()[i].Failure));
        }
        const std::vector<ArchiveChannel>& channels = archive.Channels();
        QCOMPARE(stream.Channels().size(), channels.size());
        for (std::size_t i = 0; i < channels.size(); ++i) {
            QCOMPARE(stream.Channels()[i].Number, channels[i].Number);
            QCOMPARE(stream.Channels()[i].Name, channels[i].Name);
            QCOMPARE(stream.Channels()[i].Unit, channels[i].Unit);
        }

        TimelineStream::Row row;
        int r = 0;
        // Every row kept with its file's frames held, to be read again once the stream has
        // dropped them all.
        std::vector<std::pair<std::shared_ptr<const void>, TimelineStream::Row>> held;
        while (stream.Next(row)) {
            held.push_back({row.Hold(), row});
            QVERIFY(r < archive.RowCount());
            QCOMPARE(row.Time, archive.Time(r));
            QCOMPARE(row.GapBefore, archive.GapBefore(r));
            for (const ArchiveChannel& c : channels)
                QCOMPARE(row.Raw(c.Number), archive.Raw(r, c.Number));
            // The file of the last row is kept for the duplicates that follow it.
            QVERIFY2(stream.FilesHeld() <= mostOverlapping + 1,
                     qPrintable(QString::number(stream.FilesHeld())));
            ++r;
        }
        QCOMPARE(r, archive.RowCount());
        QCOMPARE(stream.FilesHeld(), 0);
        for (std::size_t k = 0; k < held.size(); ++k) {
            for (const ArchiveChannel& c : channels)
                QCOMPARE(held[k].second.Raw(c.Number), archive.Raw(int(k), c.Number));
        }
        QVERIFY(stream.MostFilesHeld() <= mostOverlapping + 1);
        QCOMPARE(lateSkips, 0);
        const ArchiveCounts& a = archive.Counts();
        const ArchiveCounts& s = stream.Counts();
        QCOMPARE(s.FilesRead, a.FilesRead);
        QCOMPARE(s.Frames, a.Frames);
        QCOMPARE(s.Duplicates, a.Duplicates);
        QCOMPARE(s.Conflicts, a.Conflicts);
        QCOMPARE(s.Gaps, a.Gaps);
        QCOMPARE(s.Skipped, a.Skipped);
        // Nothing more once ended.
        QVERIFY(!stream.Next(row));
    }

private slots:
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
    }

    void sameTimelineAsTheArchive_data() {
        QTest::addColumn<unsigned>("seed");
        QTest::addColumn<int>("orbits");
        QTest::addColumn<unsigned>("extras");
        QTest::newRow("plain orbits and duplicates") << 1u << 40 << unsigned(kNone);
        QTest::newRow("conflicts") << 2u << 40 << unsigned(kConflicts);
        QTest::newRow("gaps") << 3u << 40 << unsigned(kGaps);
        QTest::newRow("channel lists that differ")
            << 4u << 40 << unsigned(kOtherLists | kConflicts);
        QTest::newRow("files that fail") << 5u << 20 << unsigned(kFailures);
        QTest::newRow("interval 0") << 6u << 20 << unsigned(kZeroInterval);
        QTest::newRow("given out of time order") << 7u << 40 << unsigned(kShuffled | kConflicts);
        QTest::newRow("a file of no frames") << 8u << 10 << unsigned(kEmpty | kOtherLists);
        QTest::newRow("intervals of 30 and 60 s") << 9u << 40 << unsigned(kMixedIntervals | kGaps);
        QTest::newRow("everything at once") << 10u << 60 << 0xFFu;
        QTest::newRow("everything, another seed") << 11u << 60 << 0xFFu;
    }
    void sameTimelineAsTheArchive() {
        QFETCH(unsigned, seed);
        QFETCH(int, orbits);
        QFETCH(unsigned, extras);
        const Generated made = Generate(seed, orbits, extras);
        CompareWithArchive(made.Paths, made.MostOverlapping);
        if (QTest::currentTestFailed()) return;
        CompareWithArchive(made.Paths, made.MostOverlapping, true);
    }

    // Frames of one time in three files: the first file given keeps it, whichever starts first;
    // the others count as duplicates, conflicts where they differ from the kept frame.
    void firstFileGivenKeepsTheFrame() {
        const QString early = Orbit("early.wod", kStart, 60, {1, 2}, 10, true);
        const QString mid = Orbit("mid.wod", kStart + 120, 60, {2, 1}, 10, false);
        const QString late = Orbit("late.wod", kStart + 240, 60, {1}, 3, true);
        CompareWithArchive({late, mid, early}, 3);
        CompareWithArchive({mid, late, early}, 3);
        CompareWithArchive({early, late, mid}, 3);
    }

    // A long archive of orbits that touch only their neighbours holds two or three files at a
    // time, however many there are.
    void memoryFollowsTheOverlapNotTheLength() {
        QStringList paths;
        for (int orbit = 0; orbit < 300; ++orbit) {
            paths << Orbit(QStringLiteral("%1.wod").arg(orbit), kStart + std::uint32_t(orbit) * 600,
                           60, {1}, 11, false);
        }
        CompareWithArchive(paths, 2);
        if (QTest::currentTestFailed()) return;
        CompareWithArchive(paths, 2, true);
    }

    // A stream left after a few rows ends its reading threads, whether they wait for room or
    // read; so do reads of headers left untaken.
    void readingAheadEndsWithTheStream() {
        QStringList paths;
        for (int orbit = 0; orbit < 50; ++orbit) {
            paths << Orbit(QStringLiteral("%1.wod").arg(orbit), kStart + std::uint32_t(orbit) * 600,
                           60, {1}, 11, false);
        }
        for (const int rows : {0, 1, 30, 200}) {
            TimelineStream stream(Calibration());
            for (const QString& path : paths) stream.LookAt(path);
            stream.Start();
            stream.ReadAhead(3, 4);
            TimelineStream::Row row;
            for (int r = 0; r < rows; ++r) QVERIFY(stream.Next(row));
        }
        OrderedReads layouts(std::vector<QString>(paths.begin(), paths.end()), &ReadWodLayout, 3,
                             2);
        QVERIFY(layouts.Take().Ok());
    }

    // A file that reads otherwise than it looked is skipped when the timeline reaches it, and
    // told; the rest merge as before.
    void fileThatChangesAfterItsLookIsSkippedThen_data() {
        QTest::addColumn<QByteArray>("now");
        QTest::addColumn<int>("number");  // its error; 0: a note
        QTest::newRow("cut short") << wodtest::WodHeader(kStart, kStart, 60, 2).left(5) << 9;
        QTest::newRow("other frames") << wodtest::WodFileOfFrames({1}, 2, 5, kStart + 600) << 0;
        QTest::newRow("removed") << QByteArray() << 53;
    }
    void fileThatChangesAfterItsLookIsSkippedThen() {
        QFETCH(QByteArray, now);
        QFETCH(int, number);
        const QString a = Orbit("a.wod", kStart, 60, {1}, 5, false);
        const QString b = Orbit("b.wod", kStart + 600, 60, {1}, 5, false);
        const QString c = Orbit("c.wod", kStart + 1200, 60, {1}, 5, false);
        TimelineStream stream(Calibration());
        for (const QString& path : {a, b, c}) QVERIFY(!stream.LookAt(path).Skip);
        if (number == 53) {
            QVERIFY(QFile::remove(b));
        } else {
            QVERIFY(wodtest::WriteFile(b, now));
        }
        std::vector<ArchiveSkip> late;
        stream.OnLateSkip([&late](const ArchiveSkip& skip) { late.push_back(skip); });
        stream.Start();
        TimelineStream::Row row;
        std::vector<std::int32_t> times;
        while (stream.Next(row)) times.push_back(row.Time);
        QCOMPARE(int(late.size()), 1);
        QCOMPARE(late[0].File, 1);
        QCOMPARE(late[0].Path, b);
        QCOMPARE(late[0].Failure ? late[0].Failure->Number() : 0, number);
        QCOMPARE(int(times.size()), 10);
        QCOMPARE(times[5], std::int32_t(kStart + 1200));
        QCOMPARE(stream.Counts().FilesRead, 2);
        QCOMPARE(stream.Counts().Skipped, 1);
        QCOMPARE(stream.Counts().Frames, 10);
        QCOMPARE(stream.Counts().Gaps, 1);
        QCOMPARE(stream.FilesHeld(), 0);
    }
};

QTEST_GUILESS_MAIN(TestTimelineStream)
#include "test_timeline_stream.moc"
