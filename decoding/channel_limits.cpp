/*
 * Turns the text of a limits file into a per-channel table of bounds, or into one error that says
 * where reading stopped. A read takes the given path or the first default file found, fetches its
 * bytes, and passes each line through field splitting, number parsing and order checks before its
 * bounds are stored. The line parsers throw LineError, which carries no position; ParseLimits
 * catches it, adds the path and line number, and withholds the table built so far. A DecodeFailure
 * from fetching the bytes also ends up in the result.
 */
#include "decoding/channel_limits.h"

#include "decoding/calibration_reader.h"
#include "decoding/text_encoding.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QList>
#include <QStringList>

#include <cmath>
#include <utility>

namespace wod {

QString LimitLevelText(LimitLevel level) {
    switch (level) {
        case LimitLevel::Ok:
            return QStringLiteral("ok");
        case LimitLevel::Warning:
            return QStringLiteral("warning");
        case LimitLevel::Critical:
            return QStringLiteral("critical");
        case LimitLevel::None:
            break;
    }
    return QString();
}

void ChannelLimits::Set(int channel, LimitBounds bounds) {
    // at() throws std::out_of_range for a channel outside 0 to 129; a negative one becomes a huge
    // index in the cast and is caught too.
    auto& slot = bounds_.at(static_cast<std::size_t>(channel));
    // Only a slot that was empty raises the count, so setting a channel again replaces its bounds
    // and Count() stays the number of channels.
    if (!slot) ++count_;
    slot = std::move(bounds);
}

QString LimitsError::Text() const {
    // A read failure has no line to point at, so it is tested first and Line and What are left
    // out.
    if (Failure) {
        return QStringLiteral("%1: Error # %2: %3")
            .arg(Path)
            .arg(Failure->Number())
            .arg(Failure->Description());
    }
    return QStringLiteral("%1: line %2: %3").arg(Path).arg(Line).arg(What);
}

namespace {

// What a line of the limits file got wrong; thrown by the line's parser, caught by the file's.
struct LineError {
    QString What;
};

bool IsBlank(QChar c) { return c == u' ' || c == u'\t'; }

// Returns a view into the same characters, so the text must outlive it; blanks alone give an empty
// view.
QStringView Trimmed(QStringView text) {
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && IsBlank(text[start])) ++start;
    while (end > start && IsBlank(text[end - 1])) --end;
    return text.mid(start, end - start);
}

// The fields of a line that holds a double quote: a field that begins with one runs to the
// next lone one, a doubled quote inside standing for one quote (RFC 4180).
QStringList SplitQuotedFields(QStringView line) {
    // For example, 5,"a;""b", gives three fields: 5, then a;"b, then an empty one, because a
    // separator at the end of the line starts another field.
    QStringList fields;
    qsizetype i = 0;
    while (true) {
        QString field;
        if (i < line.size() && line[i] == u'"') {
            ++i;
            while (true) {
                if (i >= line.size()) {
                    throw LineError{
                        QStringLiteral("field %1 opens a double quote that is not closed")
                            .arg(fields.size() + 1)};
                }
                if (line[i] == u'"') {
                    if (i + 1 < line.size() && line[i + 1] == u'"') {
                        field += u'"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += line[i++];
            }
            if (i < line.size() && !IsCalibrationFieldSeparator(line[i])) {
                throw LineError{QStringLiteral("field %1 goes on after its closing double quote")
                                    .arg(fields.size() + 1)};
            }
        } else {
            while (i < line.size() && !IsCalibrationFieldSeparator(line[i])) {
                // The quote must be the field's very first character: a blank between the
                // separator and the quote ends up here as an error.
                if (line[i] == u'"') {
                    throw LineError{
                        QStringLiteral("field %1 holds a double quote but does not begin with one")
                            .arg(fields.size() + 1)};
                }
                field += line[i++];
            }
        }
        fields << field;
        if (i >= line.size()) return fields;
        ++i;  // the separator
    }
}

// Field 0 is the channel, fields 1 to 4 are the bounds in the order of kBoundNames, and field 5 is
// the optional note.
constexpr int kBoundFields = 4;
constexpr int kMaxFields = 6;
const char* const kBoundNames[kBoundFields] = {"critical low", "warning low", "warning high",
                                               "critical high"};

// A number field of the line; empty (blanks only) gives nothing.
std::optional<double> NumberField(QStringView text, const char* name) {
    const QStringView trimmed = Trimmed(text);
    if (trimmed.isEmpty()) return std::nullopt;
    try {
        return ParseCalibrationNumber(trimmed.toString());
    } catch (const DecodeFailure& failure) {
        // Both values go into one arg() call, so a "%1" typed in the file is shown as it stands
        // and not replaced.
        throw LineError{
            failure.Kind() == FailureKind::Overflow
                ? QStringLiteral("%1 '%2' is beyond the range of numbers").arg(name, trimmed)
                : QStringLiteral("%1 '%2' is not a number").arg(name, trimmed)};
    }
}

// One channel's line: its channel number and bounds.
std::pair<int, LimitBounds> ParseLine(QStringView line) {
    QStringList fields;
    if (line.contains(u'"')) {
        fields = SplitQuotedFields(line);
    } else {
        for (const QStringView field : SplitCalibrationFields(line)) fields << field.toString();
    }
    // An unquoted note holding a comma or semicolon is split as well: 5,1,2,3,4,hot, wet has seven
    // fields and is refused, while the note in double quotes is one field.
    if (fields.size() > kMaxFields) {
        throw LineError{
            QStringLiteral("%1 fields, at most 6 are read (channel, critical low, warning low, "
                           "warning high, critical high, note)")
                .arg(fields.size())};
    }
    if (fields.size() < 1 + kBoundFields) {
        throw LineError{QStringLiteral("%1 field%2, 5 or 6 are needed (channel, critical low, "
                                       "warning low, warning high, critical high, note)")
                            .arg(fields.size())
                            .arg(fields.size() == 1 ? "" : "s")};
    }
    const std::optional<double> number = NumberField(fields[0], "channel number");
    if (!number) throw LineError{QStringLiteral("the channel number is missing")};
    if (*number != std::floor(*number)) {
        throw LineError{
            QStringLiteral("channel number '%1' is not a whole number").arg(Trimmed(fields[0]))};
    }
    // Checked while still a double, so a whole number such as 1e300 is refused before the cast to
    // int below, which could not represent it.
    if (*number < 0 || *number > kMaxChannelNumber) {
        throw LineError{QStringLiteral("channel %1 is out of range (0 to %2)")
                            .arg(Trimmed(fields[0]))
                            .arg(kMaxChannelNumber)};
    }
    std::optional<double> bounds[kBoundFields];
    for (int b = 0; b < kBoundFields; ++b) bounds[b] = NumberField(fields[1 + b], kBoundNames[b]);
    // Each bound set is at least the one set before it.
    int previous = -1;
    // Unset bounds are skipped, so the comparison reaches across gaps: with critical low 3.5,
    // warning low empty and warning high 3.2, previous is still 0 at b = 2 and 3.5 > 3.2 is an
    // error. Equal bounds pass.
    for (int b = 0; b < kBoundFields; ++b) {
        if (!bounds[b]) continue;
        if (previous >= 0 && *bounds[previous] > *bounds[b]) {
            throw LineError{QStringLiteral("%1 %2 is above %3 %4")
                                .arg(QLatin1String(kBoundNames[previous]),
                                     Trimmed(fields[1 + previous]), QLatin1String(kBoundNames[b]),
                                     Trimmed(fields[1 + b]))};
        }
        previous = b;
    }
    // Bounds not given keep their infinite defaults, which no value crosses.
    LimitBounds result;
    if (bounds[0]) result.CriticalLow = *bounds[0];
    if (bounds[1]) result.WarningLow = *bounds[1];
    if (bounds[2]) result.WarningHigh = *bounds[2];
    if (bounds[3]) result.CriticalHigh = *bounds[3];
    if (fields.size() == kMaxFields) result.Note = fields[kMaxFields - 1];
    return {static_cast<int>(*number), std::move(result)};
}

}  // namespace

LimitsRead ParseLimits(const QByteArray& bytes, const QString& path) {
    LimitsRead result;
    result.Path = path;
    auto limits = std::make_shared<ChannelLimits>();
    // The line on which each channel was first given; 0 means not yet, which works because line
    // numbers start at 1.
    std::array<int, kMaxChannelNumber + 1> lineOf{};
    int lineNumber = 0;
    ForEachTextLine(DecodeCalibrationText(bytes), [&](QStringView line) {
        // Counted before blank and "#" lines are skipped, so the number in an error matches the
        // line in the file.
        ++lineNumber;
        // Only a "#" in the first column marks a comment; an indented one is parsed as a channel
        // line and fails.
        if (Trimmed(line).isEmpty() || line.startsWith(u'#')) return true;
        try {
            auto [channel, bounds] = ParseLine(line);
            int& first = lineOf[static_cast<std::size_t>(channel)];
            if (first != 0) {
                throw LineError{QStringLiteral("channel %1 is given twice (first on line %2)")
                                    .arg(channel)
                                    .arg(first)};
            }
            first = lineNumber;
            limits->Set(channel, std::move(bounds));
        } catch (const LineError& error) {
            result.Error = LimitsError{path, lineNumber, error.What, std::nullopt};
            // Returning false stops the walk, so only the first wrong line is reported.
            return false;
        }
        return true;
    });
    if (!result.Error) result.Limits = std::move(limits);
    return result;
}

LimitsRead ReadLimitsFile(const QString& path) {
    QByteArray bytes;
    try {
        bytes = ReadCalibrationBytes(path);
    } catch (const DecodeFailure& failure) {
        LimitsRead result;
        result.Path = path;
        result.Error = LimitsError{path, 0, QString(), failure};
        return result;
    }
    return ParseLimits(bytes, path);
}

QString LimitsBesidePrograms() {
    return QCoreApplication::applicationDirPath() + u'/' + QLatin1String(kLimitsFileName);
}

QString LimitsInConfigFolder() {
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A variable that is set but empty counts as unset here.
    if (config.isEmpty()) config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/Vexal/") + QLatin1String(kLimitsFileName);
}

LimitsRead ReadDefaultLimits() {
    for (const QString& path : {LimitsBesidePrograms(), LimitsInConfigFolder()}) {
        // A link that leads nowhere is no file either.
        if (!QFileInfo::exists(path)) continue;
        // The first file that exists decides: if it cannot be used, its error is returned and the
        // second folder is not tried.
        return ReadLimitsFile(path);
    }
    // No path, limits or error: this is how a caller tells that no default file was there.
    return LimitsRead{};
}

LimitsRead ReadLimits(const std::optional<QString>& given) {
    return given ? ReadLimitsFile(*given) : ReadDefaultLimits();
}

}  // namespace wod
