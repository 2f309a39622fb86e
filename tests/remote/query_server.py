#!/usr/bin/env python3
"""A loopback HTTP server for the injection test: it reads each request's query with
urllib.parse, as any web server would, writes the pairs it found as one JSON line to the record
file, and answers an empty 200. It prints "listening on 127.0.0.1:PORT" and ends when its stdin
closes."""
import argparse
import http.server
import json
import threading
import urllib.parse

import loopback_server


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--record", required=True)
    args = parser.parse_args()
    record = open(args.record, "w", encoding="ascii")
    lock = threading.Lock()

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def do_GET(self):
            url = urllib.parse.urlsplit(self.path)
            entry = {"path": url.path}
            try:
                entry["pairs"] = urllib.parse.parse_qsl(url.query, keep_blank_values=True, errors="strict")
            except UnicodeDecodeError as error:
                entry["error"] = str(error)
            with lock:
                record.write(json.dumps(entry) + "\n")
                record.flush()
            self.send_response(200)
            self.send_header("Content-Length", "0")
            self.end_headers()

        def log_message(self, *args):
            pass

    loopback_server.run(http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler))


if __name__ == "__main__":
    main()
