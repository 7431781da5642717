#pragma once

// The decode as it was written before it read through ParseWodBytes(), for tests: the same
// steps with the bytes parsed one by one as they go. A decode must leave the tables and the view
// as this one does.

#include "decoding/decode_view.h"

#include <QByteArray>
#include <QString>

namespace wodtest {

void OracleDecodeWodFile(const QString& path, wod::DecodeView& view,
                         const wod::DecodeOptions& options = {});
void OracleDecodeWodBytes(const QString& path, const QByteArray& input, wod::DecodeView& view,
                          const wod::DecodeOptions& options = {});

}  // namespace wodtest
