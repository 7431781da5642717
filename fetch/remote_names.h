#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace fetch {

// Why a name from a listing may not become a file or folder name on this disk: it holds "/",
// "\", NUL or a control character, is "." or "..", is empty or is not UTF-8. Nothing for a
// name that may.
[[nodiscard]] std::optional<QString> NameProblem(const QByteArray& name);

// The name in double quotes with ", \ and every control character written as an escape
// (\", \\, \n, \r, \t, \xHH), so that a hostile name prints as one visible line.
[[nodiscard]] QString QuotedName(const QByteArray& name);

// Whether the name ends in ".wod" in any case.
[[nodiscard]] bool IsWodName(const QByteArray& name);

}  // namespace fetch
