/*
 * Wraps one TCP connection, made either by connecting out or by accepting on a listening port, and
 * reports its events as signals. Connect and Listen first close what was there. Incoming
 * connections wait under a number in requests_ until Accept or Refuse is called with it. Adopt
 * links a socket's signals to the channel and Release cuts them before closing, so a socket that
 * was let go reports nothing more.
 */
#include "ftp/session/tcp_channel.h"

#include <QTcpServer>
#include <QTcpSocket>

namespace ftp {

TcpChannel::TcpChannel(const QString& name, QObject* parent) : QObject(parent) {
    setObjectName(name);
}

TcpChannel::~TcpChannel() {
    // Children go with us; only the signal links must not reach a half-destroyed object.
    if (socket_ != nullptr) socket_->disconnect(this);
    if (server_ != nullptr) server_->disconnect(this);
}

QString TcpChannel::LocalIP() const {
    if (!localIp_.isEmpty()) return localIp_;
    if (socket_ != nullptr && socket_->state() == QAbstractSocket::ConnectedState)
        return socket_->localAddress().toString();
    return QHostAddress(QHostAddress::LocalHost).toString();
}

// The listener is asked first: while the port is open the state is Listening, even with an
// accepted socket. failed_ outlives the socket, so a channel closed after an error still reads
// Error until Adopt clears it.
ChannelState TcpChannel::State() const {
    if (server_ != nullptr && server_->isListening()) return ChannelState::Listening;
    if (socket_ == nullptr) return failed_ ? ChannelState::Error : ChannelState::Closed;
    switch (socket_->state()) {
        case QAbstractSocket::HostLookupState:
        case QAbstractSocket::ConnectingState:
            return ChannelState::Connecting;
        case QAbstractSocket::ConnectedState:
            return ChannelState::Connected;
        case QAbstractSocket::ClosingState:
            return ChannelState::Closing;
        default:
            return failed_ ? ChannelState::Error : ChannelState::Closed;
    }
}

QHostAddress TcpChannel::LocalAddress() const {
    return socket_ != nullptr ? socket_->localAddress() : QHostAddress();
}

QHostAddress TcpChannel::PeerAddress() const {
    return socket_ != nullptr ? socket_->peerAddress() : QHostAddress();
}

void TcpChannel::Connect() {
    Close();
    auto* socket = new QTcpSocket(this);
    // Adopted before connecting, so that no early error goes unheard.
    Adopt(socket);
    socket->connectToHost(RemoteHost, RemotePort, QIODevice::ReadWrite,
                          QAbstractSocket::IPv4Protocol);
}

bool TcpChannel::Listen() {
    Close();
    // Close has just let the socket go, so this gives localIp_ or, when that is empty, the
    // loopback address.
    const QString ip = LocalIP();
    const QHostAddress address =
        ip.isEmpty() ? QHostAddress(QHostAddress::AnyIPv4) : QHostAddress(ip);
    server_ = new QTcpServer(this);
    connect(server_, &QTcpServer::newConnection, this, &TcpChannel::OnNewConnection);
    if (server_->listen(address, LocalPort)) return true;
    errorText_ = server_->errorString();
    delete server_;
    server_ = nullptr;
    return false;
}

QHostAddress TcpChannel::RequestPeer(int request) const {
    const auto found = requests_.find(request);
    return found != requests_.end() ? found->second->peerAddress() : QHostAddress();
}

bool TcpChannel::Accept(int request) {
    const auto found = requests_.find(request);
    if (found == requests_.end()) return false;
    QTcpSocket* socket = found->second;
    // Taken out of the map first, so that the loop below aborts only the other waiting
    // connections.
    requests_.erase(found);
    for (const auto& [id, other] : requests_) {
        other->abort();
        other->deleteLater();
    }
    requests_.clear();
    Release();
    Adopt(socket);
    return true;
}

void TcpChannel::Refuse(int request) {
    const auto found = requests_.find(request);
    if (found == requests_.end()) return;
    found->second->abort();
    found->second->deleteLater();
    requests_.erase(found);
}

void TcpChannel::SendData(const QByteArray& data) {
    if (socket_ == nullptr) return;
    if (data.isEmpty()) {
        // Nothing goes out, so no write will ever be confirmed: report it from the event loop
        // as any other send.
        QMetaObject::invokeMethod(this, &TcpChannel::SendComplete, Qt::QueuedConnection);
        return;
    }
    // Set before writing, because flush can emit bytesWritten at once. SendComplete may thus fire
    // before SendData returns, and a caller that waits on a flag must clear it before the call.
    completePending_ = true;
    socket_->write(data);
    // Hand the bytes to the system now rather than at the next turn of the event loop: the
    // send-complete then comes without a round trip through it.
    socket_->flush();
}

QByteArray TcpChannel::GetData() { return socket_ != nullptr ? socket_->readAll() : QByteArray(); }

// Leaves requests_ alone, so a connection already offered can still be accepted after the port is
// closed.
void TcpChannel::Close() {
    if (server_ != nullptr) {
        // Possibly called from inside the server's own signal.
        server_->disconnect(this);
        server_->close();
        server_->deleteLater();
        server_ = nullptr;
    }
    Release();
}

void TcpChannel::Adopt(QTcpSocket* socket) {
    socket_ = socket;
    socket_->setParent(this);
    failed_ = false;
    completePending_ = false;
    errorText_.clear();
    connect(socket_, &QTcpSocket::bytesWritten, this, &TcpChannel::OnBytesWritten);
    connect(socket_, &QTcpSocket::readyRead, this,
            [this] { emit DataArrival(socket_->bytesAvailable()); });
    // A peer's ordinary close arrives here too, as RemoteHostClosedError, and sets failed_ like
    // other errors. Bytes still unread are announced before Dropped, so a handler can fetch the
    // end of a transfer first.
    connect(socket_, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        failed_ = true;
        errorText_ = socket_->errorString();
        if (socket_->bytesAvailable() > 0) emit DataArrival(socket_->bytesAvailable());
        emit Dropped(error == QAbstractSocket::RemoteHostClosedError);
    });
}

void TcpChannel::Release() {
    if (socket_ == nullptr) return;
    QTcpSocket* socket = socket_;
    // Cleared before the socket is closed, so the channel no longer refers to it while it winds
    // down on its own.
    socket_ = nullptr;
    socket->disconnect(this);
    completePending_ = false;
    if (socket->state() == QAbstractSocket::ConnectedState) {
        // A graceful close: what was written still goes out, and the peer sees the end.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        socket->disconnectFromHost();
        // With nothing left to send the disconnect may finish at once. A second deleteLater on the
        // same object does no harm.
        if (socket->state() == QAbstractSocket::UnconnectedState) socket->deleteLater();
    } else {
        socket->abort();
        socket->deleteLater();
    }
}

void TcpChannel::OnBytesWritten() {
    // One large write can be confirmed in parts: of 10000 bytes with 6000 gone, 4000 remain and
    // nothing is reported yet. Completion means the system took the bytes, not that the peer has
    // them.
    if (socket_ == nullptr || !completePending_ || socket_->bytesToWrite() > 0) return;
    completePending_ = false;
    emit SendComplete();
}

void TcpChannel::OnNewConnection() {
    std::vector<int> offered;
    while (server_ != nullptr && server_->hasPendingConnections()) {
        QTcpSocket* socket = server_->nextPendingConnection();
        // A pending socket is a child of the server; taking it over lets it survive the server's
        // deletion in Close.
        socket->setParent(this);
        const int id = nextRequest_++;
        requests_[id] = socket;
        offered.push_back(id);
    }
    // The handler may close the port or accept; every id stays valid until then.
    for (const int id : offered) {
        // Accepting one connection empties the map: of ids 4, 5 and 6, taking 4 means 5 and 6 are
        // no longer offered.
        if (requests_.count(id) != 0) emit ConnectionRequest(id);
    }
}

}  // namespace ftp
