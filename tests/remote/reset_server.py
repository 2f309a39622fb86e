#!/usr/bin/env python3
"""A loopback HTTP server for the fault tests: it answers the first request with its head and a
part of its body, then resets the connection; every later request gets an empty 200. It prints
"listening on 127.0.0.1:PORT" and ends when its stdin closes."""
import socket
import socketserver
import struct

import loopback_server


class Handler(socketserver.BaseRequestHandler):
    answered = 0

    def handle(self):
        if loopback_server.read_head(self.request) is None:
            return
        Handler.answered += 1
        if Handler.answered == 1:
            self.request.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + b"x" * 1000)
            # A zero linger time turns the close into a reset; closed here, before the server's
            # own shutdown could send an orderly end first.
            self.request.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self.request.close()
        else:
            self.request.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")


if __name__ == "__main__":
    loopback_server.run(socketserver.ThreadingTCPServer(("127.0.0.1", 0), Handler))
