#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <vector>

#include "ftp/session/ftp_clock.h"
#include "ftp/session/reply_reader.h"

namespace ftp {

class TcpChannel;

// The fixed FTP session of the transfer window, without the window: log in, upload "somefile" in
// binary over an active-mode data connection, fetch the directory listing. It runs on the thread
// of the event loop and yields to it inside its waits; what a window shows of it comes out as
// signals.
class FtpSession : public QObject {
    Q_OBJECT

public:
    explicit FtpSession(QObject* parent = nullptr);
    ~FtpSession() override;

    [[nodiscard]] bool WaitCode(const QString& code, float timeout);
    [[nodiscard]] bool WaitOK(float timeout);
    [[nodiscard]] bool WaitCOK(float timeout);
    [[nodiscard]] bool WaitConn(float timeout);

    [[nodiscard]] bool SendCommand(const QString& text);
    [[nodiscard]] bool SendDataChunk(const QByteArray& chunk);
    [[nodiscard]] bool OpenDataPort();
    [[nodiscard]] bool ListDirectory(const QString& argument);
    [[nodiscard]] bool UploadFile(const QString& path, qint32 chunkSize);

    // The whole session, from the settings to the listing; ignored while a run is on.
    void Run();
    [[nodiscard]] bool Running() const { return running_; }
    // Ends the run at its next yield, silently.
    void Abort() { abort_ = true; }
    // What closing the window does: QUIT over a connected control connection, then close it.
    void Close();

    // Steps driven one by one instead of by Run: BeginSteps starts them as a run starts,
    // EndSteps ends them as a run ends.
    void BeginSteps(bool logCommands);
    void EndSteps();
    // Fresh connections to host on the server port, and no reply of an earlier one counts.
    void ConnectControl(const QString& host);

    [[nodiscard]] QString LastCode() const { return lastCode_; }
    [[nodiscard]] float UploadRate() const { return uploadRate_; }
    [[nodiscard]] float UploadSeconds() const { return uploadSeconds_; }

    // Seams for tests: another clock (not owned; nullptr for the real one) and another server
    // port than FTP's 21, so that no privileged port is needed.
    void SetClock(FtpClock* clock);
    void SetServerPort(quint16 port) { serverPort_ = port; }

signals:
    // One transcript entry, without its line end.
    void Appended(const QString& entry);
    // The upload's progress: the scale in units, then the fill in the same units.
    void ProgressScaled(qint64 units);
    void ProgressFilled(qint64 units);
    // LastCode while a listing comes in.
    void ListingCode(const QString& code);

private:
    // How long an upload waits for one chunk's send-complete before it gives up.
    static constexpr float kChunkGiveUpSeconds = 30.0F;
    // The most that DataBuffer holds: a listing that grows past it is stopped.
    static constexpr qsizetype kMaxDataBuffer = qsizetype{64} * 1024 * 1024;

    void RunScript();
    [[nodiscard]] bool SendChunkWhole(const QByteArray& chunk);
    [[nodiscard]] bool WaitFor(float timeout, const std::function<bool()>& done,
                               const std::function<bool()>& restart = {});
    [[nodiscard]] bool PollYield();
    void Yield();
    void EndRun(const QString& problem);

    void OnControlData();
    void OnControlDropped(bool byPeer);
    void OnDataArrival();
    void OnDataDropped(bool byPeer);
    void OnConnectionRequest(int request);

    TcpChannel* control_;
    TcpChannel* data_;

    QString lastCode_;
    bool cmdSendDone_ = false;
    bool dataSendDone_ = false;
    bool logCommands_ = false;
    QByteArray dataBuffer_;
    float uploadRate_ = 0.0F;
    float uploadSeconds_ = 0.0F;

    ReplyReader reader_;
    // Codes of the replies that came since the last command went out: a wait also matches one
    // that a later reply in the same read replaced in lastCode_.
    std::vector<QString> replies_;
    SteadyClock steadyClock_;
    FtpClock* clock_ = &steadyClock_;
    QTimer pollTimer_;
    quint16 serverPort_ = 21;

    bool running_ = false;
    bool abort_ = false;
    bool uploading_ = false;
    // The server has connected to the data port that OpenDataPort opened last; the connection
    // may have ended since.
    bool dataAccepted_ = false;
    // A listing is under way, and it has grown past kMaxDataBuffer.
    bool listing_ = false;
    bool listingTooLarge_ = false;
};

}  // namespace ftp
