#pragma once

#include <QString>
#include <QWidget>

#include "ftp/session/ftp_session.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace ftp {

class ProgressTrack;

// The FTP transfer window: the transcript, the button that runs the session, the upload's
// progress bar and the label of the listing's reply code, on top of the session itself.
class Form2 : public QWidget {
    Q_OBJECT

public:
    explicit Form2(QWidget* parent = nullptr);
    ~Form2() override;

    [[nodiscard]] bool WaitCode(const QString& code, float timeout) {
        return session_->WaitCode(code, timeout);
    }
    [[nodiscard]] bool WaitOK(float timeout) { return session_->WaitOK(timeout); }
    [[nodiscard]] bool WaitCOK(float timeout) { return session_->WaitCOK(timeout); }
    [[nodiscard]] bool WaitConn(float timeout) { return session_->WaitConn(timeout); }

    // What a press of Command1 does; ignored while a run is on.
    void RunSession();
    [[nodiscard]] bool Running() const { return session_->Running(); }

    // The session that the window shows; its steps may also be driven one by one.
    [[nodiscard]] FtpSession& Session() { return *session_; }

    [[nodiscard]] QString Transcript() const { return transcript_; }
    [[nodiscard]] QString LastCode() const { return session_->LastCode(); }
    [[nodiscard]] float UploadRate() const { return session_->UploadRate(); }
    [[nodiscard]] float UploadSeconds() const { return session_->UploadSeconds(); }

    // Seams for tests: another clock (not owned; nullptr for the real one) and another server
    // port than FTP's 21, so that no privileged port is needed.
    void SetClock(FtpClock* clock) { session_->SetClock(clock); }
    void SetServerPort(quint16 port) { session_->SetServerPort(port); }

signals:
    void RunEnded();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void Append(const QString& entry);
    // The closing steps: QUIT over a connected control connection, then its Close.
    void CloseSession();

    FtpSession* session_;
    QPlainTextEdit* transcriptView_;
    QPushButton* runButton_;
    ProgressTrack* progress_;
    QLabel* codeLabel_;

    QString transcript_;
    bool closeRequested_ = false;
    bool deleteAfterClosing_ = false;
};

}  // namespace ftp
