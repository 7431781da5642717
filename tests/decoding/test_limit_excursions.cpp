// Excursions: maximal runs out of limits over the merged timeline, across file borders, broken
// by gaps and by files without the channel, with duplicates dropped as the merge drops them.

#include "decoding/calibration_reader.h"
#include "decoding/channel_limits.h"
#include "decoding/limit_excursions.h"
#include "decoding/orbit_archive.h"
#include "decoding/sample_conversion.h"
#include "decoding/timeline_stream.h"
#include "decoding/wod_decoder.h"
#include "decoding/wod_reader.h"
#include "wod_fixtures.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <array>
#include <memory>

using namespace wod;

namespace {

constexpr std::uint32_t kStart = 1259932255;

// A file of the timeline: its start (seconds after kStart), interval, channels and frames.
struct Orbit {
    std::uint32_t Offset;
    std::uint16_t Interval;
    std::vector<std::uint8_t> Channels;
    std::vector<std::vector<std::uint16_t>> Frames;
};
using Orbits = std::vector<Orbit>;

// Channels 1 to 3 convert to their raw value; channel 4 to raw / 2 - 100.
std::shared_ptr<const CoefTableType> Calibration() {
    QStringList lines;
    for (int c = 1; c <= 3; ++c)
        lines << wodtest::LinearCalibrationLine(c, "C" + QString::number(c), 0, 1);
    lines << wodtest::LinearCalibrationLine(4, "C4", -100, 0.5);
    const CalibrationRecords records = ParseCalibration((lines.join("\n") + "\n").toUtf8());
    Q_ASSERT(!records.Failure);
    return records.Table;
}

// 1 and 4: warning outside 20 ... 80, critical outside 10 ... 90; 2: critical above 100 alone;
// 3 has none.
ChannelLimits Limits() {
    const LimitsRead read = ParseLimits("1,10,20,80,90\n2,,,,100\n4,10,20,80,90,\"half\"\n", "t");
    Q_ASSERT(read.Limits);
    return *read.Limits;
}

// "channel level from-to frames extreme@at bound fFILE#FRAME", times after kStart.
QString Describe(const LimitExcursion& e) {
    return QString("%1 %2 %3-%4 %5 %6@%7 %8 f%9#%10")
        .arg(e.Channel)
        .arg(LimitLevelText(e.Level))
        .arg(qint64(e.From) - kStart)
        .arg(qint64(e.To) - kStart)
        .arg(e.Frames)
        .arg(e.Extreme)
        .arg(qint64(e.ExtremeAt) - kStart)
        .arg(e.Bound)
        .arg(e.File)
        .arg(e.FirstFrame);
}

QStringList Describe(const std::vector<LimitExcursion>& found) {
    QStringList lines;
    for (const LimitExcursion& e : found) lines << Describe(e);
    return lines;
}

QByteArray FileBytes(const Orbit& o) {
    return wodtest::WodFile(kStart + o.Offset,
                            kStart + o.Offset + std::uint32_t(o.Frames.size()) * o.Interval,
                            o.Interval, o.Channels, o.Frames);
}

std::unique_ptr<OrbitArchive> Merged(const Orbits& orbits) {
    auto archive = std::make_unique<OrbitArchive>(Calibration());
    int index = 0;
    for (const Orbit& o : orbits) {
        archive->Add("f" + QString::number(index++), ParseWodBytes(FileBytes(o)));
    }
    archive->Merge();
    return archive;
}

// The excursions of the orbits written as files and taken row by row from the stream, in the
// order they are handed on; searched by that many threads in batches of that many rows.
QStringList Streamed(const Orbits& orbits, const ChannelLimits& limits,
                     std::shared_ptr<const CoefTableType> calibration = Calibration(),
                     int threads = 0, int rowsPerBatch = ExcursionSearch::kRowsPerBatch) {
    QTemporaryDir folder;
    if (!folder.isValid()) qFatal("no temporary folder");
    TimelineStream stream(std::move(calibration));
    int index = 0;
    for (const Orbit& o : orbits) {
        const QString path = folder.filePath("f" + QString::number(index++) + ".wod");
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(FileBytes(o)) < 0) qFatal("no write");
        file.close();
        stream.LookAt(path);
    }
    stream.Start();
    QStringList lines;
    ExcursionSearch search(
        stream.Calibration(), stream.Channels(), limits,
        [&lines](const LimitExcursion& e) { lines << Describe(e); }, threads, rowsPerBatch);
    TimelineStream::Row row;
    while (stream.Next(row)) search.Add(row);
    search.Finish();
    return lines;
}

}  // namespace

Q_DECLARE_METATYPE(Orbits)

class TestLimitExcursions : public QObject {
    Q_OBJECT

private slots:
    void timeline_data() {
        QTest::addColumn<Orbits>("orbits");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("all within limits")
            << Orbits{{0, 60, {1, 2, 3}, {{50, 100, 5000}, {20, 0, 0}, {80, 100, 65535}}}}
            << QStringList{};
        QTest::newRow("one warning run inside a file")
            << Orbits{{0, 60, {1}, {{50}, {15}, {12}, {50}}}}
            << QStringList{"1 warning 60-120 2 12@120 20 f0#2"};
        QTest::newRow("warning, critical, warning: one run at its highest level")
            << Orbits{{0, 60, {1}, {{50}, {15}, {5}, {9}, {15}, {50}}}}
            << QStringList{"1 critical 60-240 4 5@120 10 f0#2"};
        QTest::newRow("a warning farther out than the critical frame does not count")
            << Orbits{{0, 60, {1}, {{95}, {11}}}} << QStringList{"1 critical 0-60 2 95@0 90 f0#1"};
        QTest::newRow("from one side to the other: the farthest, the first of equals")
            << Orbits{{0, 60, {1}, {{95}, {5}, {96}, {4}, {50}}}}
            << QStringList{"1 critical 0-180 4 96@120 90 f0#1"};
        QTest::newRow("the first of equal extremes")
            << Orbits{{0, 60, {1}, {{85}, {88}, {88}, {50}}}}
            << QStringList{"1 warning 0-120 3 88@60 80 f0#1"};
        QTest::newRow("run to the last frame")
            << Orbits{{0, 60, {1}, {{50}, {19}}}} << QStringList{"1 warning 60-60 1 19@60 20 f0#2"};
        QTest::newRow("across a file border")
            << Orbits{{0, 60, {1}, {{50}, {85}}}, {120, 60, {1}, {{86}, {50}}}}
            << QStringList{"1 warning 60-120 2 86@120 80 f0#2"};
        QTest::newRow("the second file first in time")
            << Orbits{{120, 60, {1}, {{86}, {50}}}, {0, 60, {1}, {{50}, {85}}}}
            << QStringList{"1 warning 60-120 2 86@120 80 f1#2"};
        QTest::newRow("a step of twice the interval is no gap")
            << Orbits{{0, 60, {1}, {{85}}}, {120, 60, {1}, {{85}}}}
            << QStringList{"1 warning 0-120 2 85@0 80 f0#1"};
        QTest::newRow("a gap ends the run")
            << Orbits{{0, 60, {1}, {{85}}}, {121, 60, {1}, {{85}}}}
            << QStringList{"1 warning 0-0 1 85@0 80 f0#1", "1 warning 121-121 1 85@121 80 f1#1"};
        QTest::newRow("the smaller interval decides the gap")
            << Orbits{{0, 600, {1}, {{85}}}, {121, 60, {1}, {{85}}}}
            << QStringList{"1 warning 0-0 1 85@0 80 f0#1", "1 warning 121-121 1 85@121 80 f1#1"};
        QTest::newRow("a duplicate out of limits is dropped with its frame")
            << Orbits{{0, 60, {1}, {{50}, {50}}}, {60, 60, {1}, {{95}}}} << QStringList{};
        QTest::newRow("the kept frame of a duplicate counts")
            << Orbits{{0, 60, {1}, {{50}, {95}}}, {60, 60, {1}, {{50}, {50}}}}
            << QStringList{"1 critical 60-60 1 95@60 90 f0#2"};
        QTest::newRow("a file without the channel breaks the run")
            << Orbits{{0, 60, {1, 3}, {{85, 0}}},
                      {60, 60, {3}, {{0}}},
                      {120, 60, {3, 1}, {{0, 85}}}}
            << QStringList{"1 warning 0-0 1 85@0 80 f0#1", "1 warning 120-120 1 85@120 80 f2#1"};
        QTest::newRow("a channel listed twice is read in its first column")
            << Orbits{{0, 60, {1, 1}, {{50, 95}, {95, 50}}}}
            << QStringList{"1 critical 60-60 1 95@60 90 f0#2"};
        QTest::newRow("oldest first, then by channel; no limits on channel 3")
            << Orbits{{0,
                       60,
                       {4, 2, 3, 1},
                       {{500, 0, 9999, 50}, {370, 101, 9999, 85}, {360, 0, 0, 50}}}}
            << QStringList{"4 critical 0-60 2 150@0 90 f0#1", "1 warning 60-60 1 85@60 80 f0#2",
                           "2 critical 60-60 1 101@60 100 f0#2"};
        QTest::newRow("converted values, not raw samples, are checked")
            << Orbits{{0, 60, {4}, {{250}, {235}, {219}, {240}}}}
            << QStringList{"4 critical 60-120 2 9.5@120 10 f0#2"};
    }
    void timeline() {
        QFETCH(Orbits, orbits);
        const ChannelLimits limits = Limits();
        const auto archive = Merged(orbits);
        QTEST(Describe(FindExcursions(*archive, limits)), "expected");
        // Taken row by row from the streamed timeline, handed on in the same order.
        QTEST(Streamed(orbits, limits), "expected");
        PrepareConversionsOnAnyThread();
        QTEST(Describe(FindExcursionsSharingLevels(*archive, limits, 3)), "expected");
    }

    // The same excursions from the decoded file's tables as from an archive of that one file.
    void oneFileAsTheTablesHoldIt() {
        const Orbit orbit{0, 30, {4, 1, 1, 3}, {}};
        Orbit o = orbit;
        for (int k = 0; k < 400; ++k) {
            const auto raw = std::uint16_t((k * 37) % 250);
            o.Frames.push_back({std::uint16_t(raw + 150), raw, 50, std::uint16_t(k)});
        }
        const auto archive = Merged({o});
        const ChannelLimits limits = Limits();
        const QStringList expected = Describe(FindExcursions(*archive, limits));
        QVERIFY(expected.size() > 10);

        auto tables = std::make_unique<TelemetryTables>();
        tables->Header.ChannelCount = int(o.Channels.size());
        for (std::size_t j = 0; j < o.Channels.size(); ++j)
            tables->ChannelList[int(j) + 1] = o.Channels[j];
        tables->FrameCounter = int(o.Frames.size()) + 1;
        const CoefTableType& calibration = archive->Calibration();
        for (int k = 0; k < int(o.Frames.size()); ++k) {
            FrameRecord& frame = tables->FrameTable[k + 1];
            frame.Time = std::int32_t(kStart + std::uint32_t(k) * 30);
            for (std::size_t j = 0; j < o.Channels.size(); ++j) {
                const CoefRecord& rec = calibration[o.Channels[j]];
                frame.Values[int(j) + 1] = rec.A0 + rec.A1 * o.Frames[std::size_t(k)][j];
            }
        }
        QCOMPARE(Describe(FindFileExcursions(*tables, limits)), expected);
        // The slot of the read past the end is no frame.
        tables->FrameTable[int(o.Frames.size()) + 1].Values[1] = 1e9;
        QCOMPARE(Describe(FindFileExcursions(*tables, limits)), expected);
    }

    // Split among threads by rows, the runs that cross from one part into the next are joined:
    // the same excursions as one search, also for a run longer than a part, runs broken by a
    // gap or a file without the channel right at a border, and a level rising after a border.
    void threadsFindTheSame() {
        Orbits orbits;
        std::uint32_t offset = 0;
        int row = 0;
        for (int file = 0; file < 400; ++file) {
            Orbit o{offset,
                    10,
                    file % 37 == 5 ? std::vector<std::uint8_t>{2, 4}
                                   : std::vector<std::uint8_t>{1, 2, 4},
                    {}};
            for (int k = 0; k < 250; ++k, ++row) {
                const auto wave = std::uint16_t((row * 7) % 200);  // channel 1: short runs
                const auto high = std::uint16_t(row / 9000 % 3 ? 50 : 105);  // 2: 9,000-row runs
                const auto slow = std::uint16_t(row / 500 % 2 ? 200 : 290 + row % 7);  // 4
                if (o.Channels.size() == 3) {
                    o.Frames.push_back({wave, high, slow});
                } else {
                    o.Frames.push_back({high, slow});
                }
            }
            offset += 2500 + (file % 50 == 49 ? 600 : 0);  // a gap after every 50th file
            orbits.push_back(std::move(o));
        }
        const auto archive = Merged(orbits);
        QCOMPARE(archive->RowCount(), 100000);
        const ChannelLimits limits = Limits();
        const QStringList one = Describe(FindExcursions(*archive, limits));
        QVERIFY(one.size() > 1000);
        for (int threads : {1, 2, 3, 5, 6, 8}) {
            QCOMPARE(Describe(FindExcursionsSharingLevels(*archive, limits, threads)), one);
        }
    }

    // Row by row, an excursion is handed on only once no open run began before it: runs of
    // 9,000 rows open while thousands of short ones close, and the order is still oldest
    // first, the same excursions as the search of the whole archive.
    void streamedInTheOrderOfTheWholeSearch() {
        Orbits orbits;
        int row = 0;
        for (int file = 0; file < 120; ++file) {
            // Each file shares its last two frame times with the next one's first two, whose
            // samples there differ (dropped as duplicates); a gap after every 30th file.
            Orbit o{std::uint32_t(file) * 2480 + std::uint32_t(file / 30) * 700, 10, {4, 2, 1}, {}};
            for (int k = 0; k < 250; ++k, ++row) {
                const auto wave = std::uint16_t((row * 7 + file) % 200);
                const auto high = std::uint16_t(row / 9000 % 3 ? 50 : 105);
                const auto slow = std::uint16_t(row / 500 % 2 ? 200 : 290 + row % 7);
                o.Frames.push_back({slow, high, wave});
            }
            orbits.push_back(std::move(o));
        }
        const ChannelLimits limits = Limits();
        const QStringList whole = Describe(FindExcursions(*Merged(orbits), limits));
        QVERIFY(whole.size() > 1000);
        QCOMPARE(Streamed(orbits, limits), whole);
    }

    // The channels shared out among threads, the rows in batches: runs that go on across the
    // border of two batches (searched by other threads than the batch after), across file
    // borders, up to a gap at a batch border, and runs of several channels that begin on one
    // row (their order by channel), handed on as the whole search lists them.
    void threadedSearchInTheSameOrder_data() {
        QTest::addColumn<int>("threads");
        QTest::addColumn<int>("rowsPerBatch");
        QTest::newRow("caller alone, a row a batch") << 0 << 1;
        QTest::newRow("one thread, 7 rows") << 1 << 7;
        QTest::newRow("two threads, a file a batch") << 2 << 250;
        QTest::newRow("three threads, 249 rows") << 3 << 249;
        QTest::newRow("more threads than channels") << 5 << 64;
        QTest::newRow("two threads, default batches") << 2 << ExcursionSearch::kRowsPerBatch;
    }
    void threadedSearchInTheSameOrder() {
        QFETCH(int, threads);
        QFETCH(int, rowsPerBatch);
        Orbits orbits;
        int row = 0;
        for (int file = 0; file < 24; ++file) {
            // A gap after every 6th file (1,500 rows: at a border of batches of 250).
            Orbit o{std::uint32_t(file) * 2500 + std::uint32_t(file / 6) * 700, 10, {4, 2, 1}, {}};
            for (int k = 0; k < 250; ++k, ++row) {
                // Every 40 rows the three channels go out together for 12 rows, then 1 and 4
                // each on their own (1 across the gaps, at rows 1,498 to 1,502 and so on);
                // 2 also out for 900 rows of every 2,700.
                const int at = row % 40;
                const bool together = at < 12;
                const auto wave = std::uint16_t(together ? 95 : at >= 18 && at < 23 ? 15 : 50);
                const auto high = std::uint16_t(together || row / 900 % 3 == 0 ? 105 : 50);
                const auto slow = std::uint16_t(together              ? 390
                                                : at == 27            ? 392
                                                : at >= 25 && at < 31 ? 370
                                                                      : 300);
                o.Frames.push_back({slow, high, wave});
            }
            orbits.push_back(std::move(o));
        }
        const ChannelLimits limits = Limits();
        const std::vector<LimitExcursion> whole = FindExcursions(*Merged(orbits), limits);
        // The fixture holds what it is meant to.
        int ties = 0;
        int acrossFiles = 0;
        for (std::size_t i = 0; i < whole.size(); ++i) {
            ties += i > 0 && whole[i].From == whole[i - 1].From;
            acrossFiles += whole[i].To - whole[i].From >= 10 * (251 - whole[i].FirstFrame);
        }
        QVERIFY(ties > 100);
        QVERIFY(acrossFiles > 10);
        QCOMPARE(Streamed(orbits, limits, Calibration(), threads, rowsPerBatch), Describe(whole));
    }

    // A fifth-order polynomial with five roots in the raw range swings across all four bounds
    // again and again (more level changes than the search keeps as steps), beside a linear
    // channel of four: for every raw sample from 0 to 65,535 in steps of 97, the runs are those
    // of the levels of the converted values.
    void levelsOfPolynomialsThatTurn() {
        const double k = 1e-18;
        const std::array<double, 5> roots{10000, 20000, 30000, 40000, 50000};
        // The coefficients of k (C - r1) ... (C - r5), A0 first.
        std::array<double, 6> a{k, 0, 0, 0, 0, 0};
        for (const double r : roots) {
            for (std::size_t i = 5; i > 0; --i) a[i] = a[i - 1] - r * a[i];
            a[0] = -r * a[0];
        }
        QStringList coefficients;
        for (const double x : a) coefficients << QString::number(x, 'g', 17);
        const QString lines =
            wodtest::CalibrationLine("ID5", "5", "Turns", coefficients, "U") + "\n" +
            wodtest::LinearCalibrationLine(6, "Line", -500, 0.0152587890625) + "\n";
        const CalibrationRecords records = ParseCalibration(lines.toUtf8());
        QVERIFY(!records.Failure);
        const LimitsRead read = ParseLimits("5,-150,-50,50,150\n6,-400,-300,300,400\n", "t");
        QVERIFY(read.Limits);
        const ChannelLimits& limits = *read.Limits;

        int changes = 0;
        for (int raw = 1; raw < 65536; ++raw) {
            const CoefRecord& rec = (*records.Table)[5];
            changes += limits.Bounds(5)->Level(ConvertSample(rec, std::uint16_t(raw))) !=
                       limits.Bounds(5)->Level(ConvertSample(rec, std::uint16_t(raw - 1)));
        }
        QVERIFY2(changes >= 16, qPrintable(QString::number(changes)));

        Orbit o{0, 60, {5, 6}, {}};
        for (int raw = 0; raw < 65536; raw += 97)
            o.Frames.push_back({std::uint16_t(raw), std::uint16_t(65535 - raw)});
        // The runs of each channel worked out frame by frame from the converted values.
        QStringList expected;
        for (const int channel : {5, 6}) {
            const LimitBounds& bounds = *limits.Bounds(channel);
            const CoefRecord& rec = (*records.Table)[channel];
            int first = -1;
            int frames = 0;
            LimitLevel highest = LimitLevel::Ok;
            for (std::size_t f = 0; f <= o.Frames.size(); ++f) {
                const LimitLevel level =
                    f < o.Frames.size()
                        ? bounds.Level(ConvertSample(rec, o.Frames[f][channel == 5 ? 0 : 1]))
                        : LimitLevel::Ok;
                if (level != LimitLevel::Ok) {
                    if (first < 0) first = int(f);
                    highest = std::max(highest, level);
                    ++frames;
                } else if (first >= 0) {
                    expected << QString("%1 %2 %3 %4")
                                    .arg(first * 60)
                                    .arg(channel)
                                    .arg(LimitLevelText(highest))
                                    .arg(frames);
                    first = -1;
                    frames = 0;
                    highest = LimitLevel::Ok;
                }
            }
        }
        QVERIFY2(expected.size() >= 6, qPrintable(expected.join(", ")));
        const auto runs = [](const QStringList& described) {
            // "channel level from-to frames ...": as "from channel level frames", oldest first.
            QStringList out;
            for (const QString& line : described) {
                const QStringList f = line.split(' ');
                out << QString("%1 %2 %3 %4").arg(f[2].section('-', 0, 0), f[0], f[1], f[3]);
            }
            return out;
        };
        std::sort(expected.begin(), expected.end(), [](const QString& x, const QString& y) {
            const int tx = x.section(' ', 0, 0).toInt();
            const int ty = y.section(' ', 0, 0).toInt();
            return tx != ty ? tx < ty : x.section(' ', 1, 1).toInt() < y.section(' ', 1, 1).toInt();
        });
        auto archive = std::make_unique<OrbitArchive>(records.Table);
        archive->Add("f0", ParseWodBytes(FileBytes(o)));
        archive->Merge();
        QCOMPARE(runs(Describe(FindExcursions(*archive, limits))), expected);
        QCOMPARE(runs(Streamed({o}, limits, records.Table)), expected);
    }

    // The tables of levels give every raw sample the level its converted value has, for lines
    // that rise, fall or stay (their bounds found by bisection), values that meet a bound
    // exactly, an unset bound, a slope that overflows, and curves that turn (every sample
    // converted). The raw samples come in a scrambled order, so that a single sample whose
    // level were wrong would change the runs.
    void levelTablesAgreeWithEveryConversion_data() {
        QTest::addColumn<QStringList>("coefficients");
        QTest::addColumn<QByteArray>("limits");
        const QByteArray bounds = "1,100,150,500,600\n";
        QTest::newRow("rising") << QStringList{"0", "0.01", "0", "0", "0", "0"} << bounds;
        QTest::newRow("falling") << QStringList{"700", "-0.01", "0", "0", "0", "0"} << bounds;
        QTest::newRow("values on the bounds")
            << QStringList{"0", "0.5", "0", "0", "0", "0"} << bounds;
        QTest::newRow("constant, warning everywhere")
            << QStringList{"120", "0", "0", "0", "0", "0"} << bounds;
        QTest::newRow("constant with a negative zero slope")
            << QStringList{"300", "-0", "0", "0", "0", "0"} << bounds;
        QTest::newRow("upper bounds only")
            << QStringList{"-50", "0.02", "0", "0", "0", "0"} << QByteArray("1,,,500,600\n");
        QTest::newRow("a slope that overflows")
            << QStringList{"0", "1e305", "0", "0", "0", "0"} << QByteArray("1,0,1,1e300,1e306\n");
        QTest::newRow("a curve with a dip")
            << QStringList{"500", "-0.03", "4.6e-7", "0", "0", "0"} << bounds;
        QTest::newRow("a quintic")
            << QStringList{"144.1742382",      "-0.01014949878",  "4.52868092e-07",
                           "-1.239057689e-11", "1.739240434e-16", "-9.899052638e-22"}
            << QByteArray("1,-40,-35,75,85\n");
    }
    void levelTablesAgreeWithEveryConversion() {
        QFETCH(QStringList, coefficients);
        QFETCH(QByteArray, limits);
        const CalibrationRecords calibration = ParseCalibration(
            (wodtest::CalibrationLine("ID1", "1", "C1", coefficients) + "\n").toUtf8());
        QVERIFY(!calibration.Failure);
        const LimitsRead read = ParseLimits(limits, "t");
        QVERIFY(read.Limits);
        OrbitArchive archive(calibration.Table);
        constexpr int kFrames = 4096;
        for (int file = 0; file < 65536 / kFrames; ++file) {
            std::vector<std::vector<std::uint16_t>> frames;
            for (int k = 0; k < kFrames; ++k) {
                // An odd multiplier visits every raw sample once.
                frames.push_back({std::uint16_t((file * kFrames + k) * 40503)});
            }
            const std::uint32_t start = kStart + std::uint32_t(file * kFrames);
            archive.Add("f",
                        ParseWodBytes(wodtest::WodFile(start, start + kFrames, 1, {1}, frames)));
        }
        archive.Merge();
        QCOMPARE(archive.RowCount(), 65536);
        const QStringList expected = Describe(FindExcursions(archive, *read.Limits));
        PrepareConversionsOnAnyThread();
        QCOMPARE(Describe(FindExcursionsSharingLevels(archive, *read.Limits, 1)), expected);
        QCOMPARE(Describe(FindExcursionsSharingLevels(archive, *read.Limits, 4)), expected);
    }

    void noLimitsNoExcursions() {
        const auto archive = Merged({{0, 60, {1, 2}, {{0, 65535}}}});
        QVERIFY(FindExcursions(*archive, ChannelLimits()).empty());
    }
};

QTEST_GUILESS_MAIN(TestLimitExcursions)
#include "test_limit_excursions.moc"
