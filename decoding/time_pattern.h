#pragma once

#include <QLocale>
#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace wod {

// The length of the run of the character at format[i], from i on.
qsizetype PatternRunLength(const QString& format, qsizetype i);

// A locale's time format ("HH:mm:ss", "h:mm:ss AP") taken apart into the pieces a time of day is
// written from without going through QLocale.
class TimePattern {
public:
    // Empty for a format left to QLocale: one with quoted text, a field other than hours,
    // minutes, seconds and AM/PM, more than two letters of one, or none at all, and any format of
    // a locale that writes digits of another script.
    static std::optional<TimePattern> Parse(const QString& format, const QLocale& locale);

    // Appends the time of day, in seconds after midnight, as the format writes it.
    void Append(int secondOfDay, std::string& out) const;

private:
    struct Token {
        enum Part { Literal, Hour12, Hour24, Minute, Second, AmPm } Kind;
        int Width;         // digits at least: 1 or 2
        std::string Text;  // the literal, or the AM text
        std::string PmText;
    };

    std::vector<Token> tokens_;
};

}  // namespace wod
