#!/usr/bin/env python3
"""A small stand-in for the maker's web service, on the loopback interface only.

Usage: mock_service.py [--modules FILE] [--port N] [--idle-timeout S] [--lifetime S]
                       [--until-stdin-closes]

Answers GET /tsw/QL4271GetSNMeta?sn=SERIAL from the modules file (a JSON object from serial
number to the module's record): 200 with the record as a JSON object for a known serial
number, 404 for an unknown one, 400 without "sn", 404 for any other path. It listens on
127.0.0.1, on the port the OS picks unless --port names one, and prints the port alone on its
first line of standard output. It stops by itself after --idle-timeout seconds without a
request (default 120) or after --lifetime seconds in all (default 900), and with
--until-stdin-closes also as soon as its standard input ends.
"""

import argparse
import json
import os
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit

HERE = os.path.dirname(os.path.abspath(__file__))


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "ql4271-mock-service"

    def do_GET(self):
        self.server.last_request = time.monotonic()
        parts = urlsplit(self.path)
        if parts.path != "/tsw/QL4271GetSNMeta":
            self.reply(404, {"error": "no such endpoint"})
            return
        serial = parse_qs(parts.query).get("sn")
        if not serial:
            self.reply(400, {"error": "missing sn"})
            return
        record = self.server.modules.get(serial[0])
        if record is None:
            self.reply(404, {"error": "unknown serial number"})
        else:
            self.reply(200, record)

    def reply(self, status, document):
        body = json.dumps(document, separators=(",", ":")).encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", "application/json; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, format, *args):
        sys.stderr.write("mock_service: " + (format % args) + "\n")


def main():
    parser = argparse.ArgumentParser(description="Loopback mock of the QL4271 lookup service")
    parser.add_argument("--modules", default=os.path.join(HERE, "modules.json"))
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--idle-timeout", type=float, default=120.0)
    parser.add_argument("--lifetime", type=float, default=900.0)
    parser.add_argument("--until-stdin-closes", action="store_true")
    arguments = parser.parse_args()
    with open(arguments.modules, encoding="utf-8") as source:
        modules = json.load(source)

    server = ThreadingHTTPServer(("127.0.0.1", arguments.port), Handler)
    server.daemon_threads = True
    server.modules = modules
    server.last_request = time.monotonic()
    started = time.monotonic()

    def watch():
        while True:
            time.sleep(0.5)
            now = time.monotonic()
            if (now - server.last_request > arguments.idle_timeout
                    or now - started > arguments.lifetime):
                os._exit(0)

    def watch_stdin():
        try:
            while sys.stdin.buffer.read(4096):
                pass
        except (OSError, ValueError):
            pass
        os._exit(0)

    threading.Thread(target=watch, daemon=True).start()
    if arguments.until_stdin_closes:
        threading.Thread(target=watch_stdin, daemon=True).start()
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
