// A program of its own: the powers of the conversion are process-wide, and here no raw value
// may have been converted before the threads start.

#include "decoding/sample_conversion.h"
#include "decoding/telemetry_tables.h"

#include <QTest>

#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

using namespace wod;

class TestSampleConversionThreads : public QObject {
    Q_OBJECT

private slots:
    // Eight threads meet every raw value for the first time together, each in its own order
    // (some from the top down, some through ConvertSamples), on C^4 and C^5 channels: every
    // value is std::pow's to the bit, whichever thread asked first.
    void threadsMeetingNewRawValuesGetStdPow() {
        CoefRecord fourth;
        fourth.A4 = 1;
        CoefRecord fifth;
        fifth.A5 = 1;
        std::atomic<int> wrong{0};
        std::atomic<int> ready{0};
        constexpr int kThreads = 8;
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                const SampleConverter converters[] = {SampleConverter(fourth),
                                                      SampleConverter(fifth)};
                std::vector<std::uint16_t> raws(65536);
                for (std::uint32_t i = 0; i < 65536; ++i) {
                    const std::uint32_t k = t % 2 ? 65535 - i : i;
                    raws[i] = static_cast<std::uint16_t>((k + std::uint32_t(t) * 8191) % 65536);
                }
                std::vector<double> values(65536);
                ready.fetch_add(1);
                while (ready.load() < kThreads) std::this_thread::yield();
                for (int power = 0; power < 2; ++power) {
                    if (t % 4 == 3) {
                        ConvertSamples(power ? fifth : fourth, raws.data(), raws.size(), 1,
                                       values.data());
                    } else {
                        for (std::size_t i = 0; i < raws.size(); ++i) {
                            values[i] = converters[power](raws[i]);
                        }
                    }
                    for (std::size_t i = 0; i < raws.size(); ++i) {
                        const double expected = std::pow(double(raws[i]), power ? 5.0 : 4.0);
                        if (std::bit_cast<std::uint64_t>(values[i]) !=
                            std::bit_cast<std::uint64_t>(expected)) {
                            wrong.fetch_add(1);
                        }
                    }
                }
            });
        }
        for (std::thread& thread : threads) thread.join();
        QCOMPARE(wrong.load(), 0);
        // And once more on this thread, after all of them.
        for (std::uint32_t raw = 0; raw < 65536; ++raw) {
            const double c = raw;
            QCOMPARE(std::bit_cast<std::uint64_t>(ConvertSample(fifth, std::uint16_t(raw))),
                     std::bit_cast<std::uint64_t>(std::pow(c, 5.0)));
        }
    }
};

QTEST_GUILESS_MAIN(TestSampleConversionThreads)
#include "test_sample_conversion_threads.moc"
