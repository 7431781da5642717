#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <atomic>
#include <optional>

namespace fetch {

// What every transfer of a run shares: timeouts, the FTP data connection's mode, TLS, the
// login, and the flag an interrupt sets.
struct TransferSettings {
    long ConnectSeconds = 15;
    // A transfer that moves no byte for this long fails; also the wait for an FTP reply.
    long StallSeconds = 30;
    std::optional<QByteArray> FtpPort;  // active FTP: curl's form, "-" for the control address
    bool ExplicitTls = false;           // AUTH TLS on ftp://
    // The certificates that vouch for TLS servers in place of the system's; the server's
    // certificate is checked either way.
    std::optional<QByteArray> CaFile;
    std::optional<QByteArray> Login;
    std::optional<QByteArray> Password;
    const std::atomic<int>* Interrupt = nullptr;
    std::atomic<qint64>* BytesMoved = nullptr;  // grows with every byte received, when set
};

struct TransferResult {
    bool Ok = false;
    bool Interrupted = false;
    bool Transient = false;     // worth another try: a broken or stalled transfer
    bool RangeRefused = false;  // a resume the server answered with the whole file
    bool NotModified = false;   // HTTP 304, or a time condition that was not met
    bool WriteFailed = false;
    QString Error;              // what the server or the network said, one line
    qint64 Received = 0;        // bytes of the body received
    qint64 ContentLength = -1;  // of this reply's body, when the server gave it
    qint64 FileTime = -1;       // the server's time of the file, when it gave one
    QByteArray Etag;
    QByteArray LastModified;
};

// Conditions of an HTTP request: the validators of the copy at hand.
struct Validators {
    QByteArray Etag;
    QByteArray LastModified;
    std::optional<qint64> NewerThan;  // only a file changed after this time is wanted
};

// One libcurl handle: the requests made through it reuse its connection. Not shared between
// threads.
class CurlConnection {
public:
    explicit CurlConnection(const TransferSettings& settings);
    ~CurlConnection();
    CurlConnection(const CurlConnection&) = delete;
    CurlConnection& operator=(const CurlConnection&) = delete;

    // The reply lines of FEAT on the FTP server of url.
    [[nodiscard]] TransferResult FtpFeatures(const QUrl& url, QByteArray* reply);
    // The listing of the FTP folder url: MLSD when mlsd, else LIST.
    [[nodiscard]] TransferResult FtpListing(const QUrl& url, bool mlsd, QByteArray* body);
    // The body of an HTTP(S) page, as an index page is read.
    [[nodiscard]] TransferResult HttpPage(const QUrl& url, QByteArray* body, QUrl* effective);
    // The file at url appended to partialPath from resumeFrom on (the partial file is created
    // once the first byte arrives). With headOnly, only asks whether the file would come.
    [[nodiscard]] TransferResult Download(const QUrl& url, const QString& partialPath,
                                          qint64 resumeFrom, const Validators& validators,
                                          bool headOnly);

    // One request's buffers and reply lines, for libcurl's callbacks.
    struct Request;

private:
    TransferResult Perform(Request& request);

    void* handle_;
    TransferSettings settings_;
};

// Initialises libcurl for the process; call once in main before any thread starts.
[[nodiscard]] bool InitialiseTransfers();

// The printable form of a URL: no user, no password.
[[nodiscard]] QString PrintableUrl(const QUrl& url);

}  // namespace fetch
