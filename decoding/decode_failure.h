#pragma once

#include <QString>

#include <exception>
#include <utility>

namespace wod {

// The kinds of failure the decoding operations can meet. The numbers are part of what users see
// in the error box ("Error # 9") and are kept stable; see FailureDescription() and the README.
enum class FailureKind : int {
    Overflow = 6,              // a 32-bit integer overflowed
    OutOfMemory = 7,           // a file larger than the program will hold (a calibration file)
    SubscriptOutOfRange = 9,   // an index beyond a table's capacity, or a missing column
    TypeMismatch = 13,         // a text that is not a number
    FileNotFound = 53,         // the file does not exist
    FileAlreadyOpen = 55,      // the file is already open
    DeviceIoError = 57,        // a read or write failed part way
    InputPastEndOfFile = 62,   // reading past the end of a text file (an empty calibration file)
    PermissionDenied = 70,     // the file or folder may not be read or written
    PathFileAccessError = 75,  // the path cannot be opened or created (a folder, say)
};

// The fixed description shown beside a kind's number.
QString FailureDescription(FailureKind kind);

// The one exception type of the decoding operations. It is thrown where a failure happens and
// caught once per operation, where the error box is shown through the decode view.
class DecodeFailure : public std::exception {
public:
    explicit DecodeFailure(FailureKind kind);
    DecodeFailure(FailureKind kind, QString description);

    FailureKind Kind() const { return kind_; }
    int Number() const { return static_cast<int>(kind_); }
    const QString& Description() const { return description_; }
    const char* what() const noexcept override;

private:
    FailureKind kind_;
    QString description_;
    QByteArray what_;
};

// The text of the error box: "The following error with <subject> occured: " CR LF
// "Error # <number>" CR LF "<description>".
QString DecodeErrorText(const QString& subject, const DecodeFailure& failure);

// The subject line the calibration reader uses.
inline constexpr char kCalibrationSubject[] = "TAVICOEF.CSV";

}  // namespace wod
