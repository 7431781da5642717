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
    long connectSeconds = 15;
    // A transfer that moves no byte for this long fails; also the wait for an FTP reply.
    long stallSeconds = 30;
    std::optional<QByteArray> ftpPort;  // active FTP: curl's form, "-" for the control address
    bool explicitTls = false;           // AUTH TLS on ftp://
    // The certificates that vouch for TLS servers in place of the system's; the server's
    // certificate is checked either way.
    std::optional<QByteArray> caFile;
    std::optional<QByteArray> login;
    std::optional<QByteArray> password;
    const std::atomic<int>* interrupt = nullptr;
    std::atomic<qint64>* bytesMoved = nullptr;  // grows with every byte received, when set
};

struct TransferResult {
    bool ok = false;
    bool interrupted = false;
    bool transient = false;     // worth another try: a broken or stalled transfer
    bool rangeRefused = false;  // a resume the server answered with the whole file
    bool notModified = false;   // HTTP 304, or a time condition that was not met
    bool writeFailed = false;
    QString error;              // what the server or the network said, one line
    qint64 received = 0;        // bytes of the body received
    qint64 contentLength = -1;  // of this reply's body, when the server gave it
    qint64 fileTime = -1;       // the server's time of the file, when it gave one
    QByteArray etag;
    QByteArray lastModified;
};

// Conditions of an HTTP request: the validators of the copy at hand.
struct Validators {
    QByteArray etag;
    QByteArray lastModified;
    std::optional<qint64> newerThan;  // only a file changed after this time is wanted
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
