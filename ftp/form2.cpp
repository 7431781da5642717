#include "ftp/form2.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollBar>

#include <chrono>
#include <random>
#include <tuple>

#include "ftp/data_port.h"
#include "ftp/ftp_settings.h"
#include "ftp/progress_track.h"
#include "ftp/speed_line.h"
#include "ftp/winsock.h"

namespace {

const QString kUploadFile = QStringLiteral("somefile");
constexpr qint32 kChunkSize = 2048;
const QString kPasswordMask = QStringLiteral("********");

// The listing's fixed place where there are drive letters; elsewhere beside "somefile".
QString ListingPath() {
#ifdef Q_OS_WIN
    return QStringLiteral("c:\\incoming");
#else
    return QStringLiteral("incoming");
#endif
}

// The largest upload source. The upload holds one chunk at a time, so memory stays bounded
// whatever the size; this refuses a source that no telemetry upload comes near (a runaway or
// sparse file) before the server is asked to store it.
constexpr qint64 kMaxUploadBytes = qint64{64} * 1024 * 1024 * 1024;

// Opens the upload's source. Anything but a regular file is refused unopened: opening a FIFO
// for reading would block the window until some writer came.
bool OpenSource(QFile& file, QString* problem) {
    const QFileInfo info(file.fileName());
    if (info.exists() && !info.isFile()) {
        *problem = QStringLiteral("Cannot read %1: not a regular file").arg(file.fileName());
        return false;
    }
    if (info.exists() && info.size() > kMaxUploadBytes) {
        *problem = QStringLiteral("Cannot read %1: larger than %2 GiB; refused")
                       .arg(file.fileName())
                       .arg(kMaxUploadBytes / (1024 * 1024 * 1024));
        return false;
    }
    if (file.open(QIODevice::ReadOnly)) return true;
    *problem = QStringLiteral("Cannot read %1: %2").arg(file.fileName(), file.errorString());
    return false;
}

// RFC 959 allows either preliminary reply before a transfer; a server that already holds the
// data connection answers "125".
bool CodeMatches(const QString& code, const QString& awaited) {
    return code == awaited || (awaited == QLatin1String("150") && code == QLatin1String("125"));
}

}  // namespace

Form2::Form2(QWidget* parent)
    : QWidget(parent),
      Text1_(new QPlainTextEdit(this)),
      Command1_(new QPushButton(QStringLiteral("Command1"), this)),
      Picture1_(new ftp::ProgressTrack(this)),
      Label3_(new QLabel(QStringLiteral("Label3"), this)),
      wskFTPC_(new ftp::WinSock(QStringLiteral("wskFTPC"), this)),
      wskFTPD_(new ftp::WinSock(QStringLiteral("wskFTPD"), this)),
      transcript_(QStringLiteral("Text1")) {
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("Form2"));
    resize(772, 521);

    Text1_->setObjectName(QStringLiteral("Text1"));
    Text1_->setGeometry(24, 40, 433, 169);
    // The transcript only grows; typing into it would be lost at the next entry.
    Text1_->setReadOnly(true);
    Text1_->setPlainText(transcript_);
    Command1_->setObjectName(QStringLiteral("Command1"));
    Command1_->setGeometry(648, 240, 49, 25);
    Picture1_->setGeometry(240, 272, 297, 17);
    Label3_->setObjectName(QStringLiteral("Label3"));
    Label3_->setGeometry(96, 424, 249, 25);

    pollTimer_.setSingleShot(true);

    connect(Command1_, &QPushButton::clicked, this, &Form2::RunSession);
    connect(wskFTPC_, &ftp::WinSock::SendComplete, this, [this] { CmdSendDone_ = true; });
    connect(wskFTPD_, &ftp::WinSock::SendComplete, this, [this] { DataSendDone_ = true; });
    connect(wskFTPC_, &ftp::WinSock::DataArrival, this, &Form2::OnControlData);
    connect(wskFTPC_, &ftp::WinSock::Dropped, this, &Form2::OnControlDropped);
    connect(wskFTPD_, &ftp::WinSock::DataArrival, this, &Form2::OnDataArrival);
    connect(wskFTPD_, &ftp::WinSock::Dropped, this, &Form2::OnDataDropped);
    connect(wskFTPD_, &ftp::WinSock::ConnectionRequest, this, &Form2::OnConnectionRequest);
}

Form2::~Form2() = default;

void Form2::SetClock(ftp::FtpClock* clock) { clock_ = clock != nullptr ? clock : &steadyClock_; }

// ---- waits

bool Form2::WaitFor(float timeout, const std::function<bool()>& done,
                    const std::function<bool()>& restart) {
    return ftp::RunWait(*clock_, timeout, done, restart, [this] { return PollYield(); });
}

bool Form2::WaitCode(const QString& Code, float Timeout) {
    return WaitFor(Timeout, [&] {
        if (CodeMatches(LastCode_, Code)) return true;
        for (const QString& code : replies_) {
            if (CodeMatches(code, Code)) return true;
        }
        return false;
    });
}

bool Form2::WaitOK(float Timeout) {
    return WaitFor(Timeout, [this] { return DataSendDone_; });
}

bool Form2::WaitCOK(float Timeout) {
    return WaitFor(Timeout, [this] { return CmdSendDone_; });
}

bool Form2::WaitConn(float Timeout) {
    return WaitFor(
        Timeout, [this] { return wskFTPD_->State() == ftp::WinSock::kConnected; },
        [this] { return wskFTPD_->State() == ftp::WinSock::kConnecting; });
}

bool Form2::PollYield() {
    // Sleeps in the event loop until an event comes or the short timer ends, instead of
    // spinning a core: each pass still tests its condition after every event.
    if (!pollTimer_.isActive()) pollTimer_.start(clock_->IdleMilliseconds());
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    return !abort_;
}

void Form2::Yield() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

// ---- transcript

void Form2::Append(const QString& entry) {
    transcript_ += entry + QStringLiteral("\r\n");
    Text1_->setPlainText(transcript_);
    Text1_->verticalScrollBar()->setValue(Text1_->verticalScrollBar()->maximum());
}

void Form2::EndRun(const QString& problem) {
    if (abort_ || !running_) return;
    abort_ = true;
    Append(QStringLiteral("*** ") + problem);
}

// ---- sends

bool Form2::SendCommand(const QString& text) {
    // A run that has ended sends nothing more: a wait may still have seen its reply come in
    // together with the server's close.
    if (abort_ || !CmdSendDone_) return false;
    CmdSendDone_ = false;
    replies_.clear();
    wskFTPC_->SendData((text + QStringLiteral("\r\n")).toUtf8());
    // The write itself may find the connection gone; a command that did not go out is not shown.
    if (abort_) return false;
    if (LogCommands_) {
        const bool secret = text.section(QLatin1Char(' '), 0, 0)
                                .compare(QLatin1String("PASS"), Qt::CaseInsensitive) == 0;
        Append(QStringLiteral("-> ") + (secret ? QStringLiteral("PASS ") + kPasswordMask : text));
    }
    return WaitCOK(1);
}

bool Form2::SendDataChunk(const QByteArray& chunk) {
    if (!DataSendDone_) return false;
    DataSendDone_ = false;
    wskFTPD_->SendData(chunk);
    return WaitOK(1);
}

// A refused chunk goes again once the outstanding send-complete has come; a chunk that went out
// but was confirmed late is waited for and never sent twice. kChunkGiveUpSeconds without a
// send-complete ends the upload.
bool Form2::SendChunkWhole(const QByteArray& chunk) {
    for (;;) {
        const bool wasFree = DataSendDone_;
        if (SendDataChunk(chunk)) return true;
        if (abort_) return false;
        if (!WaitOK(kChunkGiveUpSeconds)) {
            EndRun(
                QStringLiteral("Upload abandoned: the data connection took no data for %1 seconds")
                    .arg(static_cast<double>(kChunkGiveUpSeconds)));
            return false;
        }
        if (wasFree) return true;
    }
}

// ---- data connection

bool Form2::OpenDataPort() {
    const double seconds = clock_->Seconds();
    std::seed_seq seed{
        static_cast<std::uint64_t>(seconds * 1e9),
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count())};
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> draw(0.0, 1.0);

    quint32 ipv4 = 0;
    bool isIpv4 = false;
    ipv4 = wskFTPC_->LocalAddress().toIPv4Address(&isIpv4);
    wskFTPD_->SetLocalIP(isIpv4 ? QHostAddress(ipv4).toString() : QString());

    // A drawn port that another program holds is drawn again; a few tries are plenty.
    int port = 0;
    bool listening = false;
    for (int attempt = 0; attempt < 16 && !listening; ++attempt) {
        port = ftp::DataPortFromDraw(draw(random));
        const int high = port / 256;
        const int low = port - 256 * high;
        wskFTPD_->LocalPort = static_cast<quint16>(256 * high + low);
        listening = wskFTPD_->Listen();
    }
    if (!listening) {
        EndRun(QStringLiteral("Cannot listen for the data connection: ") + wskFTPD_->ErrorText());
        return false;
    }
    std::ignore = SendCommand(ftp::PortCommand(wskFTPD_->LocalIP(), port));
    return WaitCode(QStringLiteral("200"), 1);
}

void Form2::OnConnectionRequest(int request) {
    // Only the server may connect: anyone else could otherwise feed or take the transfer.
    const QHostAddress peer = wskFTPD_->RequestPeer(request);
    if (!peer.isEqual(wskFTPC_->PeerAddress(), QHostAddress::TolerantConversion)) {
        wskFTPD_->Refuse(request);
        Append(QStringLiteral("*** Data connection from %1 refused").arg(peer.toString()));
        return;
    }
    wskFTPD_->Close();
    std::ignore = wskFTPD_->Accept(request);
    Append(QStringLiteral("*** Data connection established"));
}

void Form2::OnDataArrival() { DataBuffer_.append(wskFTPD_->GetData()); }

void Form2::OnDataDropped(bool byPeer) {
    // After a listing the server closing the data connection is its end; during an upload it is
    // a failure.
    if (!uploading_) return;
    EndRun(byPeer ? QStringLiteral("The server closed the data connection during the upload")
                  : QStringLiteral("Data connection failed: ") + wskFTPD_->ErrorText());
}

// ---- control connection

void Form2::OnControlData() {
    for (const QString& code : reader_.Feed(wskFTPC_->GetData())) {
        replies_.push_back(code);
        LastCode_ = code;
    }
}

void Form2::OnControlDropped(bool byPeer) {
    EndRun(byPeer ? QStringLiteral("The server closed the control connection")
                  : QStringLiteral("Control connection failed: ") + wskFTPC_->ErrorText());
}

// ---- transfers

bool Form2::UploadFile(const QString& path, qint32 chunkSize) {
    const double start = clock_->Seconds();
    QFile file(path);
    QString openProblem = QStringLiteral("Cannot read %1: %2").arg(path, file.errorString());
    if (chunkSize <= 0 || !OpenSource(file, &openProblem)) {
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
        Picture1_->SetScale(count);
        Picture1_->SetFill(0);
        QByteArray buffer;
        for (qint64 i = 1; i <= count; ++i) {
            if (!readExactly(buffer, chunkSize)) return fail(readProblem);
            if (!SendChunkWhole(buffer)) return fail({});
            Picture1_->SetFill(i);
            Yield();
            if (abort_) return fail({});
        }
        const qint64 rest = length - chunkSize * count;
        if (rest > 0) {
            if (!readExactly(buffer, rest)) return fail(readProblem);
            if (!SendChunkWhole(buffer)) return fail({});
        }
        Picture1_->SetFill(length);
    } else {
        Picture1_->SetScale(length);
        QByteArray all;
        if (!readExactly(all, length)) return fail(readProblem);
        if (!SendChunkWhole(all)) return fail({});
        Picture1_->SetFill(length);
    }
    Yield();
    if (abort_) return fail({});
    const double elapsed = clock_->Seconds() - start;
    UploadRate_ = static_cast<float>(static_cast<double>(length) / (elapsed + 1.0));
    UploadSeconds_ = static_cast<float>(elapsed);
    file.close();
    uploading_ = false;
    wskFTPD_->Close();
    return true;
}

bool Form2::ListDirectory(const QString& argument) {
    DataBuffer_.clear();
    std::ignore = SendCommand(argument.isEmpty() ? QStringLiteral("LIST")
                                                 : QStringLiteral("LIST ") + argument);
    if (!WaitCode(QStringLiteral("150"), 1)) return false;
    while (wskFTPD_->State() == ftp::WinSock::kConnected) {
        if (!PollYield()) return false;
        Label3_->setText(LastCode_);
    }
    // Replaced whole: never a tail of an older, longer listing, never half a file.
    QSaveFile listing(ListingPath());
    if (!listing.open(QIODevice::WriteOnly) || listing.write(DataBuffer_) != DataBuffer_.size() ||
        !listing.commit()) {
        EndRun(QStringLiteral("Cannot write the listing file %1: %2")
                   .arg(ListingPath(), listing.errorString()));
        return false;
    }
    DataBuffer_.clear();
    return true;
}

// ---- the session

void Form2::RunSession() {
    if (running_) return;
    running_ = true;
    abort_ = false;
    RunScript();
    running_ = false;
    uploading_ = false;
    abort_ = false;
    if (closeRequested_) {
        closeRequested_ = false;
        ClosingHandler();
        if (deleteAfterRun_) deleteLater();
    }
    emit RunEnded();
}

void Form2::RunScript() {
    CmdSendDone_ = true;
    DataSendDone_ = true;
    LogCommands_ = true;

    QString problem;
    const std::optional<ftp::FtpSettings> settings = ftp::LoadFtpSettings(&problem);
    if (!settings) {
        EndRun(problem);
        return;
    }
    // Every run starts on fresh connections, and no reply of an earlier one counts for it.
    wskFTPD_->Close();
    wskFTPC_->Close();
    reader_.Reset();
    replies_.clear();
    LastCode_.clear();

    wskFTPC_->RemoteHost = settings->FtpHost;
    wskFTPC_->RemotePort = serverPort_;
    wskFTPC_->Connect();
    if (!WaitCode(QStringLiteral("220"), 1)) return;
    std::ignore = SendCommand(QStringLiteral("USER ") + settings->FtpLogin);
    if (!WaitCode(QStringLiteral("331"), 1)) return;
    std::ignore = SendCommand(QStringLiteral("PASS ") + settings->FtpPassword);
    if (!WaitCode(QStringLiteral("230"), 1)) return;
    std::ignore = SendCommand(QStringLiteral("TYPE I"));
    if (!WaitCode(QStringLiteral("200"), 1)) return;

    // Checked before the data port opens, so that the server is not left waiting at STOR.
    {
        QFile source(kUploadFile);
        QString sourceProblem;
        if (!OpenSource(source, &sourceProblem)) {
            EndRun(sourceProblem);
            return;
        }
    }
    if (!OpenDataPort()) return;
    std::ignore = SendCommand(QStringLiteral("STOR ") + kUploadFile);
    if (!WaitCode(QStringLiteral("150"), 1)) return;
    if (!WaitConn(1)) return;
    if (!UploadFile(kUploadFile, kChunkSize)) return;
    if (!WaitCode(QStringLiteral("226"), 10)) {
        std::ignore = SendCommand(QStringLiteral("NOOP"));
        if (!WaitCode(QStringLiteral("226"), 20)) return;
    }
    Append(ftp::SpeedLine(UploadRate_, UploadSeconds_));
    Append(QStringLiteral("*** Closing data connection."));

    std::ignore = SendCommand(QStringLiteral("TYPE A"));
    if (!WaitCode(QStringLiteral("200"), 1)) return;
    if (!OpenDataPort()) return;
    std::ignore = ListDirectory(QString());
    if (abort_) return;
    if (!WaitCode(QStringLiteral("226"), 5)) {
        std::ignore = SendCommand(QStringLiteral("NOOP"));
        if (!WaitCode(QStringLiteral("226"), 10)) return;
    }
    Append(QStringLiteral("*** Directory LISTing received."));
}

void Form2::closeEvent(QCloseEvent* event) {
    event->accept();
    if (running_) {
        // The run unwinds first; the closing steps follow once it has.
        closeRequested_ = true;
        abort_ = true;
        if (testAttribute(Qt::WA_DeleteOnClose)) {
            setAttribute(Qt::WA_DeleteOnClose, false);
            deleteAfterRun_ = true;
        }
        return;
    }
    ClosingHandler();
}

void Form2::ClosingHandler() {
    if (wskFTPC_->State() == ftp::WinSock::kConnected)
        std::ignore = SendCommand(QStringLiteral("QUIT"));
    wskFTPC_->Close();
}
