#!/usr/bin/python3
"""Throw-away archive servers for the wodfetch tests and benchmark, with faults to order.

Usage: fetch_server.py KIND ROOT [--mode MODE] [--target TEXT] [--user U --password P]
                       [--rate BYTES_PER_S]

KIND: "ftp" (pyftpdlib with MLSD), "ftp-list" (MLSD and MLST taken out: LIST only) or "http"
(http.server's index pages over HTTP/1.1, with byte ranges). Listens on 127.0.0.1 on a free
port, prints "PORT <n>" once ready, and serves ROOT until its standard input ends.

--tls CERT (a PEM file holding the certificate and its key) serves the same over TLS: "ftp" and
"ftp-list" take AUTH TLS on the plain port (explicit), "ftps" speaks TLS from the first byte
(implicit), "http" becomes HTTPS.

MODE, for the files whose name holds TEXT (every file when TEXT is empty):
  normal   serve as they are
  drop     the first transfer of each file breaks off after half of it
  missing  the file is listed but cannot be read (550 / 404)
  stall    a transfer sends nothing after the first bytes
  slow     every transfer sends at most --rate bytes a second
  hostile  the listing adds the names "../x.wod", "a/b.wod", a name with a line feed, one with
           a control character
  many     the listing of the top folder is 20,000 files that are not there: all WOD files
           over FTP, one in 200 over HTTP
"""
import argparse
import email.utils
import http.server
import io
import logging
import os
import socketserver
import sys
import threading
import time
import urllib.parse

ARGS = None
DROPPED = set()
LOCK = threading.Lock()


def exit_when_input_ends():
    try:
        while sys.stdin.buffer.read(4096):
            pass
    finally:
        os._exit(0)


def chosen(name):
    return ARGS.target in os.path.basename(name)


def first_time(name):
    with LOCK:
        if name in DROPPED:
            return False
        DROPPED.add(name)
        return True


HOSTILE_NAMES = ["../x.wod", "a/b.wod", "new\nline.wod", "bell\x07.wod"]


def many_mlsd():
    for i in range(20000):
        yield ("type=file;size=%d;modify=20100101%02d%02d00; orbit-%05d.wod\r\n" % (
            1000 + i, (i // 60) % 24, i % 60, i)).encode()


def many_list():
    for i in range(20000):
        yield ("-rw-r--r--   1 owner    group        %d Jan 01  2010 orbit-%05d.wod\r\n" % (
            1000 + i, i)).encode()


class SlowProducer:
    """Hands out a tenth of --rate bytes every tenth of a second. The server has one thread:
    every transfer waits while one of these sleeps, which a slow server may do."""

    def __init__(self, data):
        self.data = data

    def more(self):
        if not self.data:
            return b""
        time.sleep(0.1)
        step = max(1, ARGS.rate // 10)
        chunk, self.data = self.data[:step], self.data[step:]
        return chunk


def ftp_handler_base(implicit):
    from pyftpdlib.handlers import FTPHandler
    if not ARGS.tls:
        return FTPHandler
    from pyftpdlib.handlers import TLS_DTPHandler, TLS_FTPHandler

    class EarlyHandshakeDtp(TLS_DTPHandler):
        """libcurl secures a data connection as soon as it is made, before it sends the command
        the connection is for. pyftpdlib takes data arriving before the command for a client
        that went away and closes the connection: not while the handshake runs."""

        def readable(self):
            if self._ssl_accepting:
                return True
            return TLS_DTPHandler.readable(self)

    class TlsBase(TLS_FTPHandler):
        certfile = ARGS.tls
        dtp_handler = EarlyHandshakeDtp

        @classmethod
        def get_ssl_context(cls):
            # A client may resume the control connection's TLS session on the data
            # connections, as libcurl does; OpenSSL refuses that without a session context.
            if cls.ssl_context is None:
                TLS_FTPHandler.get_ssl_context.__func__(cls).set_session_id(b"fetch_server")
            return cls.ssl_context

    if not implicit:
        return TlsBase

    class ImplicitTlsBase(TlsBase):
        """TLS from the first byte: the greeting waits until the handshake is done."""

        def handle(self):
            self.secure_connection(self.ssl_context)

        def handle_ssl_established(self):
            TlsBase.handle(self)

        def ftp_AUTH(self, line):
            self.respond("503 The connection is secured already.")

    return ImplicitTlsBase


def run_ftp(no_mlsd, implicit):
    from pyftpdlib.authorizers import DummyAuthorizer
    from pyftpdlib.handlers import ActiveDTP, BufferedIteratorProducer
    from pyftpdlib.servers import FTPServer

    Base = ftp_handler_base(implicit)

    class ConnectedActiveDTP(ActiveDTP):
        """pyftpdlib's connector for PORT/EPRT keeps the number of the descriptor it handed to
        the data channel, and the next PORT/EPRT of its session closes it, which takes that
        number out of the poller. By then another session may hold the same number for its own
        connector, which never hears that it connected: that session waits for the reply to
        PORT until the connector's timeout. Once connected, this one forgets the number."""

        def handle_connect(self):
            ActiveDTP.handle_connect(self)
            self._fileno = None

    authorizer = DummyAuthorizer()
    if ARGS.user:
        authorizer.add_user(ARGS.user, ARGS.password, ARGS.root, perm="elr")
    else:
        authorizer.add_anonymous(ARGS.root, perm="elr")

    class Handler(Base):
        def _extra_lines(self, path, mlsd):
            if os.path.realpath(path) != os.path.realpath(ARGS.root):
                return []
            if ARGS.mode == "hostile":
                if mlsd:
                    return ["type=file;size=3;modify=20100101000000; %s\r\n" % n
                            for n in HOSTILE_NAMES]
                return ["-rw-r--r--   1 owner    group           3 Jan 01  2010 %s\r\n" % n
                        for n in HOSTILE_NAMES]
            return []

        def ftp_MLSD(self, path):
            if ARGS.mode == "many" and os.path.realpath(path) == os.path.realpath(ARGS.root):
                self.push_dtp_data(BufferedIteratorProducer(many_mlsd()), isproducer=True,
                                   cmd="MLSD")
                return path
            extra = self._extra_lines(path, True)
            if not extra:
                return Base.ftp_MLSD(self, path)
            listing = self.run_as_current_user(self.fs.listdir, path)
            perms = self.authorizer.get_perms(self.username)
            lines = list(self.fs.format_mlsx(path, listing, perms, self._current_facts))
            data = b"".join(lines) + "".join(extra).encode("utf8")
            self.push_dtp_data(data, cmd="MLSD")
            return path

        def ftp_LIST(self, path):
            if ARGS.mode == "many" and os.path.realpath(path) == os.path.realpath(ARGS.root):
                self.push_dtp_data(BufferedIteratorProducer(many_list()), isproducer=True,
                                   cmd="LIST")
                return path
            extra = self._extra_lines(path, False)
            if not extra:
                return Base.ftp_LIST(self, path)
            listing = self.run_as_current_user(self.fs.listdir, path)
            lines = list(self.fs.format_list(path, listing))
            data = b"".join(lines) + "".join(extra).encode("utf8")
            self.push_dtp_data(data, cmd="LIST")
            return path

        def ftp_RETR(self, file):
            if ARGS.mode in ("drop", "missing", "stall") and chosen(file):
                if ARGS.mode == "missing":
                    self.respond("550 No such file or directory.")
                    return
                if ARGS.mode == "stall":
                    # The data connection opens and stays silent.
                    self.respond("150 File status okay. About to open data connection.")
                    return
                if self._restart_position == 0 and first_time(file):
                    with open(file, "rb") as f:
                        data = f.read()
                    self.push_dtp_data(data[:len(data) // 2], cmd="RETR")
                    return file
            if ARGS.mode == "slow" and chosen(file):
                with open(file, "rb") as f:
                    f.seek(self._restart_position)
                    data = f.read()
                self._restart_position = 0
                self.push_dtp_data(SlowProducer(data), isproducer=True, cmd="RETR")
                return file
            return Base.ftp_RETR(self, file)

    Handler.authorizer = authorizer
    Handler.active_dtp = ConnectedActiveDTP
    Handler.use_sendfile = False
    Handler.timeout = 60
    Handler.permit_foreign_addresses = False
    if no_mlsd:
        Handler.proto_cmds = {k: v for k, v in Base.proto_cmds.items()
                              if k not in ("MLSD", "MLST")}
    server = FTPServer(("127.0.0.1", 0), Handler)
    server.max_cons = 64
    print("PORT %d" % server.address[1], flush=True)
    server.serve_forever(timeout=0.5, handle_exit=True)


class HttpHandler(http.server.SimpleHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # The headers and the body leave in two writes: without this, every reply of a kept
    # connection waits for the client's delayed acknowledgement.
    disable_nagle_algorithm = True

    def log_message(self, *args):
        pass

    def list_directory(self, path):
        if ARGS.mode == "many" and os.path.realpath(path) == os.path.realpath(ARGS.root):
            # One link in 200 is a WOD file (which is not there): the page is long, the
            # requests after it few.
            names = ["orbit-%05d.%s" % (i, "wod" if i % 200 == 0 else "txt")
                     for i in range(20000)]
            links = "".join('<a href="%s">%s</a>\n' % (n, n) for n in names)
            return self._page(links)
        if ARGS.mode == "hostile" and os.path.realpath(path) == os.path.realpath(ARGS.root):
            names = sorted(os.listdir(path))
            links = "".join('<a href="%s">%s</a>\n' % (urllib.parse.quote(n), n) for n in names)
            links += ('<a href="../x.wod">x</a>\n<a href="a/b.wod">b</a>\n'
                      '<a href="a%2Fb.wod">b</a>\n<a href="new%0Aline.wod">n</a>\n'
                      '<a href="..%2Fx.wod">x</a>\n<a href="../">Parent</a>\n')
            return self._page(links)
        return http.server.SimpleHTTPRequestHandler.list_directory(self, path)

    def _page(self, links):
        body = ("<html><body>\n%s</body></html>\n" % links).encode("utf8")
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        return io.BytesIO(body)

    def send_head(self):
        path = self.translate_path(self.path)
        if os.path.isdir(path) or not os.path.exists(path):
            return http.server.SimpleHTTPRequestHandler.send_head(self)
        name = os.path.basename(path)
        if ARGS.mode == "missing" and chosen(name):
            self.send_error(404, "File not found")
            return None
        start = 0
        ranged = self.headers.get("Range", "")
        if ranged.startswith("bytes=") and ranged.endswith("-"):
            start = int(ranged[6:-1])
            size = os.path.getsize(path)
            if start >= size:
                self.send_error(416, "Range not satisfiable")
                return None
        else:
            head = http.server.SimpleHTTPRequestHandler.send_head(self)
            if head is None or not ARGS.mode in ("drop", "stall", "slow") or not chosen(name):
                return head
            head.close()
            # send_head has written its headers already: send the body by hand.
            self._fault_body(path, 0)
            return None
        with open(path, "rb") as f:
            f.seek(start)
            data = f.read()
        if ARGS.mode == "stall" and chosen(name):
            time.sleep(3600)
            return None
        stat = os.stat(path)
        self.send_response(206)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Range", "bytes %d-%d/%d" % (start, stat.st_size - 1,
                                                              stat.st_size))
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Last-Modified", email.utils.formatdate(stat.st_mtime, usegmt=True))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(data)
        return None

    def _fault_body(self, path, start):
        with open(path, "rb") as f:
            data = f.read()[start:]
        if self.command == "HEAD":
            return
        if ARGS.mode == "drop" and first_time(path):
            self.wfile.write(data[:len(data) // 2])
            self.wfile.flush()
            self.close_connection = True
            self.connection.shutdown(2)
            return
        if ARGS.mode == "stall":
            self.wfile.write(data[:16])
            self.wfile.flush()
            time.sleep(3600)
            return
        if ARGS.mode == "slow":
            step = max(1, ARGS.rate // 10)
            for i in range(0, len(data), step):
                self.wfile.write(data[i:i + step])
                self.wfile.flush()
                time.sleep(0.1)
            return
        self.wfile.write(data)


def run_http():
    class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
        daemon_threads = True
        allow_reuse_address = True

    handler = lambda *a, **k: HttpHandler(*a, directory=ARGS.root, **k)
    server = Server(("127.0.0.1", 0), handler)
    if ARGS.tls:
        import ssl
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(ARGS.tls)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever(poll_interval=0.5)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("kind", choices=["ftp", "ftp-list", "ftps", "http"])
    parser.add_argument("root")
    parser.add_argument("--mode", default="normal",
                        choices=["normal", "drop", "missing", "stall", "slow", "hostile",
                                 "many"])
    parser.add_argument("--target", default="")
    parser.add_argument("--user", default="")
    parser.add_argument("--password", default="")
    parser.add_argument("--rate", type=int, default=20000)
    parser.add_argument("--tls", default="")
    ARGS = parser.parse_args()
    threading.Thread(target=exit_when_input_ends, daemon=True).start()
    logging.basicConfig(level=logging.ERROR)
    logging.getLogger("pyftpdlib").setLevel(logging.ERROR)
    if ARGS.kind == "http":
        run_http()
    else:
        if ARGS.kind == "ftps" and not ARGS.tls:
            parser.error("ftps needs --tls CERT")
        run_ftp(ARGS.kind == "ftp-list", ARGS.kind == "ftps")


if __name__ == "__main__":
    main()
