// What each cache of the decoding core saves, each measured against the same code with the
// cache missing on every use, in one run, rounds alternating, medians (the ratio: without / with):
//   bench_caches CALIBRATION [ROUNDS]
// - the date text of the day, kept by the date formatter between lines of one day: the dates of
//   a largest file (5999 frames, 10 s apart) against the same count of dates a day apart;
// - the date formatter kept from one export to the next: making one against using it for the
//   dates of a one-orbit export (100 frames);
// - the calibration: an open's two loads of the same bytes against two loads of other bytes
//   each (the file with a line after its "NOTES" line, the same records), which a cache of the
//   last load's records would tell apart;
// - the powers of the conversion: a fifth-order channel over every raw value, the first time
//   (std::pow asked) against after.
// Times in the C, en_US and de_DE locales where the locale matters.

#include "decoding/calibration_reader.h"
#include "decoding/date_time_text.h"
#include "decoding/file_access.h"
#include "decoding/sample_conversion.h"
#include "decoding/silent_decode_view.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QLocale>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr std::int32_t kStart = 1260108000;  // 2009-12-06 14:00:00
constexpr std::int32_t kDay = 86400;

double Seconds(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Median of each of two works, their rounds taken in turn.
std::pair<double, double> Paired(int rounds, const std::function<void()>& with,
                                 const std::function<void()>& without) {
    std::vector<double> a;
    std::vector<double> b;
    for (int r = 0; r < rounds; ++r) {
        a.push_back(Seconds(with));
        b.push_back(Seconds(without));
    }
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    return {a[a.size() / 2], b[b.size() / 2]};
}

void Print(const char* what, std::pair<double, double> times, double scale, const char* unit) {
    std::printf("  %-52s %9.3f %s with, %9.3f %s without: %6.2fx\n", what, times.first * scale,
                unit, times.second * scale, unit, times.second / times.first);
}

std::size_t sink = 0;

void Dates(int rounds, const QLocale& locale) {
    // The cache of the day's text cannot be turned off: a formatter whose every line falls on
    // another day than the line before pays what a formatter without it would.
    std::vector<std::int32_t> sameDay(5999);
    std::vector<std::int32_t> otherDay(5999);
    for (std::int32_t i = 0; i < 5999; ++i) {
        sameDay[i] = kStart + 10 * i;
        otherDay[i] = kStart + 10 * i + (i % 2) * kDay;
    }
    wod::DateTimeFormatter formatter(locale);
    std::string out;
    const auto format = [&](const std::vector<std::int32_t>& times) {
        return [&formatter, &out, &times] {
            for (const std::int32_t t : times) {
                out.clear();
                formatter.AppendUtf8(t, out);
                sink += out.size();
            }
        };
    };
    Print("dates of 5999 lines: the day's text kept",
          Paired(rounds, format(sameDay), format(otherDay)), 1e3, "ms");
    // The formatter of the last export kept against one made for the export.
    std::vector<std::int32_t> orbit(100);
    for (std::int32_t i = 0; i < 100; ++i) orbit[i] = kStart + 60 * i;
    Print("dates of a 100-frame export: the formatter kept",
          Paired(
              rounds,
              [&] {
                  for (const std::int32_t t : orbit) {
                      out.clear();
                      formatter.AppendUtf8(t, out);
                      sink += out.size();
                  }
              },
              [&] {
                  wod::DateTimeFormatter fresh(locale);
                  for (const std::int32_t t : orbit) {
                      out.clear();
                      fresh.AppendUtf8(t, out);
                      sink += out.size();
                  }
              }),
          1e6, "us");
}

void Calibration(int rounds, const QString& path) {
    const QByteArray bytes = wod::ReadFileBounded(path, wod::kMaxCalibrationBytes);
    // The same records from other bytes: nothing after the "NOTES" line is read.
    const QByteArray other[2] = {bytes + "\r\nNOTES\r\na\r\n", bytes + "\r\nNOTES\r\nb\r\n"};
    wod::SilentDecodeView view;
    int k = 0;
    bool ok = true;
    // An open command loads the calibration twice, the same bytes each time: a cache of the last
    // load's records would make the second one cheaper than a load of other bytes.
    Print("an open's two calibration loads: same bytes / other bytes",
          Paired(
              rounds,
              [&] {
                  ok = wod::ApplyCalibrationBytes(bytes, view) && ok;
                  ok = wod::ApplyCalibrationBytes(bytes, view) && ok;
              },
              [&] {
                  ok = wod::ApplyCalibrationBytes(other[k++ % 2], view) && ok;
                  ok = wod::ApplyCalibrationBytes(other[k++ % 2], view) && ok;
              }),
          1e6, "us");
    if (!ok) std::fputs("bench_caches: the calibration failed to load\n", stderr);
}

void Powers() {
    wod::CoefRecord rec;
    rec.A0 = 1;
    rec.A1 = 1e-1;
    rec.A2 = 1e-6;
    rec.A3 = 1e-11;
    rec.A4 = 1e-16;
    rec.A5 = 1e-21;
    std::vector<std::uint16_t> raws(65536);
    for (std::uint32_t i = 0; i < raws.size(); ++i) {
        raws[i] = static_cast<std::uint16_t>(i * 40503u);  // every value once, scattered
    }
    std::vector<double> values(raws.size());
    const auto convert = [&] {
        wod::ConvertSamples(rec, raws.data(), raws.size(), 1, values.data());
        sink += static_cast<std::size_t>(values[12345] != 0);
    };
    const double first = Seconds(convert);
    std::vector<double> after;
    for (int r = 0; r < 9; ++r) after.push_back(Seconds(convert));
    std::sort(after.begin(), after.end());
    std::printf("  %-52s %9.3f ms first, %9.3f ms after\n",
                "every raw value of a fifth-order channel", first * 1e3, after[4] * 1e3);
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fputs("usage: bench_caches CALIBRATION [ROUNDS]\n", stderr);
        return 2;
    }
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 31;
    // First: no conversion has asked for any power yet in this process.
    std::puts("The conversion's powers, each raw value asked of std::pow the first time:");
    Powers();
    for (const char* name : {"C", "en_US", "de_DE"}) {
        std::printf("Locale %s:\n", name);
        Dates(rounds, QLocale(QString::fromLatin1(name)));
    }
    std::puts("The calibration:");
    Calibration(rounds, QString::fromLocal8Bit(argv[1]));
    return sink == 0 ? 1 : 0;
}
