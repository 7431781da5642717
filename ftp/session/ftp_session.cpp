#include "ftp/session/ftp_session.h"

#include <QCoreApplication>
#include <QFile>

#include <chrono>
#include <random>
#include <tuple>

#include "ftp/session/data_port.h"
#include "ftp/session/ftp_settings.h"
#include "ftp/session/speed_line.h"
#include "ftp/session/tcp_channel.h"
#include "ftp/session/upload_source.h"

namespace ftp {

namespace {

const QString kUploadFile = QStringLiteral("somefile");
constexpr qint32 kChunkSize = 2048;
const QString kPasswordMask = QStringLiteral("********");

// RFC 959 allows either preliminary reply before a transfer; a server that already holds the
// data connection answers "125".
bool CodeMatches(const QString& code, const QString& awaited) {
    return code == awaited || (awaited == QLatin1String("150") && code == QLatin1String("125"));
}

}  // namespace

FtpSession::FtpSession(QObject* parent)
    : QObject(parent),
      control_(new TcpChannel(QStringLiteral("wskFTPC"), this)),
      data_(new TcpChannel(QStringLiteral("wskFTPD"), this)) {
    pollTimer_.setSingleShot(true);

    connect(control_, &TcpChannel::SendComplete, this, [this] { cmdSendDone_ = true; });
    connect(data_, &TcpChannel::SendComplete, this, [this] { dataSendDone_ = true; });
    connect(control_, &TcpChannel::DataArrival, this, &FtpSession::OnControlData);
    connect(control_, &TcpChannel::Dropped, this, &FtpSession::OnControlDropped);
    connect(data_, &TcpChannel::DataArrival, this, &FtpSession::OnDataArrival);
    connect(data_, &TcpChannel::Dropped, this, &FtpSession::OnDataDropped);
    connect(data_, &TcpChannel::ConnectionRequest, this, &FtpSession::OnConnectionRequest);
}

FtpSession::~FtpSession() = default;

void FtpSession::SetClock(FtpClock* clock) { clock_ = clock != nullptr ? clock : &steadyClock_; }

// ---- waits

bool FtpSession::WaitFor(float timeout, const std::function<bool()>& done,
                         const std::function<bool()>& restart) {
    return RunWait(*clock_, timeout, done, restart, [this] { return PollYield(); });
}

bool FtpSession::WaitCode(const QString& code, float timeout) {
    return WaitFor(timeout, [&] {
        if (CodeMatches(lastCode_, code)) return true;
        for (const QString& reply : replies_) {
            if (CodeMatches(reply, code)) return true;
        }
        return false;
    });
}

bool FtpSession::WaitOK(float timeout) {
    return WaitFor(timeout, [this] { return dataSendDone_; });
}

bool FtpSession::WaitCOK(float timeout) {
    return WaitFor(timeout, [this] { return cmdSendDone_; });
}

bool FtpSession::WaitConn(float timeout) {
    return WaitFor(
        timeout, [this] { return data_->State() == ChannelState::Connected; },
        [this] { return data_->State() == ChannelState::Connecting; });
}

bool FtpSession::PollYield() {
    // Sleeps in the event loop until an event comes or the short timer ends, instead of
    // spinning a core: each pass still tests its condition after every event.
    if (!pollTimer_.isActive()) pollTimer_.start(clock_->IdleMilliseconds());
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    return !abort_;
}

void FtpSession::Yield() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void FtpSession::EndRun(const QString& problem) {
    if (abort_ || !running_) return;
    abort_ = true;
    emit Appended(QStringLiteral("*** ") + problem);
}

// ---- sends

bool FtpSession::SendCommand(const QString& text) {
    // A run that has ended sends nothing more: a wait may still have seen its reply come in
    // together with the server's close.
    if (abort_ || !cmdSendDone_) return false;
    cmdSendDone_ = false;
    replies_.clear();
    control_->SendData((text + QStringLiteral("\r\n")).toUtf8());
    // The write itself may find the connection gone; a command that did not go out is not shown.
    if (abort_) return false;
    if (logCommands_) {
        const bool secret = text.section(QLatin1Char(' '), 0, 0)
                                .compare(QLatin1String("PASS"), Qt::CaseInsensitive) == 0;
        emit Appended(QStringLiteral("-> ") +
                      (secret ? QStringLiteral("PASS ") + kPasswordMask : text));
    }
    return WaitCOK(1);
}

bool FtpSession::SendDataChunk(const QByteArray& chunk) {
    if (!dataSendDone_) return false;
    dataSendDone_ = false;
    data_->SendData(chunk);
    return WaitOK(1);
}

// A refused chunk goes again once the outstanding send-complete has come; a chunk that went out
// but was confirmed late is waited for and never sent twice. kChunkGiveUpSeconds without a
// send-complete ends the upload.
bool FtpSession::SendChunkWhole(const QByteArray& chunk) {
    for (;;) {
        const bool wasFree = dataSendDone_;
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

bool FtpSession::OpenDataPort() {
    const double seconds = clock_->Seconds();
    std::seed_seq seed{
        static_cast<std::uint64_t>(seconds * 1e9),
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count())};
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> draw(0.0, 1.0);

    quint32 ipv4 = 0;
    bool isIpv4 = false;
    ipv4 = control_->LocalAddress().toIPv4Address(&isIpv4);
    data_->SetLocalIP(isIpv4 ? QHostAddress(ipv4).toString() : QString());

    // A new port: no connection has come to it yet.
    dataAccepted_ = false;
    // A drawn port that another program holds is drawn again; a few tries are plenty.
    int port = 0;
    bool listening = false;
    for (int attempt = 0; attempt < 16 && !listening; ++attempt) {
        port = DataPortFromDraw(draw(random));
        const int high = port / 256;
        const int low = port - 256 * high;
        data_->LocalPort = static_cast<quint16>(256 * high + low);
        listening = data_->Listen();
    }
    if (!listening) {
        EndRun(QStringLiteral("Cannot listen for the data connection: ") + data_->ErrorText());
        return false;
    }
    std::ignore = SendCommand(PortCommand(data_->LocalIP(), port));
    return WaitCode(QStringLiteral("200"), 1);
}

void FtpSession::OnConnectionRequest(int request) {
    // Only the server may connect: anyone else could otherwise feed or take the transfer.
    const QHostAddress peer = data_->RequestPeer(request);
    if (!peer.isEqual(control_->PeerAddress(), QHostAddress::TolerantConversion)) {
        data_->Refuse(request);
        emit Appended(QStringLiteral("*** Data connection from %1 refused").arg(peer.toString()));
        return;
    }
    data_->Close();
    dataAccepted_ = data_->Accept(request);
    emit Appended(QStringLiteral("*** Data connection established"));
}

void FtpSession::OnDataArrival() {
    dataBuffer_.append(data_->GetData());
    if (dataBuffer_.size() <= kMaxDataBuffer) return;
    dataBuffer_ = QByteArray();
    // Outside a listing nothing reads these bytes (a listing starts by emptying the buffer), so
    // dropping them changes nothing but the memory they took.
    if (!listing_) return;
    listingTooLarge_ = true;
    data_->Close();
}

void FtpSession::OnDataDropped(bool byPeer) {
    // After a listing the server closing the data connection is its end; during an upload it is
    // a failure.
    if (!uploading_) return;
    EndRun(byPeer ? QStringLiteral("The server closed the data connection during the upload")
                  : QStringLiteral("Data connection failed: ") + data_->ErrorText());
}

// ---- control connection

void FtpSession::OnControlData() {
    for (const QString& code : reader_.Feed(control_->GetData())) {
        replies_.push_back(code);
        lastCode_ = code;
    }
    if (!reader_.LineTooLong()) return;
    // No FTP server sends such a line: what follows cannot be trusted to be replies, and a
    // server that never ends the line would keep the window reading for nothing.
    control_->Close();
    EndRun(QStringLiteral("Reply line longer than %1 KiB: control connection closed.")
               .arg(ReplyReader::kMaxLine / 1024));
}

void FtpSession::OnControlDropped(bool byPeer) {
    EndRun(byPeer ? QStringLiteral("The server closed the control connection")
                  : QStringLiteral("Control connection failed: ") + control_->ErrorText());
}

void FtpSession::ConnectControl(const QString& host) {
    data_->Close();
    control_->Close();
    reader_.Reset();
    replies_.clear();
    lastCode_.clear();
    control_->RemoteHost = host;
    control_->RemotePort = serverPort_;
    control_->Connect();
}

// ---- the session

void FtpSession::BeginSteps(bool logCommands) {
    running_ = true;
    abort_ = false;
    cmdSendDone_ = true;
    dataSendDone_ = true;
    logCommands_ = logCommands;
}

void FtpSession::EndSteps() {
    running_ = false;
    uploading_ = false;
    abort_ = false;
}

void FtpSession::Run() {
    if (running_) return;
    BeginSteps(true);
    RunScript();
    EndSteps();
}

void FtpSession::RunScript() {
    QString problem;
    const std::optional<FtpSettings> settings = LoadFtpSettings(&problem);
    if (!settings) {
        EndRun(problem);
        return;
    }
    // Every run starts on fresh connections, and no reply of an earlier one counts for it.
    ConnectControl(settings->FtpHost);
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
        if (!OpenUploadSource(source, &sourceProblem)) {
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
    emit Appended(SpeedLine(uploadRate_, uploadSeconds_));
    emit Appended(QStringLiteral("*** Closing data connection."));

    std::ignore = SendCommand(QStringLiteral("TYPE A"));
    if (!WaitCode(QStringLiteral("200"), 1)) return;
    if (!OpenDataPort()) return;
    std::ignore = ListDirectory(QString());
    if (abort_) return;
    if (!WaitCode(QStringLiteral("226"), 5)) {
        std::ignore = SendCommand(QStringLiteral("NOOP"));
        if (!WaitCode(QStringLiteral("226"), 10)) return;
    }
    emit Appended(QStringLiteral("*** Directory LISTing received."));
}

void FtpSession::Close() {
    if (control_->State() == ChannelState::Connected)
        std::ignore = SendCommand(QStringLiteral("QUIT"));
    control_->Close();
}

}  // namespace ftp
