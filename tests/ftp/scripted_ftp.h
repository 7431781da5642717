#pragma once

// A scripted FTP server in the test process: it answers the session's commands the way a
// test asks (silent, refusing, late, chatty, hostile) and records what it saw.

#include <QHostAddress>
#include <QObject>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <deque>
#include <functional>

class ScriptedFtp : public QObject {
public:
    // When the server opens a data connection: AtPort, answering "200" once connected;
    // AfterPreliminary, dataDelayMs after its "150" to STOR or LIST, as RFC 959 describes;
    // NeverForListing, so for the upload but never for the listing.
    enum class DataOpenMode { AtPort, AfterPreliminary, NeverForListing };

    // What the test may change before a run.
    DataOpenMode DataOpen = DataOpenMode::AtPort;
    int DataDelayMs = 200;
    bool EndlessListing = false;  // the listing never ends: it flows until the client closes
    QString EndlessReplyTo;       // answer this verb with one line that never ends
    bool Greet = true;
    QByteArray PassReply = "230 Logged in.";
    bool MultiLine = false;       // every reply in the RFC 959 multi-line form
    bool SplitReplies = false;    // every reply in two reads
    bool StrangerFirst = false;   // a data connection from 127.0.0.2 before the real one
    qint64 CloseAfterBytes = -1;  // drop both connections once this much data came
    qint64 StallAfterBytes = -1;  // stop reading the upload once this much came, until Resume
    QString CloseAfterReplyTo;    // close the control connection right after replying to this verb
    QByteArray Listing = "-rw-r--r-- 1 owner group 5 Jan 01 00:00 somefile\r\n";
    // Called when the upload's data connection has ended; the default confirms at once.
    std::function<void()> OnUploadEnd;
    // Called on NOOP after its "200" went out.
    std::function<void()> OnNoop;

    // What the server saw.
    QStringList Commands;
    QByteArray Uploaded;
    int Connections = 0;
    bool StrangerClosed = false;
    bool EarlierControlClosed = false;
    bool Stalled = false;
    qint64 ListingSent = 0;      // bytes of an endless listing written
    qint64 ReplyLineSent = 0;    // bytes of an endless reply line written
    bool ControlClosed = false;  // the client closed the latest control connection

    void Resume() {
        StallAfterBytes = -1;
        if (data_ == nullptr) return;
        data_->setReadBufferSize(0);
        OnUploadData(data_);
    }

    ScriptedFtp() {
        server_.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0);
        connect(&server_, &QTcpServer::newConnection, this, &ScriptedFtp::OnConnection);
        drip_.setInterval(5);
        connect(&drip_, &QTimer::timeout, this, &ScriptedFtp::Drip);
    }

    [[nodiscard]] quint16 Port() const { return server_.serverPort(); }

    void Reply(const QByteArray& line) {
        const QByteArray code = line.left(3);
        QByteArray bytes;
        if (MultiLine) bytes = code + "-First line of " + code + "\r\n 999 inside\r\n";
        bytes += line + "\r\n";
        if (!SplitReplies) {
            if (control_ != nullptr) control_->write(bytes);
            return;
        }
        const qsizetype half = bytes.size() / 2;
        pieces_.push_back(bytes.left(half));
        pieces_.push_back(bytes.mid(half));
        if (!drip_.isActive()) drip_.start();
    }

private:
    void OnConnection() {
        while (server_.hasPendingConnections()) {
            QTcpSocket* socket = server_.nextPendingConnection();
            ++Connections;
            if (control_ != nullptr) {
                connect(control_, &QTcpSocket::disconnected, this,
                        [this] { EarlierControlClosed = true; });
                if (control_->state() != QAbstractSocket::ConnectedState)
                    EarlierControlClosed = true;
            }
            control_ = socket;
            ControlClosed = false;
            lineBuffer_.clear();
            pieces_.clear();
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                if (socket == control_) ControlClosed = true;
            });
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
                if (socket == control_) OnControlData();
            });
            if (Greet) Reply("220 Scripted server ready.");
        }
    }

    void Drip() {
        if (pieces_.empty()) {
            drip_.stop();
            return;
        }
        if (control_ != nullptr) {
            control_->write(pieces_.front());
            control_->flush();
        }
        pieces_.pop_front();
    }

    void OnControlData() {
        lineBuffer_ += control_->readAll();
        for (;;) {
            const qsizetype end = lineBuffer_.indexOf("\r\n");
            if (end < 0) break;
            const QString line = QString::fromUtf8(lineBuffer_.left(end));
            lineBuffer_.remove(0, end + 2);
            Commands.push_back(line);
            OnCommand(line);
            if (control_ == nullptr) return;
        }
    }

    void OnCommand(const QString& line) {
        const QString verb = line.section(QLatin1Char(' '), 0, 0).toUpper();
        if (!EndlessReplyTo.isEmpty() && verb == EndlessReplyTo) {
            Flood(control_, QByteArray(64 * 1024, 'x'), ReplyLineSent);
        } else if (verb == QLatin1String("USER")) {
            Reply("331 Password please.");
        } else if (verb == QLatin1String("PASS")) {
            Reply(PassReply);
        } else if (verb == QLatin1String("TYPE")) {
            Reply("200 Type set.");
        } else if (verb == QLatin1String("PORT")) {
            OnPort(line.mid(5));
        } else if (verb == QLatin1String("STOR")) {
            storing_ = true;
            Reply("150 Send it.");
            if (DataOpen != DataOpenMode::AtPort) ConnectLate();
        } else if (verb == QLatin1String("LIST")) {
            Reply("150 Here it comes.");
            if (DataOpen == DataOpenMode::AtPort) {
                if (data_ != nullptr)
                    SendListing(data_);
                else
                    Reply("226 Listing sent.");
            } else if (DataOpen == DataOpenMode::AfterPreliminary) {
                listingPending_ = true;
                ConnectLate();
            }
        } else if (verb == QLatin1String("NOOP")) {
            Reply("200 NOOP ok.");
            if (OnNoop) OnNoop();
        } else if (verb == QLatin1String("QUIT")) {
            Reply("221 Bye.");
        } else {
            Reply("502 Not here.");
        }
        if (!CloseAfterReplyTo.isEmpty() && verb == CloseAfterReplyTo && control_ != nullptr) {
            CloseAfterReplyTo.clear();
            control_->disconnectFromHost();
            control_ = nullptr;
        }
    }

    void OnPort(const QString& argument) {
        const QStringList parts = argument.split(QLatin1Char(','));
        if (parts.size() != 6) {
            Reply("501 Bad PORT.");
            return;
        }
        const QString host = parts.mid(0, 4).join(QLatin1Char('.'));
        const quint16 port = static_cast<quint16>(parts[4].toInt() * 256 + parts[5].toInt());
        if (StrangerFirst) {
            StrangerFirst = false;
            auto* stranger = new QTcpSocket(this);
            stranger->bind(QHostAddress(QStringLiteral("127.0.0.2")));
            connect(stranger, &QTcpSocket::disconnected, this, [this, stranger, host, port] {
                StrangerClosed = true;
                stranger->deleteLater();
                ConnectData(host, port);
            });
            stranger->connectToHost(host, port);
            return;
        }
        if (DataOpen == DataOpenMode::AtPort) {
            ConnectData(host, port);
            return;
        }
        lateHost_ = host;
        latePort_ = port;
        Reply("200 PORT ok.");
    }

    void ConnectLate() {
        QTimer::singleShot(DataDelayMs, this, [this] { ConnectData(lateHost_, latePort_); });
    }

    void SendListing(QTcpSocket* data) {
        if (EndlessListing) {
            QByteArray lines;
            while (lines.size() < 1024 * 1024)
                lines += "-rw-r--r-- 1 owner group 5 Jan 01 00:00 again-and-again\r\n";
            Flood(data, lines, ListingSent);
            return;
        }
        data->write(Listing);
        data->disconnectFromHost();
        Reply("226 Listing sent.");
    }

    // Writes block after block on socket for as long as it stays connected, a few MiB ahead of
    // the reader at most, and counts them in sent.
    void Flood(QTcpSocket* socket, const QByteArray& block, qint64& sent) {
        const auto more = [socket, block, &sent] {
            while (socket->state() == QAbstractSocket::ConnectedState &&
                   socket->bytesToWrite() < 4 * block.size()) {
                socket->write(block);
                sent += block.size();
            }
        };
        connect(socket, &QTcpSocket::bytesWritten, this, more);
        more();
    }

    void ConnectData(const QString& host, quint16 port) {
        data_ = new QTcpSocket(this);
        QTcpSocket* data = data_;
        // A small read buffer lets a stall reach back to the sender through the system's buffers.
        if (StallAfterBytes >= 0) data->setReadBufferSize(64 * 1024);
        connect(data, &QTcpSocket::connected, this, [this, data] {
            if (listingPending_) {
                listingPending_ = false;
                SendListing(data);
            } else if (DataOpen == DataOpenMode::AtPort) {
                Reply("200 PORT ok.");
            }
        });
        connect(data, &QTcpSocket::readyRead, this, [this, data] { OnUploadData(data); });
        connect(data, &QTcpSocket::disconnected, this, [this, data] {
            OnUploadData(data);
            if (data_ == data) data_ = nullptr;
            data->deleteLater();
            if (!storing_) return;
            storing_ = false;
            if (OnUploadEnd)
                OnUploadEnd();
            else
                Reply("226 Transfer complete.");
        });
        data->connectToHost(host, port);
    }

    void OnUploadData(QTcpSocket* data) {
        if (StallAfterBytes >= 0 && Uploaded.size() >= StallAfterBytes) {
            Stalled = true;
            return;
        }
        if (data->isOpen()) Uploaded += data->readAll();
        if (CloseAfterBytes >= 0 && Uploaded.size() >= CloseAfterBytes && control_ != nullptr) {
            CloseAfterBytes = -1;
            storing_ = false;
            data->abort();
            control_->abort();
            control_ = nullptr;
        }
    }

    QTcpServer server_;
    QTcpSocket* control_ = nullptr;
    QTcpSocket* data_ = nullptr;
    QByteArray lineBuffer_;
    std::deque<QByteArray> pieces_;
    QTimer drip_;
    bool storing_ = false;
    bool listingPending_ = false;
    QString lateHost_;
    quint16 latePort_ = 0;
};
