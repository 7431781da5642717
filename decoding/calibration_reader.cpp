#include "decoding/calibration_reader.h"

#include "decoding/decode_failure.h"
#include "decoding/file_access.h"
#include "decoding/telemetry_tables.h"
#include "decoding/text_encoding.h"

#include <QCoreApplication>
#include <QStringList>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

namespace wod {

namespace {

// Process-wide: the file SetCalibrationFilePath() chose, until it is called again (an empty path
// forgets it).
std::optional<QString>& CalibrationPathOverride() {
    static std::optional<QString> path;
    return path;
}

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Nearest integer, ties to the even one, whatever the floating-point rounding mode.
double RoundHalfEven(double x) {
    const double down = std::floor(x);
    const double rest = x - down;
    if (rest > 0.5) return down + 1;
    if (rest < 0.5) return down;
    return std::fmod(down, 2.0) == 0 ? down : down + 1;
}

double ParseNumber(QStringView text) {
    // Through a plain pointer: no check per character.
    const char16_t* c = text.utf16();
    qsizetype i = 0;
    qsizetype end = text.size();
    while (i < end && IsBlank(c[i])) ++i;
    while (end > i && IsBlank(c[end - 1])) --end;

    bool negative = false;
    if (i < end && (c[i] == u'+' || c[i] == u'-')) negative = c[i++] == u'-';
    const qsizetype unsignedStart = i;

    // The decimal exponent of the first significant digit, to tell overflow from underflow.
    long long magnitude = 0;
    bool significant = false;
    qsizetype digits = 0;
    for (; i < end && IsDigit(c[i]); ++i, ++digits) {
        if (significant) {
            ++magnitude;
        } else if (c[i] != u'0') {
            significant = true;
        }
    }
    if (i < end && c[i] == u'.') {
        for (++i; i < end && IsDigit(c[i]); ++i, ++digits) {
            if (!significant) {
                --magnitude;
                significant = c[i] != u'0';
            }
        }
    }
    if (digits == 0) throw DecodeFailure(FailureKind::TypeMismatch);
    if (i < end && (c[i] == u'e' || c[i] == u'E')) {
        ++i;
        long long exponent = 0;
        bool exponentNegative = false;
        if (i < end && (c[i] == u'+' || c[i] == u'-')) exponentNegative = c[i++] == u'-';
        qsizetype exponentDigits = 0;
        for (; i < end && IsDigit(c[i]); ++i, ++exponentDigits) {
            if (exponent < 1000000000) exponent = exponent * 10 + (c[i] - u'0');
        }
        if (exponentDigits == 0) throw DecodeFailure(FailureKind::TypeMismatch);
        magnitude += exponentNegative ? -exponent : exponent;
    }
    if (i != end) throw DecodeFailure(FailureKind::TypeMismatch);

    // Only ASCII is left; std::from_chars takes no leading "+". A number of ordinary length is
    // copied on the stack.
    const auto length = static_cast<std::size_t>(end - unsignedStart);
    char shortCopy[64];
    std::string longCopy;
    char* ascii = shortCopy;
    if (length > sizeof shortCopy) {
        longCopy.resize(length);
        ascii = longCopy.data();
    }
    for (qsizetype k = unsignedStart; k < end; ++k) {
        ascii[k - unsignedStart] = static_cast<char>(c[k]);
    }
    double value = 0;
    const char* last = ascii + length;
    const std::from_chars_result r = std::from_chars(ascii, last, value);
    if (r.ec == std::errc::result_out_of_range) {
        if (magnitude > 0) throw DecodeFailure(FailureKind::Overflow);
        return negative ? -0.0 : 0.0;
    }
    if (r.ec != std::errc() || r.ptr != last) throw DecodeFailure(FailureKind::TypeMismatch);
    return negative ? -value : value;
}

// One calibration line: the columns split at ",". A column that is not there is the subscript
// failure at the moment it is needed, so the fields before it stay written.
class Record {
public:
    explicit Record(QStringView line) : columns_(SplitCalibrationFields(line)) {}

    QStringView Column(int column) const {
        if (column >= columns_.size()) throw DecodeFailure(FailureKind::SubscriptOutOfRange);
        return columns_[column];
    }
    QString Text(int column) const { return Column(column).toString(); }
    double Number(int column) const { return ParseNumber(Column(column)); }

private:
    QList<QStringView> columns_;
};

// Returns the channel the line wrote.
int ApplyRecord(QStringView line, CoefTableType& table) {
    const Record record(line);
    const double channel = RoundHalfEven(record.Number(1));
    if (!(channel >= CoefTableType::kFirst && channel <= CoefTableType::kLast)) {
        throw DecodeFailure(FailureKind::SubscriptOutOfRange);
    }
    CoefRecord& rec = table[static_cast<int>(channel)];
    rec.Id = record.Text(0);
    rec.Number = static_cast<std::int16_t>(channel);
    rec.Name = record.Text(2);
    rec.A0 = record.Number(3);
    rec.A1 = record.Number(4);
    rec.A2 = record.Number(5);
    rec.A3 = record.Number(6);
    rec.A4 = record.Number(7);
    rec.A5 = record.Number(8);
    rec.Unit = record.Text(9);
    rec.Aux1 = record.Number(10);
    rec.Aux2 = record.Number(11);
    rec.Description = record.Text(12);
    return static_cast<int>(channel);
}

// Applies the lines of the text in order up to the "NOTES" line. Returns the channels written.
QList<int> ApplyLines(const QString& text, CoefTableType& table) {
    QList<int> written;
    ForEachTextLine(text, [&](QStringView line) {
        if (line.startsWith(QStringLiteral("NOTES"))) return false;
        written << ApplyRecord(line, table);
        return true;
    });
    return written;
}

// Parsed at every load. The records of the last load were once kept with its bytes and written
// again when the same bytes came back: an open command's two loads of samples/TaviCoef.csv took
// 33 us with them against 60 us without (bench/decode/bench_caches), 27 us of an open of about
// 80 ms, and wod2csv loads once per run. Not worth the process-wide state.
void Apply(const QByteArray& bytes) {
    const QString text = DecodeCalibrationText(bytes);
    // A byte-order mark and nothing else is an empty file: there is no first line to read.
    if (text.isEmpty()) throw DecodeFailure(FailureKind::InputPastEndOfFile);
    ApplyLines(text, Telemetry().CoefTable);
}

}  // namespace

QString CalibrationFilePath() {
    if (CalibrationPathOverride()) return *CalibrationPathOverride();
    return QCoreApplication::applicationDirPath() + QStringLiteral("/TaviCoef.csv");
}

void SetCalibrationFilePath(const QString& path) {
    if (path.isEmpty()) {
        CalibrationPathOverride().reset();
    } else {
        CalibrationPathOverride() = path;
    }
}

double ParseCalibrationNumber(const QString& text) { return ParseNumber(text); }

QByteArray ReadCalibrationBytes(const QString& path) {
    // One byte more than the bound tells a file beyond it.
    QByteArray bytes = ReadFileBounded(path, kMaxCalibrationBytes + 1);
    if (bytes.size() > static_cast<qsizetype>(kMaxCalibrationBytes)) {
        throw DecodeFailure(FailureKind::OutOfMemory);
    }
    return bytes;
}

QList<QStringView> SplitCalibrationFields(QStringView line) {
    QList<QStringView> fields;
    qsizetype start = 0;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (IsCalibrationFieldSeparator(line[i])) {
            fields << line.mid(start, i - start);
            start = i + 1;
        }
    }
    fields << line.mid(start);
    return fields;
}

void ForEachTextLine(const QString& text, const std::function<bool(QStringView)>& line) {
    qsizetype start = 0;
    // The next CR and LF at or after start (the text's size when there is none), found by the
    // library's search rather than one character at a time.
    qsizetype nextCr = -1;
    qsizetype nextLf = -1;
    const auto next = [&text](char16_t c, qsizetype from) {
        const qsizetype at = text.indexOf(QChar(c), from);
        return at < 0 ? text.size() : at;
    };
    while (start < text.size()) {
        if (nextCr < start) nextCr = next(u'\r', start);
        if (nextLf < start) nextLf = next(u'\n', start);
        qsizetype end = std::min(nextCr, nextLf);
        const QStringView piece = QStringView(text).mid(start, end - start);
        if (end < text.size() && text[end] == u'\r' && end + 1 < text.size() &&
            text[end + 1] == u'\n') {
            ++end;
        }
        start = end + 1;
        if (!line(piece)) return;
    }
}

CalibrationRecords ParseCalibration(const QByteArray& bytes) {
    CalibrationRecords result;
    const auto table = std::make_shared<CoefTableType>();
    result.Table = table;
    try {
        if (bytes.isEmpty()) throw DecodeFailure(FailureKind::InputPastEndOfFile);
        const QString text = DecodeCalibrationText(bytes);
        if (text.isEmpty()) throw DecodeFailure(FailureKind::InputPastEndOfFile);
        ApplyLines(text, *table);
    } catch (const DecodeFailure& failure) {
        result.Failure = failure;
    }
    return result;
}

CalibrationRecords ReadCalibrationFile(const QString& path) {
    QByteArray bytes;
    try {
        bytes = ReadCalibrationBytes(path);
    } catch (const DecodeFailure& failure) {
        CalibrationRecords result;
        result.Table = std::make_shared<CoefTableType>();
        result.Failure = failure;
        return result;
    }
    return ParseCalibration(bytes);
}

bool LoadCoefficients(DecodeView& view) {
    return LoadCoefficients(view, QString::fromLatin1(kCalibrationSubject));
}

bool LoadCoefficients(DecodeView& view, const QString& subject) {
    try {
        return ApplyCalibrationBytes(ReadCalibrationBytes(CalibrationFilePath()), view, subject);
    } catch (const DecodeFailure& failure) {
        view.ShowError(DecodeErrorText(subject, failure));
    }
    return false;
}

bool ApplyCalibrationBytes(const QByteArray& bytes, DecodeView& view, const QString& subject) {
    try {
        if (bytes.isEmpty()) throw DecodeFailure(FailureKind::InputPastEndOfFile);
        Apply(bytes);
        view.RefreshChannelCaptions();
        return true;
    } catch (const DecodeFailure& failure) {
        view.ShowError(DecodeErrorText(subject, failure));
    }
    return false;
}

bool RefreshCalibratedCaptions(DecodeView& view) {
    try {
        view.RefreshChannelCaptions();
        return true;
    } catch (const DecodeFailure& failure) {
        view.ShowError(DecodeErrorText(QString::fromLatin1(kCalibrationSubject), failure));
    }
    return false;
}

}  // namespace wod
