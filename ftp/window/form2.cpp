#include "ftp/window/form2.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>

#include <utility>

#include "ftp/window/progress_track.h"

namespace ftp {

Form2::Form2(QWidget* parent)
    : QWidget(parent),
      session_(new FtpSession(this)),
      transcriptView_(new QPlainTextEdit(this)),
      runButton_(new QPushButton(QStringLiteral("Command1"), this)),
      progress_(new ProgressTrack(this)),
      codeLabel_(new QLabel(QStringLiteral("Label3"), this)),
      transcript_(QStringLiteral("Text1")) {
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("Form2"));
    resize(772, 521);

    transcriptView_->setObjectName(QStringLiteral("Text1"));
    transcriptView_->setGeometry(24, 40, 433, 169);
    // The transcript only grows; typing into it would be lost at the next entry.
    transcriptView_->setReadOnly(true);
    // Focus by a click only, as every read-only field: Tab goes to Command1.
    transcriptView_->setFocusPolicy(Qt::ClickFocus);
    transcriptView_->setPlainText(transcript_);
    runButton_->setObjectName(QStringLiteral("Command1"));
    runButton_->setGeometry(648, 240, 49, 25);
    progress_->setGeometry(240, 272, 297, 17);
    codeLabel_->setObjectName(QStringLiteral("Label3"));
    codeLabel_->setGeometry(96, 424, 249, 25);

    // The run and the closing steps wait in the event loop; each starts once the handler of the
    // press or of the closing has returned, so that nothing is deleted under that handler.
    connect(runButton_, &QPushButton::clicked, this, &Form2::RunSession, Qt::QueuedConnection);
    connect(session_, &FtpSession::Appended, this, &Form2::Append);
    connect(session_, &FtpSession::ProgressScaled, progress_, &ProgressTrack::SetScale);
    connect(session_, &FtpSession::ProgressFilled, progress_, &ProgressTrack::SetFill);
    connect(session_, &FtpSession::ListingCode, codeLabel_, &QLabel::setText);
}

Form2::~Form2() = default;

void Form2::Append(const QString& entry) {
    transcript_ += entry + QStringLiteral("\r\n");
    transcriptView_->setPlainText(transcript_);
    transcriptView_->verticalScrollBar()->setValue(transcriptView_->verticalScrollBar()->maximum());
}

void Form2::RunSession() {
    if (session_->Running()) return;
    session_->Run();
    if (closeRequested_) {
        closeRequested_ = false;
        session_->Close();
        if (std::exchange(deleteAfterClosing_, false)) deleteLater();
    }
    emit RunEnded();
}

void Form2::closeEvent(QCloseEvent* event) {
    event->accept();
    // Deleted only once the closing steps are done.
    if (testAttribute(Qt::WA_DeleteOnClose)) {
        setAttribute(Qt::WA_DeleteOnClose, false);
        deleteAfterClosing_ = true;
    }
    if (session_->Running()) {
        // The run unwinds first; the closing steps follow once it has.
        closeRequested_ = true;
        session_->Abort();
        return;
    }
    QMetaObject::invokeMethod(this, &Form2::CloseSession, Qt::QueuedConnection);
}

void Form2::CloseSession() {
    // A run started after the closing ends that run's closing steps itself.
    if (session_->Running()) {
        closeRequested_ = true;
        session_->Abort();
        return;
    }
    session_->Close();
    if (std::exchange(deleteAfterClosing_, false)) deleteLater();
}

}  // namespace ftp
