/*
 * Runs FTP and HTTP(S) requests over one libcurl handle and sorts each outcome into the flags of
 * TransferResult. The request methods reset the handle, set the options special to them, fill a
 * Request and call Perform, which adds the shared options, runs the transfer and classifies what
 * came back. The reset has to come first, because it clears options but keeps open connections for
 * reuse. While the transfer runs, libcurl calls WriteBody, ReadHeader and Progress, which leave
 * what they learn in the Request for Perform to read.
 */
#include "fetch/curl_connection.h"

#include <QFile>

#include <curl/curl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace fetch {

namespace {

// Listings and index pages are read into memory; a reply larger than this is refused.
constexpr qint64 kMaxPageBytes = 64 * 1024 * 1024;

// The class holds the handle as void*, which lets its header do without curl.h; this restores the
// type.
CURL* Easy(void* handle) { return static_cast<CURL*>(handle); }

// Codes not listed count as permanent, so a new libcurl code is not retried until it is added
// here. For FTP, Perform overrides this answer when the server sent an error reply.
bool TransientCode(CURLcode code) {
    switch (code) {
        case CURLE_PARTIAL_FILE:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_OPERATION_TIMEDOUT:
        case CURLE_GOT_NOTHING:
        case CURLE_COULDNT_CONNECT:
        case CURLE_FTP_ACCEPT_FAILED:
        case CURLE_FTP_ACCEPT_TIMEOUT:
        case CURLE_FTP_CANT_GET_HOST:
        case CURLE_FTP_WEIRD_PASV_REPLY:
        case CURLE_FTP_WEIRD_227_FORMAT:
        case CURLE_SSL_CONNECT_ERROR:
            return true;
        default:
            return false;
    }
}

}  // namespace

// Perform passes the address of this object to libcurl as the user pointer of all three callbacks,
// so it has to stay in place until the transfer ends.
struct CurlConnection::Request {
    QUrl Url;
    // The body goes to the page or to the partial file.
    QByteArray* Page = nullptr;
    // Used only when Page is null; WriteBody opens it and Perform closes it.
    QString PartialPath;
    std::FILE* File = nullptr;
    // The errno of the first failed open, write or close; 0 means that none failed.
    int WriteErrno = 0;
    bool PageTooLarge = false;
    qint64 Received = 0;
    // The part of Received already added to BytesMoved; the difference is still to be reported.
    qint64 LastReported = 0;
    // Reply lines: the last FTP reply or HTTP status line, the validators, FEAT's text.
    QByteArray LastReply;
    QByteArray StatusLine;
    QByteArray Etag;
    QByteArray LastModified;
    // When set, receives each reply line, not only those recognised below.
    QByteArray* ReplyText = nullptr;
    const TransferSettings* Settings = nullptr;
};

namespace {

// Returning fewer bytes than were offered makes libcurl stop with CURLE_WRITE_ERROR. PageTooLarge
// and WriteErrno then tell Perform which of the two causes it was.
size_t WriteBody(char* data, size_t size, size_t count, void* user) {
    auto* request = static_cast<CurlConnection::Request*>(user);
    const size_t bytes = size * count;
    if (request->Page) {
        // Tested before appending, so a page of exactly 64 MiB passes and one more byte ends the
        // transfer without growing the buffer.
        if (request->Page->size() + static_cast<qint64>(bytes) > kMaxPageBytes) {
            request->PageTooLarge = true;
            return 0;
        }
        request->Page->append(data, static_cast<qsizetype>(bytes));
    } else {
        if (!request->File) {
            // Append mode keeps the bytes of an earlier attempt, which a resumed download
            // continues. Opening here and not before the transfer means that a reply without a
            // body creates no file.
            request->File = std::fopen(QFile::encodeName(request->PartialPath).constData(), "ab");
            if (!request->File) {
                request->WriteErrno = errno;
                return 0;
            }
        }
        if (std::fwrite(data, 1, bytes, request->File) != bytes) {
            request->WriteErrno = errno;
            return 0;
        }
    }
    request->Received += static_cast<qint64>(bytes);
    return bytes;
}

// The name has to be given in lower case, since only the line's side is lowered. A missing header
// and one with an empty value both give an empty result.
QByteArray HeaderValue(const QByteArray& line, const char* name) {
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0) return {};
    if (line.left(colon).trimmed().toLower() != name) return {};
    return line.mid(colon + 1).trimmed();
}

// Receives one line per call, for FTP the server's replies on the control connection. It returns
// the untrimmed byte count, because any other number would abort the transfer. In a multi-line FTP
// reply "211-Features:" is passed over for LastReply and the closing "211 End" is kept.
size_t ReadHeader(char* data, size_t size, size_t count, void* user) {
    auto* request = static_cast<CurlConnection::Request*>(user);
    const size_t bytes = size * count;
    const QByteArray line = QByteArray(data, static_cast<qsizetype>(bytes)).trimmed();
    if (request->ReplyText) request->ReplyText->append(line + '\n');
    if (line.startsWith("HTTP/")) {
        // A status line starts a new reply, and one transfer can bring several when redirects are
        // followed. Clearing the validators here keeps those of a redirect from being taken for
        // those of the final file.
        request->StatusLine = line;
        request->Etag.clear();
        request->LastModified.clear();
    } else if (const QByteArray etag = HeaderValue(line, "etag"); !etag.isEmpty()) {
        request->Etag = etag;
    } else if (const QByteArray modified = HeaderValue(line, "last-modified");
               !modified.isEmpty()) {
        request->LastModified = modified;
    } else if (line.size() >= 4 && line[0] >= '1' && line[0] <= '5' && line[3] != '-') {
        // The last line of an FTP reply: "550 No such file or directory."
        request->LastReply = line;
    }
    return bytes;
}

// libcurl also calls this while no data arrives, so an interrupt takes effect during a stall.
// Returning 1 ends the transfer with CURLE_ABORTED_BY_CALLBACK.
int Progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* request = static_cast<CurlConnection::Request*>(user);
    const TransferSettings& settings = *request->Settings;
    if (settings.BytesMoved && request->Received != request->LastReported) {
        settings.BytesMoved->fetch_add(request->Received - request->LastReported);
        request->LastReported = request->Received;
    }
    return settings.Interrupt && settings.Interrupt->load() != 0 ? 1 : 0;
}

}  // namespace

bool InitialiseTransfers() { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }

QString PrintableUrl(const QUrl& url) {
    return url.toString(QUrl::RemoveUserInfo | QUrl::FullyEncoded);
}

// The settings are copied, but Interrupt and BytesMoved are pointers: what they point to has to
// outlive the connection. A failed curl_easy_init is reported by Perform.
CurlConnection::CurlConnection(const TransferSettings& settings)
    : handle_(curl_easy_init()), settings_(settings) {}

CurlConnection::~CurlConnection() {
    if (handle_) curl_easy_cleanup(Easy(handle_));
}

// Expects a handle already reset and holding the caller's own options. The checks after the
// transfer run from the most specific cause to the most general, because several can be true at
// once; the first that applies decides the result.
TransferResult CurlConnection::Perform(Request& request) {
    CURL* curl = Easy(handle_);
    TransferResult result;
    if (!curl) {
        result.Error = QStringLiteral("libcurl could not start");
        return result;
    }
    request.Settings = &settings_;
    // libcurl writes into this buffer during the transfer, so it has to live until
    // curl_easy_perform returns.
    char errorText[CURL_ERROR_SIZE] = {};
    const QByteArray url = request.Url.toString(QUrl::RemoveUserInfo | QUrl::FullyEncoded).toUtf8();
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    // Keeps libcurl from using signals for its timeouts, which is needed when transfers run in
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "ftp,ftps,http,https");
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, settings_.ConnectSeconds);
    // Together with the next option this ends a transfer that stays below one byte per second for
    // StallSeconds. There is no limit on the total time, so a large file may take as long as it
    // keeps moving.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, settings_.StallSeconds);
    curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, settings_.StallSeconds);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &request);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, ReadHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &request);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, Progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &request);
    if (settings_.CaFile) curl_easy_setopt(curl, CURLOPT_CAINFO, settings_.CaFile->constData());
    if (settings_.Login) curl_easy_setopt(curl, CURLOPT_USERNAME, settings_.Login->constData());
    if (settings_.Password)
        curl_easy_setopt(curl, CURLOPT_PASSWORD, settings_.Password->constData());
    const QString scheme = request.Url.scheme().toLower();
    if (scheme == u"http" || scheme == u"https") {
        // Redirects stay on the scheme, or go from http to https; the login goes to the
        // first host only (libcurl's default).
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
        curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR,
                         scheme == u"http" ? "http,https" : "https");
        // Fills CURLINFO_FILETIME_T from Last-Modified. It is set for HTTP only; for FTP it would
        // cost an extra MDTM command, so FileTime stays -1 there.
        curl_easy_setopt(curl, CURLOPT_FILETIME, 1L);
    } else {
        // Full paths in every command, no CWD: one round trip less per file.
        curl_easy_setopt(curl, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
        if (settings_.FtpPort) {
            curl_easy_setopt(curl, CURLOPT_FTPPORT, settings_.FtpPort->constData());
            // The server connecting back is a connection being made: it gets the connect
            // timeout, not libcurl's minute.
            curl_easy_setopt(curl, CURLOPT_ACCEPTTIMEOUT_MS, settings_.ConnectSeconds * 1000L);
        }
        // CURLUSESSL_ALL fails the transfer when the server refuses TLS instead of going on in
        // plain text. An ftps URL uses TLS from the start and does not need it.
        if (settings_.ExplicitTls && scheme == u"ftp")
            curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    }

    const CURLcode code = curl_easy_perform(curl);
    if (request.File) {
        // Closing flushes the last buffered bytes, so a full disk may show only here. An earlier
        // errno is kept because it names the first cause.
        if (std::fclose(request.File) != 0 && request.WriteErrno == 0) request.WriteErrno = errno;
        request.File = nullptr;
    }
    // Bytes that arrived after the last call of Progress are added here, so the shared counter
    // ends up exact.
    if (settings_.BytesMoved && request.Received != request.LastReported)
        settings_.BytesMoved->fetch_add(request.Received - request.LastReported);

    long response = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response);
    curl_off_t length = -1;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    curl_off_t fileTime = -1;
    curl_easy_getinfo(curl, CURLINFO_FILETIME_T, &fileTime);
    long unmet = 0;
    curl_easy_getinfo(curl, CURLINFO_CONDITION_UNMET, &unmet);
    // Filled in before any outcome is decided, so failed transfers report their byte count too.
    result.Received = request.Received;
    result.ContentLength = length;
    result.FileTime = fileTime;
    result.Etag = request.Etag;
    result.LastModified = request.LastModified;

    const bool http = scheme == u"http" || scheme == u"https";
    if (code == CURLE_ABORTED_BY_CALLBACK && settings_.Interrupt && settings_.Interrupt->load()) {
        result.Interrupted = true;
        result.Error = QStringLiteral("interrupted");
        return result;
    }
    // Comes before the test of the libcurl code, because a failed fclose leaves that code at
    // CURLE_OK.
    if (request.WriteErrno != 0 || (code == CURLE_WRITE_ERROR && !request.PageTooLarge)) {
        result.WriteFailed = true;
        result.Error = QStringLiteral("cannot write %1: %2")
                           .arg(request.PartialPath,
                                QString::fromLocal8Bit(std::strerror(request.WriteErrno)));
        return result;
    }
    if (request.PageTooLarge) {
        result.Error = QStringLiteral("the reply is larger than %1 MiB").arg(kMaxPageBytes >> 20);
        return result;
    }
    if (code == CURLE_RANGE_ERROR || code == CURLE_BAD_DOWNLOAD_RESUME) {
        result.RangeRefused = true;
        result.Error = QString::fromUtf8(errorText);
        return result;
    }
    if (code != CURLE_OK) {
        result.Transient = TransientCode(code);
        QString said = QString::fromUtf8(errorText[0] ? errorText : curl_easy_strerror(code));
        // The server's own words replace libcurl's general text. For example, "450 File busy"
        // becomes a transient error and "550 No such file" a permanent one, whatever TransientCode
        // said.
        if (!http && response >= 400 && !request.LastReply.isEmpty()) {
            said = QString::fromUtf8(request.LastReply);
            // 4xx replies of FTP are the transient ones (RFC 959).
            result.Transient = response < 500;
        }
        if (code == CURLE_OPERATION_TIMEDOUT) said = QStringLiteral("timeout: ") + said;
        result.Error = said;
        return result;
    }
    // libcurl reports CURLE_OK for a 404 as well, since it is not told to fail on HTTP errors; the
    // status has to be checked here.
    if (http) {
        // A server may ignore If-Modified-Since and answer 200 with an old Last-Modified. libcurl
        // then drops the body and sets unmet, which means the same as a 304.
        if (response == 304 || unmet != 0) {
            result.NotModified = true;
            result.Ok = true;
            return result;
        }
        if (response >= 400) {
            // Drops the protocol version: "HTTP/1.1 404 Not Found" becomes "404 Not Found".
            const QList<QByteArray> words = request.StatusLine.split(' ');
            result.Error = QString::fromUtf8(words.mid(1).join(' '));
            if (result.Error.isEmpty()) result.Error = QStringLiteral("HTTP %1").arg(response);
            result.Transient = response == 408 || response == 429 || response >= 500;
            return result;
        }
    }
    result.Ok = true;
    return result;
}

// FEAT goes out as a quote command after the login, and NOBODY keeps a listing from following. On
// a new connection *reply also collects the greeting and the login replies, so a reader has to
// look for the feature lines among them. A server that rejects FEAT makes the result fail.
TransferResult CurlConnection::FtpFeatures(const QUrl& url, QByteArray* reply) {
    CURL* curl = Easy(handle_);
    curl_easy_reset(curl);
    curl_slist* commands = curl_slist_append(nullptr, "FEAT");
    curl_easy_setopt(curl, CURLOPT_QUOTE, commands);
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    Request request;
    QByteArray body;
    request.Url = url;
    // Nothing is expected here, but a null Page would send any body to a file.
    request.Page = &body;
    request.ReplyText = reply;
    TransferResult result = Perform(request);
    // libcurl keeps a pointer to the list, not a copy, so the option is cleared before the list is
    // freed.
    curl_easy_setopt(curl, CURLOPT_QUOTE, nullptr);
    curl_slist_free_all(commands);
    return result;
}

// The path of url has to end in a slash, since libcurl otherwise takes the last segment for a file
// to retrieve. Text is appended to *body, which is not cleared first.
TransferResult CurlConnection::FtpListing(const QUrl& url, bool mlsd, QByteArray* body) {
    CURL* curl = Easy(handle_);
    curl_easy_reset(curl);
    if (mlsd) curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "MLSD");
    Request request;
    request.Url = url;
    request.Page = body;
    return Perform(request);
}

// *effective is the address after redirects, against which relative links of the page resolve. It
// is set on failure too, to url when libcurl has none.
TransferResult CurlConnection::HttpPage(const QUrl& url, QByteArray* body, QUrl* effective) {
    CURL* curl = Easy(handle_);
    curl_easy_reset(curl);
    Request request;
    request.Url = url;
    request.Page = body;
    TransferResult result = Perform(request);
    char* last = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &last) == CURLE_OK && last)
        *effective = QUrl::fromEncoded(QByteArray(last));
    else
        *effective = url;
    return result;
}

// resumeFrom has to equal the size of the partial file: new bytes are appended at its end, and the
// offset is not compared with it here.
TransferResult CurlConnection::Download(const QUrl& url, const QString& partialPath,
                                        qint64 resumeFrom, const Validators& validators,
                                        bool headOnly) {
    CURL* curl = Easy(handle_);
    curl_easy_reset(curl);
    curl_slist* headers = nullptr;
    const bool http = url.scheme().startsWith(u"http", Qt::CaseInsensitive);
    if (resumeFrom > 0) curl_easy_setopt(curl, CURLOPT_RESUME_FROM_LARGE, curl_off_t{resumeFrom});
    // Conditions go only with a fresh download; a resumed one asks for the remaining bytes
    // unconditionally.
    if (http && resumeFrom == 0) {
        if (!validators.Etag.isEmpty())
            headers = curl_slist_append(headers, ("If-None-Match: " + validators.Etag).constData());
        qint64 since = -1;
        if (!validators.LastModified.isEmpty())
            since = curl_getdate(validators.LastModified.constData(), nullptr);
        // The later of the two times wins: 1000 from Last-Modified and 2000 from NewerThan give
        // 2000. A date that curl_getdate cannot read gives -1, and with no other time no condition
        // is sent.
        if (validators.NewerThan && *validators.NewerThan > since) since = *validators.NewerThan;
        if (since >= 0) {
            curl_easy_setopt(curl, CURLOPT_TIMECONDITION,
                             static_cast<long>(CURL_TIMECOND_IFMODSINCE));
            curl_easy_setopt(curl, CURLOPT_TIMEVALUE_LARGE, curl_off_t{since});
        }
        if (headers) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    }
    // The listing gave the size, and the size of what arrived is checked against it: no SIZE
    // command, one round trip less per file.
    if (!http) curl_easy_setopt(curl, CURLOPT_IGNORE_CONTENT_LENGTH, 1L);
    if (headOnly) curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    Request request;
    request.Url = url;
    request.PartialPath = partialPath;
    TransferResult result = Perform(request);
    // The same order as for the quote list: detach, then free.
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(headers);
    return result;
}

}  // namespace fetch
