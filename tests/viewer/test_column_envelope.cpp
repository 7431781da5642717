// The per-pixel-column aggregation of the charts: what a line of many samples becomes at a
// given width.

#include "viewer/chart/column_envelope.h"

#include <QTest>

#include <cmath>
#include <vector>

namespace {

struct Sample {
    double Key;
    double Value;
    bool BreakBefore;
};

// One output row as text, "key:low/mean/high", NaN rows as "|", for compact expectations.
QStringList Rows(const chart::Envelope& e) {
    QStringList rows;
    for (std::size_t i = 0; i < e.Keys.size(); ++i) {
        if (std::isnan(e.Mean[i])) {
            rows << "|";
            continue;
        }
        rows << QString("%1:%2/%3/%4").arg(e.Keys[i]).arg(e.Low[i]).arg(e.Mean[i]).arg(e.High[i]);
    }
    return rows;
}

}  // namespace

Q_DECLARE_METATYPE(std::vector<Sample>)

class TestColumnEnvelope : public QObject {
    Q_OBJECT

private slots:
    void columns_data();
    void columns();
    void weightedSamplesAndSpreads();
    void breaksKeepKeysInOrder();
};

void TestColumnEnvelope::columns_data() {
    QTest::addColumn<std::vector<Sample>>("samples");
    QTest::addColumn<int>("columns");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<bool>("dense");
    // Keys 0..100 over 10 columns: a column is 10 keys wide.
    QTest::newRow("no samples") << std::vector<Sample>{} << 10 << QStringList{} << false;
    QTest::newRow("sparse: the samples as they are")
        << std::vector<Sample>{{5, 1, false}, {25, 2, false}, {45, 3, false}} << 10
        << QStringList{"5:1/1/1", "25:2/2/2", "45:3/3/3"} << false;
    QTest::newRow("dense: minimum, mean, maximum at the mean key")
        << std::vector<Sample>{{0, 4, false}, {2, -2, false}, {4, 1, false}, {12, 7, false}} << 10
        << QStringList{"2:-2/1/4", "12:7/7/7"} << true;
    QTest::newRow("a spike in a crowded column is kept")
        << std::vector<Sample>{{1, 0, false}, {2, 0, false}, {3, 100, false}, {4, 0, false}} << 10
        << QStringList{"2.5:0/25/100"} << true;
    QTest::newRow("a break inside a column closes it")
        << std::vector<Sample>{{1, 1, false}, {2, 3, false}, {3, 10, true}, {4, 20, false}} << 10
        << QStringList{"1.5:1/2/3", "|", "3.5:10/15/20"} << true;
    QTest::newRow("a break between columns leaves a NaN row")
        << std::vector<Sample>{{5, 1, false}, {15, 2, false}, {65, 3, true}, {75, 4, false}} << 10
        << QStringList{"5:1/1/1", "15:2/2/2", "|", "65:3/3/3", "75:4/4/4"} << false;
    QTest::newRow("a break on the first sample is no break")
        << std::vector<Sample>{{5, 1, true}, {15, 2, false}} << 10
        << QStringList{"5:1/1/1", "15:2/2/2"} << false;
    QTest::newRow("samples beyond the edges form columns of their own")
        << std::vector<Sample>{{-15, 1, false},
                               {-12, 3, false},
                               {50, 5, false},
                               {104, 6, false},
                               {109, 8, false}}
        << 10 << QStringList{"-13.5:1/2/3", "50:5/5/5", "106.5:6/7/8"} << true;
    QTest::newRow("one column takes everything")
        << std::vector<Sample>{{0, 1, false}, {50, 2, false}, {100, 3, false}} << 1
        << QStringList{"25:1/1.5/2", "100:3/3/3"} << true;
    QTest::newRow("no columns: one column for all")
        << std::vector<Sample>{{0, 1, false}, {1, 2, false}} << 0 << QStringList{"0.5:1/1.5/2"}
        << true;
}

void TestColumnEnvelope::columns() {
    QFETCH(std::vector<Sample>, samples);
    QFETCH(int, columns);
    QFETCH(QStringList, rows);
    QFETCH(bool, dense);
    chart::ColumnEnvelope builder(0, 100, columns);
    for (const Sample& s : samples) builder.Add(s.Key, s.Value, s.BreakBefore);
    const chart::Envelope e = builder.Finish();
    QCOMPARE(Rows(e), rows);
    QCOMPARE(e.Dense, dense);
    QCOMPARE(e.Low.size(), e.Keys.size());
    QCOMPARE(e.High.size(), e.Keys.size());
}

// A summary standing for many samples (a run of frames, an orbit) weighs its key and mean by its
// count; one with a spread makes the band worth drawing even where columns hold one each.
void TestColumnEnvelope::weightedSamplesAndSpreads() {
    chart::ColumnEnvelope runs(0, 100, 10);
    runs.Add(2, 0, 1, 5, false, 3);  // three samples around key 2, mean 1
    runs.Add(6, 2, 2, 2, false);     // one more
    QCOMPARE(Rows(runs.Finish()), QStringList{"3:0/1.25/5"});

    chart::ColumnEnvelope orbits(0, 100, 10);
    orbits.Add(5, 1, 2, 3, false);
    orbits.Add(15, 2, 2.5, 4, false);
    const chart::Envelope e = orbits.Finish();
    QCOMPARE(Rows(e), (QStringList{"5:1/2/3", "15:2/2.5/4"}));
    QVERIFY(e.Dense);
}

// The NaN row lies between its neighbours, so the result stays sorted by key for the graph.
void TestColumnEnvelope::breaksKeepKeysInOrder() {
    chart::ColumnEnvelope builder(0, 1000, 7);
    std::uint32_t seed = 3;
    double key = 0;
    for (int i = 0; i < 5000; ++i) {
        seed = seed * 1103515245u + 12345u;
        key += (seed >> 16) % 3 * 0.1;  // repeated keys too
        builder.Add(key, (seed >> 8) % 100, (seed >> 20) % 50 == 0);
    }
    const chart::Envelope e = builder.Finish();
    QVERIFY(e.Keys.size() > 7);
    for (std::size_t i = 1; i < e.Keys.size(); ++i) QVERIFY(e.Keys[i - 1] <= e.Keys[i]);
    for (std::size_t i = 0; i < e.Keys.size(); ++i) {
        if (std::isnan(e.Mean[i])) continue;
        QVERIFY(e.Low[i] <= e.Mean[i] && e.Mean[i] <= e.High[i]);
    }
}

QTEST_APPLESS_MAIN(TestColumnEnvelope)
#include "test_column_envelope.moc"
