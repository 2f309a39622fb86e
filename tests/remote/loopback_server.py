"""What the small test servers share: serve on a thread, say where, end when stdin closes."""
import sys
import threading


def read_head(sock):
    """The request's head, up to its blank line; None when the client closes before it."""
    head = b""
    while b"\r\n\r\n" not in head:
        chunk = sock.recv(4096)
        if not chunk:
            return None
        head += chunk
    return head


def run(server):
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print(f"listening on 127.0.0.1:{server.server_address[1]}", flush=True)
    # The test holds the other end of stdin: when it ends, for any reason, so does the server.
    sys.stdin.read()
