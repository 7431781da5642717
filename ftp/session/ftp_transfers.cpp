#include "ftp/session/ftp_session.h"

#include <QFile>
#include <QSaveFile>

#include <tuple>

#include "ftp/session/tcp_channel.h"
#include "ftp/session/upload_source.h"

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
    listing_ = true;
    listingTooLarge_ = false;
    const auto end = [this](bool result) {
        listing_ = false;
        return result;
    };
    std::ignore = SendCommand(argument.isEmpty() ? QStringLiteral("LIST")
                                                 : QStringLiteral("LIST ") + argument);
    // A listing past the bound stops the run, whenever it got there.
    const auto tooLarge = [&] {
        EndRun(QStringLiteral("Directory listing larger than %1 MiB: stopped.")
                   .arg(kMaxDataBuffer / (1024 * 1024)));
        return end(false);
    };
    const bool announced = WaitCode(QStringLiteral("150"), 1);
    if (listingTooLarge_) return tooLarge();
    if (!announced) return end(false);
    // A server may announce the transfer before it connects: give it a second to come, as the
    // upload does. A connection that came and has already ended counts as come.
    if (!dataAccepted_ && !WaitFor(1, [this] { return dataAccepted_; })) {
        EndRun(QStringLiteral("No data connection for the listing."));
        return end(false);
    }
    while (data_->State() == ChannelState::Connected) {
        if (!PollYield()) return end(false);
        emit ListingCode(lastCode_);
    }
    if (listingTooLarge_) return tooLarge();
    // Replaced whole: never a tail of an older, longer listing, never half a file.
    QSaveFile listing(ListingPath());
    if (!listing.open(QIODevice::WriteOnly) || listing.write(dataBuffer_) != dataBuffer_.size() ||
        !listing.commit()) {
        EndRun(QStringLiteral("Cannot write the listing file %1: %2")
                   .arg(ListingPath(), listing.errorString()));
        return end(false);
    }
    dataBuffer_.clear();
    return end(true);
}

}  // namespace ftp
