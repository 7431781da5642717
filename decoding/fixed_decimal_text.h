#pragma once

#include <QLocale>
#include <QString>

#include <cstddef>
#include <string>

namespace wod {

// A number with a fixed count of decimals ("0.00", "0.000") in the default locale: its decimal
// separator and minus sign, never a group separator.
// A result that rounds to zero prints without a minus sign ("0.000", never "-0.000").
QString FormatFixed(double value, int decimals);

// FormatFixed() for many numbers in one locale: the locale's symbols are looked up once.
class FixedFormatter {
public:
    FixedFormatter(const QLocale& locale, int decimals);

    // Appends the UTF-8 text of the value to out.
    void AppendUtf8(double value, std::string& out) const;
    QString Text(double value) const;

    // The longest UTF-8 text Write() gives.
    static constexpr std::size_t kMaxTextBytes = 1024;
    // Writes the UTF-8 text of the value to out (room for kMaxTextBytes); returns its length.
    std::size_t Write(double value, char* out) const;
    // False when no text can hold a comma, a double quote, CR or LF.
    bool MayNeedQuoting() const { return mayNeedQuoting_; }

private:
    // Writes the ASCII text to buf (room for the fixed text of any double with its decimals);
    // returns its length.
    std::size_t AsciiText(double value, char* buf) const;

    QLocale locale_;
    int decimals_;
    bool asciiDigits_;
    std::string decimalPoint_;
    std::string minusSign_;
    bool plainSymbols_;
    bool mayNeedQuoting_;
    // ASCII digits, "-" and a one-byte decimal separator: written in place, no copy.
    bool inPlace_;
    char decimalByte_;
};

// The ASCII text of a number with 0 to 3 decimals, exactly as std::to_chars writes it in fixed
// notation but without a minus sign on a result that rounds to zero, into buf (room for 24
// bytes). Returns its length, or 0 for a number it leaves to std::to_chars (not finite, 2^52 or
// more, more decimals).
std::size_t FastFixedText(double value, int decimals, char* buf);

}  // namespace wod
