/*
 * Turns a locale's time format into a list of tokens once, so that many times of day can then be
 * written with integer arithmetic and string appends alone. Parse scans the format left to right
 * and gives up with an empty result on whatever it can't reproduce. Append then walks the finished
 * tokens and changes nothing in the pattern.
 */
#include "decoding/time_pattern.h"

#include <QTime>

#include <utility>

namespace wod {

namespace {

// Value must be 0 to 99, as the tens digit is a single character. 7 gives "7" at width 1 and "07"
// at width 2.
void AppendDigits(int value, int width, std::string& out) {
    if (value >= 10 || width >= 2) out += static_cast<char>('0' + value / 10);
    out += static_cast<char>('0' + value % 10);
}

}  // namespace

qsizetype PatternRunLength(const QString& format, qsizetype i) {
    qsizetype n = 1;
    while (i + n < format.size() && format[i + n] == format[i]) ++n;
    return n;
}

std::optional<TimePattern> TimePattern::Parse(const QString& format, const QLocale& locale) {
    if (locale.zeroDigit() != QStringLiteral("0")) return std::nullopt;
    bool twelveHour = false;
    std::vector<Token> tokens;
    QString literal;
    // Runs before each field token and once after the scan, so that separators keep their place
    // between the fields.
    const auto flushLiteral = [&] {
        if (!literal.isEmpty()) tokens.push_back({Token::Literal, 0, literal.toStdString(), {}});
        literal.clear();
    };
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format[i];
        const qsizetype n = PatternRunLength(format, i);
        // Tested before the non-letter branch, which would otherwise copy the quote mark into the
        // output.
        if (c == u'\'') return std::nullopt;  // quoted text
        if (!c.isLetter()) {
            literal += format.mid(i, n);
            i += n;
            continue;
        }
        flushLiteral();
        if (c == u'a' || c == u'A') {
            // "AP", "ap", "A", "a" and their mixed forms: let QLocale say what each one prints.
            const qsizetype length =
                (i + 1 < format.size() && (format[i + 1] == u'p' || format[i + 1] == u'P')) ? 2 : 1;
            const QString token = format.mid(i, length);
            // One sample hour on each side of noon yields both texts.
            tokens.push_back({Token::AmPm, 0, locale.toString(QTime(1, 0), token).toStdString(),
                              locale.toString(QTime(13, 0), token).toStdString()});
            twelveHour = true;
            i += length;
            continue;
        }
        if (n > 2) return std::nullopt;
        Token::Part kind;
        if (c == u'h') {
            kind = Token::Hour12;
        } else if (c == u'H') {
            kind = Token::Hour24;
        } else if (c == u'm') {
            kind = Token::Minute;
        } else if (c == u's') {
            kind = Token::Second;
        } else {
            return std::nullopt;
        }
        tokens.push_back({kind, static_cast<int>(n), {}, {}});
        i += n;
    }
    flushLiteral();
    if (tokens.empty()) return std::nullopt;
    // Without an AM/PM marker, "h" counts 0 to 23. This waits for the end of the scan because the
    // marker may follow the hours, as in "h:mm AP".
    if (!twelveHour) {
        for (Token& token : tokens) {
            if (token.Kind == Token::Hour12) token.Kind = Token::Hour24;
        }
    }
    TimePattern pattern;
    pattern.tokens_ = std::move(tokens);
    return pattern;
}

// Expects 0 to 86399. For example, 45296 splits into hour 12, minute 34 and second 56.
void TimePattern::Append(int secondOfDay, std::string& out) const {
    const int hour = secondOfDay / 3600;
    for (const Token& token : tokens_) {
        switch (token.Kind) {
            case Token::Literal:
                out += token.Text;
                break;
            case Token::Hour12: {
                const int h = hour % 12;
                // Hours 0 and 12 both print 12, and 13 prints 1.
                AppendDigits(h == 0 ? 12 : h, token.Width, out);
                break;
            }
            case Token::Hour24:
                AppendDigits(hour, token.Width, out);
                break;
            case Token::Minute:
                AppendDigits(secondOfDay / 60 % 60, token.Width, out);
                break;
            case Token::Second:
                AppendDigits(secondOfDay % 60, token.Width, out);
                break;
            case Token::AmPm:
                out += hour < 12 ? token.Text : token.PmText;
                break;
        }
    }
}

}  // namespace wod
