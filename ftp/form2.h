#pragma once

#include <QByteArray>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <vector>

#include "ftp/ftp_clock.h"
#include "ftp/reply_reader.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace ftp {
class ProgressTrack;
class WinSock;
}  // namespace ftp

// The FTP transfer window: a fixed session (log in, upload "somefile" in binary over an
// active-mode data connection, fetch the directory listing) run by its button.
class Form2 : public QWidget {
    Q_OBJECT

public:
    explicit Form2(QWidget* parent = nullptr);
    ~Form2() override;

    [[nodiscard]] bool WaitCode(const QString& Code, float Timeout);
    [[nodiscard]] bool WaitOK(float Timeout);
    [[nodiscard]] bool WaitCOK(float Timeout);
    [[nodiscard]] bool WaitConn(float Timeout);

    // What a press of Command1 does; ignored while a run is on.
    void RunSession();
    [[nodiscard]] bool Running() const { return running_; }

    [[nodiscard]] QString Transcript() const { return transcript_; }
    [[nodiscard]] QString LastCode() const { return LastCode_; }
    [[nodiscard]] float UploadRate() const { return UploadRate_; }
    [[nodiscard]] float UploadSeconds() const { return UploadSeconds_; }

    // Seams for tests: another clock (not owned; nullptr for the real one) and another server
    // port than FTP's 21, so that no privileged port is needed.
    void SetClock(ftp::FtpClock* clock);
    void SetServerPort(quint16 port) { serverPort_ = port; }

signals:
    void RunEnded();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    friend class Form2Probe;

    // How long an upload waits for one chunk's send-complete before it gives up.
    static constexpr float kChunkGiveUpSeconds = 30.0F;

    [[nodiscard]] bool SendCommand(const QString& text);
    [[nodiscard]] bool SendDataChunk(const QByteArray& chunk);
    [[nodiscard]] bool OpenDataPort();
    [[nodiscard]] bool ListDirectory(const QString& argument);
    [[nodiscard]] bool UploadFile(const QString& path, qint32 chunkSize);

    void RunScript();
    void ClosingHandler();
    [[nodiscard]] bool SendChunkWhole(const QByteArray& chunk);
    [[nodiscard]] bool WaitFor(float timeout, const std::function<bool()>& done,
                               const std::function<bool()>& restart = {});
    [[nodiscard]] bool PollYield();
    void Yield();
    void Append(const QString& entry);
    void EndRun(const QString& problem);

    void OnControlData();
    void OnControlDropped(bool byPeer);
    void OnDataArrival();
    void OnDataDropped(bool byPeer);
    void OnConnectionRequest(int request);

    QPlainTextEdit* Text1_;
    QPushButton* Command1_;
    ftp::ProgressTrack* Picture1_;
    QLabel* Label3_;
    ftp::WinSock* wskFTPC_;
    ftp::WinSock* wskFTPD_;

    QString LastCode_;
    bool CmdSendDone_ = false;
    bool DataSendDone_ = false;
    bool LogCommands_ = false;
    QByteArray DataBuffer_;
    float UploadRate_ = 0.0F;
    float UploadSeconds_ = 0.0F;

    QString transcript_;
    ftp::ReplyReader reader_;
    // Codes of the replies that came since the last command went out: a wait also matches one
    // that a later reply in the same read replaced in LastCode.
    std::vector<QString> replies_;
    ftp::SteadyClock steadyClock_;
    ftp::FtpClock* clock_ = &steadyClock_;
    QTimer pollTimer_;
    quint16 serverPort_ = 21;

    bool running_ = false;
    bool abort_ = false;
    bool uploading_ = false;
    bool closeRequested_ = false;
    bool deleteAfterRun_ = false;
};
