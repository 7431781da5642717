/*
 * Checks that turning a raw 16-bit sample into a value gives, to the last bit, the double that a
 * fifth-order polynomial worked out with std::pow gives. The tests fill a CoefRecord, send raw
 * values through ConvertSample or ConvertSamples, and hand the results to SameBits together with
 * std::pow or Reference. The column test holds ConvertSamples to both ConvertSample and Reference,
 * so the two routes cannot drift apart. The calibration examples stand aside from this: they
 * compare with values worked out by hand.
 */
#include "decoding/telemetry_tables.h"
#include "decoding/wod_decoder.h"

#include <QRandomGenerator>
#include <QTest>

#include <cmath>
#include <cstring>
#include <vector>

using namespace wod;

namespace {

// Compares representations, since == would take 0.0 and -0.0 as equal and the signed-zero test
// would then prove nothing.
bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The conversion as written: every power by std::pow, the terms added from left to right.
double Reference(const CoefRecord& r, std::uint16_t raw) {
    // Every 16-bit value fits a double exactly. The order of the sum matters, because
    // floating-point addition rounds after each term and another grouping can change the last bit.
    const double c = raw;
    return r.A0 + r.A1 * std::pow(c, 1.0) + r.A2 * std::pow(c, 2.0) + r.A3 * std::pow(c, 3.0) +
           r.A4 * std::pow(c, 4.0) + r.A5 * std::pow(c, 5.0);
}

}  // namespace

class TestSampleConversion : public QObject {
    Q_OBJECT

private slots:
    // With one coefficient 1 and the others 0 the conversion is that power alone.
    void powersEqualStdPowForEveryRawValue() {
        for (int k = 0; k <= 5; ++k) {
            // A fresh record for each k keeps the coefficient of the last round from adding a
            // second power; the test relies on a default-built CoefRecord holding zeros.
            CoefRecord rec;
            double* coefficients[] = {&rec.A0, &rec.A1, &rec.A2, &rec.A3, &rec.A4, &rec.A5};
            *coefficients[k] = 1;
            // The counter is an int because a std::uint16_t would wrap from 65535 to 0 and the
            // loop would not end.
            for (int raw = 0; raw <= 65535; ++raw) {
                const double expected = std::pow(double(raw), double(k));
                const double got = ConvertSample(rec, std::uint16_t(raw));
                // Seventeen significant digits are enough to tell any two different doubles apart,
                // so a mismatch in the last bit still shows in the message.
                if (!SameBits(got, expected)) {
                    QFAIL(qPrintable(QString("C^%1 for C=%2: %3, std::pow %4")
                                         .arg(k)
                                         .arg(raw)
                                         .arg(got, 0, 'g', 17)
                                         .arg(expected, 0, 'g', 17)));
                }
            }
        }
    }

    void matchesTheWrittenFormula() {
        // The fixed seed gives the same sequence of draws on every run.
        QRandomGenerator random(2009);
        for (int trial = 0; trial < 64; ++trial) {
            CoefRecord rec;
            // The factor lies from -0.5 up to but not including 0.5, and the exponent from -25 to
            // 4, as bounded() leaves out its upper end. A draw of 0.75 with exponent 3 gives 250.
            for (double* a : {&rec.A0, &rec.A1, &rec.A2, &rec.A3, &rec.A4, &rec.A5}) {
                *a = (random.generateDouble() - 0.5) * std::pow(10.0, random.bounded(-25, 5));
            }
            // The step grows with the trial to limit the work: trial 0 visits all 65536 raw
            // values, trial 63 every 64th, which makes 1024.
            for (int raw = 0; raw <= 65535; raw += 1 + trial) {
                QVERIFY(SameBits(ConvertSample(rec, std::uint16_t(raw)),
                                 Reference(rec, std::uint16_t(raw))));
            }
        }
    }

    // Linear and cubic channels skip the high powers; signed zeros must still add up as the
    // written formula adds them.
    void zeroHighCoefficientsGiveTheWrittenSum() {
        QRandomGenerator random(4);
        for (int signs = 0; signs < 64; ++signs) {
            CoefRecord rec;
            double* coefficients[] = {&rec.A0, &rec.A1, &rec.A2, &rec.A3, &rec.A4, &rec.A5};
            // Bit k of signs picks the sign of coefficient k. With signs 31, A0 to A4 are -0.0 and
            // A5 is 0.0, so the written sum is 0.0; leaving out the A5 term would give -0.0.
            for (int k = 0; k < 6; ++k) *coefficients[k] = (signs >> k) & 1 ? -0.0 : 0.0;
            for (const int raw : {0, 1, 2, 300, 65535}) {
                QVERIFY(SameBits(ConvertSample(rec, std::uint16_t(raw)),
                                 Reference(rec, std::uint16_t(raw))));
            }
            // A4 and A5 keep their signed zeros, so the channel stays cubic at most, while each
            // lower coefficient has an even chance of becoming a random number.
            for (int k = 0; k < 4; ++k) {
                if (random.bounded(2)) *coefficients[k] = random.generateDouble() - 0.5;
            }
            for (int raw = 0; raw <= 65535; raw += 7) {
                QVERIFY(SameBits(ConvertSample(rec, std::uint16_t(raw)),
                                 Reference(rec, std::uint16_t(raw))));
            }
        }
    }

    // A column of a frame table converted at once gives the values one by one, to the bit, for
    // cubic and fifth-order channels, and after the table of powers was filled for threads.
    void columnConversionIsTheSampleConversion() {
        QRandomGenerator random(1207);
        constexpr std::size_t kWidth = 3;
        constexpr std::size_t kFrames = 4000;
        std::vector<std::uint16_t> samples(kWidth * kFrames);
        for (std::uint16_t& raw : samples) raw = std::uint16_t(random.bounded(65536));
        for (int trial = 0; trial < 8; ++trial) {
            // Trials 0 to 3 run before this call and 4 to 7 after it, so both halves see cubic and
            // fifth-order channels.
            if (trial == 4) PrepareConversionsOnAnyThread();
            CoefRecord rec;
            const int degree = trial % 2 ? 5 : 3;
            double* coefficients[] = {&rec.A0, &rec.A1, &rec.A2, &rec.A3, &rec.A4, &rec.A5};
            for (int k = 0; k <= degree; ++k) {
                *coefficients[k] =
                    (random.generateDouble() - 0.5) * std::pow(10.0, random.bounded(-25, 5));
            }
            const std::size_t column = std::size_t(trial) % kWidth;
            // Into every value, or into every other one, the rest left as they were.
            const std::size_t valueStride = trial < 2 ? 1 : 2;
            // The -1.5 marks places that must not be written: with a stride of 2, the odd entries
            // have to keep it.
            std::vector<double> values(kFrames * valueStride, -1.5);
            // The samples lie frame after frame, so a column starts at its own index and moves on
            // by kWidth. Frame 10 of column 2 is samples[32].
            ConvertSamples(rec, samples.data() + column, kFrames, kWidth, values.data(),
                           valueStride);
            for (std::size_t frame = 0; frame < kFrames; ++frame) {
                const std::uint16_t raw = samples[frame * kWidth + column];
                QVERIFY(SameBits(values[frame * valueStride], ConvertSample(rec, raw)));
                QVERIFY(SameBits(values[frame * valueStride], Reference(rec, raw)));
                if (valueStride == 2) QCOMPARE(values[frame * 2 + 1], -1.5);
            }
        }
    }

    void calibrationExamples_data() {
        QTest::addColumn<double>("a0");
        QTest::addColumn<double>("a1");
        QTest::addColumn<int>("raw");
        QTest::addColumn<double>("value");
        // Worked by hand: 1.0 + 0.5 * 300 = 151.0, where 300 is 0x012C.
        QTest::newRow("0x012C") << 1.0 << 0.5 << 300 << 151.0;
        QTest::newRow("no record") << 0.0 << 0.0 << 65535 << 0.0;
        QTest::newRow("offset only") << -273.15 << 0.0 << 1 << -273.15;
    }
    void calibrationExamples() {
        QFETCH(double, a0);
        QFETCH(double, a1);
        QFETCH(int, raw);
        QFETCH(double, value);
        CoefRecord rec;
        rec.A0 = a0;
        rec.A1 = a1;
        // QCOMPARE allows doubles a small relative difference, unlike SameBits, which suits
        // decimal values such as -273.15.
        QCOMPARE(ConvertSample(rec, std::uint16_t(raw)), value);
    }
};

QTEST_GUILESS_MAIN(TestSampleConversion)
#include "test_sample_conversion.moc"
