#pragma once

#include "decoding/decode_failure.h"
#include "decoding/telemetry_tables.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>

namespace wod {

// How a converted value stands against its channel's limits. None: the channel has no limits.
enum class LimitLevel : std::uint8_t { None, Ok, Warning, Critical };

// "ok", "warning", "critical"; empty for None.
QString LimitLevelText(LimitLevel level);

// The warning and critical bounds of one channel; a bound that is not set is infinite, so that
// no value crosses it.
struct LimitBounds {
    static constexpr double kUnsetLow = -std::numeric_limits<double>::infinity();
    static constexpr double kUnsetHigh = std::numeric_limits<double>::infinity();

    double CriticalLow = kUnsetLow;
    double WarningLow = kUnsetLow;
    double WarningHigh = kUnsetHigh;
    double CriticalHigh = kUnsetHigh;
    QString Note;

    // Critical below the critical low or above the critical high bound, else warning outside
    // the warning bounds, else ok. A value that is not a number crosses no bound.
    LimitLevel Level(double value) const {
        if (value < CriticalLow || value > CriticalHigh) return LimitLevel::Critical;
        if (value < WarningLow || value > WarningHigh) return LimitLevel::Warning;
        return LimitLevel::Ok;
    }
};

// The limits of every channel number 0 ... 129 that the limits file names.
class ChannelLimits {
public:
    bool Has(int channel) const { return Bounds(channel) != nullptr; }
    // The channel's bounds, or nullptr when it has none (any number is taken).
    const LimitBounds* Bounds(int channel) const {
        if (channel < 0 || channel > kMaxChannelNumber) return nullptr;
        const auto& bounds = bounds_[static_cast<std::size_t>(channel)];
        return bounds ? &*bounds : nullptr;
    }
    LimitLevel Level(int channel, double value) const {
        const LimitBounds* bounds = Bounds(channel);
        return bounds ? bounds->Level(value) : LimitLevel::None;
    }
    int Count() const { return count_; }

    // Sets a channel's bounds (0 ... 129); used by the reader and by tests.
    void Set(int channel, LimitBounds bounds);

private:
    std::array<std::optional<LimitBounds>, kMaxChannelNumber + 1> bounds_;
    int count_ = 0;
};

// Why a limits file cannot be used: the file could not be read (Failure), or a line of it is
// wrong (Line from 1, What says how).
struct LimitsError {
    QString Path;
    int Line = 0;
    QString What;
    std::optional<DecodeFailure> Failure;

    // "<path>: line 4: critical low 3.5 is above warning low 3.2", or for a file that cannot be
    // read "<path>: Error # 53: File not found".
    QString Text() const;
};

// The limits of one file, or why there are none. Nothing is half-loaded: with an error there
// are no limits at all.
struct LimitsRead {
    std::shared_ptr<const ChannelLimits> Limits;  // null: no limits
    std::optional<LimitsError> Error;
    QString Path;  // the file read; empty when no default file was there
};

// Parses the text of a limits file (read as the calibration is: UTF-8 or Windows-1252, lines
// ended by CR LF, LF or CR). One line per channel: channel number (0 ... 129), critical low,
// warning low, warning high, critical high, an optional note; fields separated by commas or
// semicolons, a field in double quotes as RFC 4180 writes it; "." decimals; an empty field
// is a bound that is not set; "#" lines and empty lines are ignored.
LimitsRead ParseLimits(const QByteArray& bytes, const QString& path);
// Reads the file at path with the calibration's bounded read, then parses it.
LimitsRead ReadLimitsFile(const QString& path);

// The name of the limits file in the folders where it is looked for.
inline constexpr char kLimitsFileName[] = "WodLimits.csv";

// The default limits: WodLimits.csv beside the programs (links followed, as the calibration),
// else $XDG_CONFIG_HOME/Vexal/WodLimits.csv (~/.config when that is unset). A default file that
// is not there means no limits and no error; one that is there but cannot be used is an error.
LimitsRead ReadDefaultLimits();
// The limits file given (a missing one is an error), or the defaults when none is given.
LimitsRead ReadLimits(const std::optional<QString>& given);

// The folders of the default limits file, in the order they are tried.
QString LimitsBesidePrograms();
QString LimitsInConfigFolder();

}  // namespace wod
