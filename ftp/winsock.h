#pragma once

#include <QHostAddress>
#include <QObject>
#include <QString>

#include <map>

class QTcpServer;
class QTcpSocket;

namespace ftp {

// An event-driven TCP connection in the manner of a socket control: one outgoing connection or
// one listening port whose incoming connections are offered one by one. Nothing here blocks;
// every outcome is reported by a signal from the event loop.
class WinSock : public QObject {
    Q_OBJECT

public:
    // State values: 6 connecting, 7 connected; the rest count as not connected.
    static constexpr int kClosed = 0;
    static constexpr int kListening = 2;
    static constexpr int kConnecting = 6;
    static constexpr int kConnected = 7;
    static constexpr int kClosing = 8;
    static constexpr int kError = 9;

    explicit WinSock(const QString& name, QObject* parent = nullptr);
    ~WinSock() override;

    QString RemoteHost;
    quint16 RemotePort = 0;
    quint16 LocalPort = 0;

    // The address that Listen binds and that a PORT command announces. A data connection takes
    // it from the control connection: that is the one address the server is known to reach.
    [[nodiscard]] QString LocalIP() const;
    void SetLocalIP(const QString& address) { localIp_ = address; }

    [[nodiscard]] int State() const;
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
