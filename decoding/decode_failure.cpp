/*
 * Gives each failure kind its fixed description, carries both in the exception and lays out the
 * error box text from them.
 */
#include "decoding/decode_failure.h"

namespace wod {

QString FailureDescription(FailureKind kind) {
    // With no default label, a compiler can warn of a kind that lacks a case. The return after the
    // switch serves a number cast to FailureKind that names none of them.
    switch (kind) {
        case FailureKind::Overflow:
            return QStringLiteral("Overflow");
        case FailureKind::OutOfMemory:
            return QStringLiteral("Out of memory");
        case FailureKind::SubscriptOutOfRange:
            return QStringLiteral("Subscript out of range");
        case FailureKind::TypeMismatch:
            return QStringLiteral("Type mismatch");
        case FailureKind::FileNotFound:
            return QStringLiteral("File not found");
        case FailureKind::FileAlreadyOpen:
            return QStringLiteral("File already open");
        case FailureKind::DeviceIoError:
            return QStringLiteral("Device I/O error");
        case FailureKind::InputPastEndOfFile:
            return QStringLiteral("Input past end of file");
        case FailureKind::PermissionDenied:
            return QStringLiteral("Permission denied");
        case FailureKind::PathFileAccessError:
            return QStringLiteral("Path/File access error");
    }
    return QStringLiteral("Application-defined or object-defined error");
}

DecodeFailure::DecodeFailure(FailureKind kind) : DecodeFailure(kind, FailureDescription(kind)) {}

// The UTF-8 text is made from description_ because the parameter has been moved from by then. This
// relies on description_ being declared before what_.
DecodeFailure::DecodeFailure(FailureKind kind, QString description)
    : kind_(kind), description_(std::move(description)), what_(description_.toUtf8()) {}

// The pointer is into this object, so it is good only as long as the exception lives. Converting
// in the constructor leaves nothing here that could throw.
const char* DecodeFailure::what() const noexcept { return what_.constData(); }

QString DecodeErrorText(const QString& subject, const DecodeFailure& failure) {
    return QStringLiteral("The following error with ") + subject + QStringLiteral(" occured: ") +
           QStringLiteral("\r\n") + QStringLiteral("Error # ") + QString::number(failure.Number()) +
           QStringLiteral("\r\n") + failure.Description();
}

}  // namespace wod
