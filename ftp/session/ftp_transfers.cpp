#include "ftp_session.h"

#include <QFile>
#include <QSaveFile>

#include <tuple>

#include "tcp_channel.h"
#include "upload_source.h"

// The session's two transfers over the data connection: the upload in chunks and the listing.
namespace ftp {

namespace {

// The listing's fixed place where there are drive letters; elsewhere beside "somefile".
QString ListingPath() {
#ifdef Q_OS_WIN
    return QStringLiteral("c:\\incoming");
#else
    return QStringLiteral("incoming");
#endif
}

}  // namespace

bool FtpSession::UploadFile(const QString& path, qint32 chunkSize) {
    const double start = clock_->Seconds();
    QFile file(path);
    QString openProblem = QStringLiteral("Cannot read %1: %2").arg(path, file.errorString());
    if (chunkSize <= 0 || !OpenUploadSource(file, &openProblem)) {
        EndRun(openProblem);
        return false;
    }
    const qint64 length = file.size();
    uploading_ = true;
    const auto fail = [&](const QString& problem) {
        uploading_ = false;
        if (!problem.isEmpty()) EndRun(problem);
        return false;
    };
    const auto readExactly = [&](QByteArray& into, qint64 count) {
        into.resize(count);
        return file.read(into.data(), count) == count;
    };
    const QString readProblem =
        QStringLiteral("Reading %1 failed or it changed during the upload").arg(path);

    if (length >= chunkSize) {
        const qint64 count = length / chunkSize;
        emit ProgressScaled(count);
        emit ProgressFilled(0);
        QByteArray buffer;
        for (qint64 i = 1; i <= count; ++i) {
            if (!readExactly(buffer, chunkSize)) return fail(readProblem);
            if (!SendChunkWhole(buffer)) return fail({});
            emit ProgressFilled(i);
            Yield();
            if (abort_) return fail({});
        }
        const qint64 rest = length - chunkSize * count;
        if (rest > 0) {
            if (!readExactly(buffer, rest)) return fail(readProblem);
            if (!SendChunkWhole(buffer)) return fail({});
        }
        emit ProgressFilled(length);
    } else {
        emit ProgressScaled(length);
        QByteArray all;
        if (!readExactly(all, length)) return fail(readProblem);
        if (!SendChunkWhole(all)) return fail({});
        emit ProgressFilled(length);
    }
    Yield();
    if (abort_) return fail({});
    const double elapsed = clock_->Seconds() - start;
    uploadRate_ = static_cast<float>(static_cast<double>(length) / (elapsed + 1.0));
    uploadSeconds_ = static_cast<float>(elapsed);
    file.close();
    uploading_ = false;
    data_->Close();
    return true;
}

bool FtpSession::ListDirectory(const QString& argument) {
    dataBuffer_.clear();
    std::ignore = SendCommand(argument.isEmpty() ? QStringLiteral("LIST")
                                                 : QStringLiteral("LIST ") + argument);
    if (!WaitCode(QStringLiteral("150"), 1)) return false;
    while (data_->State() == ChannelState::Connected) {
        if (!PollYield()) return false;
        emit ListingCode(lastCode_);
    }
    // Replaced whole: never a tail of an older, longer listing, never half a file.
    QSaveFile listing(ListingPath());
    if (!listing.open(QIODevice::WriteOnly) || listing.write(dataBuffer_) != dataBuffer_.size() ||
        !listing.commit()) {
        EndRun(QStringLiteral("Cannot write the listing file %1: %2")
                   .arg(ListingPath(), listing.errorString()));
        return false;
    }
    dataBuffer_.clear();
    return true;
}

}  // namespace ftp
