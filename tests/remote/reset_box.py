#!/usr/bin/env python3
"""A loopback box for the one-connection-per-key test: each connection, in the order they come,
is met by the next of the given ways (the last one repeats):
  accept   reset as soon as the connection is accepted, before reading anything
  request  read the request head, then reset without answering
  ok       read the request head, answer an empty 200 and close
It prints "listening on 127.0.0.1:PORT", then "connection N WAY" once the way is done, and ends
when its stdin closes."""
import socket
import socketserver
import struct
import sys
import threading

import loopback_server

ways = sys.argv[1].split(",")
lock = threading.Lock()
count = 0


def reset(sock):
    # A zero linger time turns the close into a reset.
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    sock.close()


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        global count
        with lock:
            count += 1
            number = count
        way = ways[min(number, len(ways)) - 1]
        if way != "accept":
            loopback_server.read_head(self.request)
        if way == "ok":
            self.request.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
            self.request.shutdown(socket.SHUT_WR)
        else:
            reset(self.request)
        print(f"connection {number} {way}", flush=True)


if __name__ == "__main__":
    loopback_server.run(socketserver.ThreadingTCPServer(("127.0.0.1", 0), Handler))
