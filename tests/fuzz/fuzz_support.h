#pragma once

// What both fuzz targets share: a view that does nothing but fail where the window would, and
// one scratch folder for the whole run, so that an input costs a file write and no more.

#include "decoding/silent_decode_view.h"
#include "decoding/telemetry_tables.h"

#include <QByteArray>
#include <QString>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

namespace fuzz {

class NullView : public wod::SilentDecodeView {
public:
    // The caption rows read the records of the first 30 channel-list entries.
    void RefreshChannelCaptions() override {
        const wod::TelemetryTables& t = wod::Telemetry();
        const int rows = std::min(t.Header.ChannelCount, 30);
        for (int row = 1; row <= rows; ++row) (void)t.CoefTable[t.ChannelList[row]].Name;
    }
};

// The scratch folder under $TMPDIR (or /tmp), made on first use and removed at exit. Never
// destroyed itself, since the exit handler that removes the folder reads it.
inline const std::string& ScratchFolder() {
    static const std::string* folder = [] {
        const char* base = std::getenv("TMPDIR");
        auto* path =
            new std::string(std::string(base && *base ? base : "/tmp") + "/vexal-fuzz-XXXXXX");
        if (!::mkdtemp(path->data())) std::abort();
        std::atexit([] {
            std::error_code error;
            std::filesystem::remove_all(ScratchFolder(), error);
        });
        return path;
    }();
    return *folder;
}

inline QString ScratchPath(const char* name) {
    return QString::fromStdString(ScratchFolder() + "/" + name);
}

inline void WriteScratchFile(const QString& path, const std::uint8_t* data, std::size_t size) {
    const QByteArray name = path.toLocal8Bit();
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) std::abort();
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0) std::abort();
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

}  // namespace fuzz
