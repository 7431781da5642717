#pragma once

#include <QHostAddress>
#include <QObject>
#include <QString>

#include <map>

class QTcpServer;
class QTcpSocket;

namespace ftp {

// The states of a channel, with the numbers that the session's waits are written for: only
// Connecting and Connected count as a connection; the rest count as none.
enum class ChannelState {
    Closed = 0,
    Listening = 2,
    Connecting = 6,
    Connected = 7,
    Closing = 8,
    Error = 9,
};

// An event-driven TCP channel: one outgoing connection or one listening port whose incoming
// connections are offered one by one. Nothing here blocks; every outcome is reported by a
// signal from the event loop.
class TcpChannel : public QObject {
    Q_OBJECT

public:
    explicit TcpChannel(const QString& name, QObject* parent = nullptr);
    ~TcpChannel() override;

    QString RemoteHost;
    quint16 RemotePort = 0;
    quint16 LocalPort = 0;

    // The address that Listen binds and that a PORT command announces. A data connection takes
    // it from the control connection: that is the one address the server is known to reach.
    [[nodiscard]] QString LocalIP() const;
    void SetLocalIP(const QString& address) { localIp_ = address; }

    [[nodiscard]] ChannelState State() const;
    [[nodiscard]] QHostAddress LocalAddress() const;
    [[nodiscard]] QHostAddress PeerAddress() const;
    [[nodiscard]] QString ErrorText() const { return errorText_; }

    // IPv4 only: a PORT command cannot carry anything else.
    void Connect();
    [[nodiscard]] bool Listen();
    [[nodiscard]] QHostAddress RequestPeer(int request) const;
    [[nodiscard]] bool Accept(int request);
    void Refuse(int request);
    void SendData(const QByteArray& data);
    [[nodiscard]] QByteArray GetData();
    void Close();

signals:
    void SendComplete();
    void DataArrival(qint64 count);
    void ConnectionRequest(int request);
    // The peer closed the connection or it failed; ErrorText() says how.
    void Dropped(bool byPeer);

private:
    void Adopt(QTcpSocket* socket);
    void Release();
    void OnBytesWritten();
    void OnNewConnection();

    QTcpSocket* socket_ = nullptr;
    QTcpServer* server_ = nullptr;
    std::map<int, QTcpSocket*> requests_;
    int nextRequest_ = 1;
    QString localIp_;
    QString errorText_;
    bool failed_ = false;
    bool completePending_ = false;
};

}  // namespace ftp
