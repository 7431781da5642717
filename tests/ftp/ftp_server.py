#!/usr/bin/python3
"""A throw-away FTP server for the tests and the benchmark.

Usage: ftp_server.py ROOT USER PASSWORD [--discard-uploads]
Listens on 127.0.0.1 on a free port, prints "PORT <n>" on a line once ready, and serves ROOT to
USER (all permissions) until it is terminated or its standard input ends. With
--discard-uploads every stored file is deleted once its transfer has ended, so that ROOT keeps
what it held (an empty ROOT lists empty after an upload).
"""
import logging
import os
import sys
import threading

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


def exit_when_input_ends():
    # The program that started us holds our standard input open. However it ends (a crash, an
    # abort, a test's timeout), the pipe closes with it, and no server is left behind.
    try:
        while sys.stdin.buffer.read(4096):
            pass
    finally:
        os._exit(0)


def main():
    root, user, password = sys.argv[1:4]
    discard_uploads = "--discard-uploads" in sys.argv[4:]
    threading.Thread(target=exit_when_input_ends, daemon=True).start()
    logging.basicConfig(level=logging.ERROR)
    logging.getLogger("pyftpdlib").setLevel(logging.ERROR)

    authorizer = DummyAuthorizer()
    authorizer.add_user(user, password, root, perm="elradfmwMT")

    class Handler(FTPHandler):
        def on_file_received(self, file):
            # Called before the next command is read.
            if discard_uploads:
                os.remove(file)

    Handler.authorizer = authorizer
    # Active mode only: the client announces its port, the server connects from its own
    # address. The data connection must go back to the control connection's peer (no bounce),
    # and it never binds port 20, so it behaves the same as root and as a normal user.
    Handler.permit_foreign_addresses = False
    Handler.permit_privileged_ports = False
    Handler.use_sendfile = False
    Handler.timeout = 60

    server = FTPServer(("127.0.0.1", 0), Handler)
    server.max_cons = 16
    print("PORT %d" % server.address[1], flush=True)
    server.serve_forever(timeout=0.5, handle_exit=True)


if __name__ == "__main__":
    main()
