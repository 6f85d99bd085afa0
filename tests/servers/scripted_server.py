#!/usr/bin/env python3
"""A loopback HTTP(S) server that answers each request with the next step of a script.

Usage:
  scripted_server.py --script FILE [--tls CERT KEY] [--log FILE] [--idle-timeout S]
  scripted_server.py --make-certs DIR

It listens on 127.0.0.1 on a port the OS picks and prints that port alone on its first line of
standard output. It stops by itself when its standard input closes, when no connection or
request has come for --idle-timeout seconds, or after --lifetime seconds in all.

The script is a JSON list; request N gets step N, and the last step answers every request
after the script runs out. A step is an object with any of:
  status       reply code (default 200)
  headers      list of [name, value], sent in order
  body         text, sent as UTF-8 (or body_hex: the bytes in hex)
  charset      encode `body` in this Python codec instead of UTF-8
  gzip         true: gzip the body and send "Content-Encoding: gzip" (a text: that name)
  deflate      true: zlib-compress the body and send "Content-Encoding: deflate"
  gzip_bomb    N: the body is N MiB of zeros, gzipped
  no_length    true: no Content-Length; the body ends when the connection closes
  reset        true: read the request, then reset the connection before any reply
  stall        seconds to wait before the reply (or before closing, with reset)
  cut          send only this many bytes of the body, then close
  stall_body   seconds to wait after `cut` bytes instead of closing

With --log, every accepted connection, failed TLS handshake and request is appended to FILE
as tab-separated lines: "connection", "tls_failed<TAB>reason", "request<TAB>request line",
then "header<TAB>name<TAB>value" for each of its headers in order.

--make-certs DIR writes, with the openssl tool: ca.pem/ca.key (a test CA), server.pem/.key
(from the CA, for 127.0.0.1 and localhost), other.pem/.key (from the CA, for another name)
and self.pem/.key (self-signed, for 127.0.0.1 and localhost).
"""

import argparse
import gzip
import json
import os
import socket
import ssl
import struct
import subprocess
import sys
import threading
import time
import zlib

MAX_REQUESTS = 1000  # per server life; a runaway client cannot keep it busy forever


class Server:
    def __init__(self, script, log_path, context, idle_timeout):
        self.script = script
        self.log_path = log_path
        self.context = context
        self.idle_timeout = idle_timeout
        self.lock = threading.Lock()
        self.count = 0
        self.last_activity = time.monotonic()

    def touch(self):
        with self.lock:
            self.last_activity = time.monotonic()

    def log(self, *lines):
        if not self.log_path:
            return
        text = "".join("\t".join(str(word).replace("\t", " ") for word in line) + "\n"
                       for line in lines)
        with self.lock:
            with open(self.log_path, "a", encoding="utf-8") as out:
                out.write(text)

    def next_step(self):
        with self.lock:
            index = min(self.count, len(self.script) - 1)
            self.count += 1
            return self.count, self.script[index]


def read_request(stream):
    """The request line and headers, or None at end of input."""
    line = stream.readline(65536)
    if not line:
        return None
    request_line = line.decode("latin-1").rstrip("\r\n")
    headers = []
    while True:
        line = stream.readline(65536)
        if not line or line in (b"\r\n", b"\n"):
            break
        text = line.decode("latin-1").rstrip("\r\n")
        name, _, value = text.partition(":")
        headers.append([name, value.strip()])
    return request_line, headers


def body_of(step):
    if "gzip_bomb" in step:
        out = zlib.compressobj(9, zlib.DEFLATED, 31)
        chunk = bytes(1 << 20)
        data = b"".join(out.compress(chunk) for _ in range(int(step["gzip_bomb"])))
        return data + out.flush(), [["Content-Encoding", "gzip"]]
    if "body_hex" in step:
        body = bytes.fromhex(step["body_hex"])
    else:
        body = step.get("body", "").encode(step.get("charset", "utf-8"))
    extra = []
    if step.get("gzip"):
        body = gzip.compress(body)
        name = step["gzip"] if isinstance(step["gzip"], str) else "gzip"
        extra.append(["Content-Encoding", name])
    if step.get("deflate"):
        body = zlib.compress(body)
        extra.append(["Content-Encoding", "deflate"])
    return body, extra


def reset(connection):
    # A zero linger time makes close() send a reset instead of an orderly end.
    connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    connection.close()


def answer(server, connection, stream, step):
    """Sends one reply; False when the connection must end."""
    if step.get("stall"):
        time.sleep(float(step["stall"]))
    if step.get("reset"):
        reset(connection)
        return False
    body, extra = body_of(step)
    status = int(step.get("status", 200))
    head = [f"HTTP/1.1 {status} Scripted"]
    headers = list(step.get("headers", [])) + extra
    if not step.get("no_length"):
        headers.append(["Content-Length", str(len(body))])
    else:
        headers.append(["Connection", "close"])
    head += [f"{name}: {value}" for name, value in headers]
    connection.sendall(("\r\n".join(head) + "\r\n\r\n").encode("latin-1"))
    if "cut" in step:
        connection.sendall(body[: int(step["cut"])])
        if step.get("stall_body"):
            time.sleep(float(step["stall_body"]))
        return False
    connection.sendall(body)
    return not step.get("no_length")


def serve_connection(server, connection):
    server.log(["connection"])
    try:
        if server.context is not None:
            try:
                connection = server.context.wrap_socket(connection, server_side=True)
            except (ssl.SSLError, OSError) as error:
                server.log(["tls_failed", str(error)])
                return
        connection.settimeout(server.idle_timeout)
        stream = connection.makefile("rb")
        while True:
            request = read_request(stream)
            if request is None:
                return
            server.touch()
            number, step = server.next_step()
            if number > MAX_REQUESTS:
                return
            server.log(["request", request[0]], *(["header", name, value]
                                                  for name, value in request[1]))
            if not answer(server, connection, stream, step):
                return
            server.touch()
    except (OSError, ValueError):
        pass
    finally:
        try:
            connection.close()
        except OSError:
            pass


def watch_stdin():
    try:
        while sys.stdin.buffer.read(4096):
            pass
    except (OSError, ValueError):
        pass
    os._exit(0)


def run(arguments):
    with open(arguments.script, encoding="utf-8") as source:
        script = json.load(source)
    if not isinstance(script, list) or not script:
        sys.exit("scripted_server: the script must be a non-empty JSON list")
    context = None
    if arguments.tls:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(arguments.tls[0], arguments.tls[1])
    server = Server(script, arguments.log, context, arguments.idle_timeout)

    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    listener.settimeout(0.2)
    print(listener.getsockname()[1], flush=True)

    threading.Thread(target=watch_stdin, daemon=True).start()
    started = time.monotonic()
    while True:
        now = time.monotonic()
        with server.lock:
            idle = now - server.last_activity
        if idle > arguments.idle_timeout or now - started > arguments.lifetime:
            os._exit(0)
        try:
            connection, _ = listener.accept()
        except socket.timeout:
            continue
        server.touch()
        threading.Thread(target=serve_connection, args=(server, connection), daemon=True).start()


def openssl(*words):
    subprocess.run(["openssl", *words], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)


def make_certs(directory):
    os.makedirs(directory, exist_ok=True)
    path = lambda name: os.path.join(directory, name)
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
            "-subj", "/CN=getsn4271 test CA", "-keyout", path("ca.key"), "-out", path("ca.pem"),
            "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    names = {"server": "DNS:localhost,IP:127.0.0.1", "other": "DNS:other.invalid"}
    for name, alt in names.items():
        openssl("req", "-newkey", "rsa:2048", "-nodes", "-subj", f"/CN={name}",
                "-keyout", path(name + ".key"), "-out", path(name + ".csr"))
        with open(path(name + ".ext"), "w", encoding="ascii") as ext:
            ext.write(f"subjectAltName={alt}\nbasicConstraints=CA:FALSE\n"
                      "extendedKeyUsage=serverAuth\n")
        openssl("x509", "-req", "-in", path(name + ".csr"), "-CA", path("ca.pem"),
                "-CAkey", path("ca.key"), "-CAcreateserial", "-days", "2",
                "-extfile", path(name + ".ext"), "-out", path(name + ".pem"))
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=self",
            "-keyout", path("self.key"), "-out", path("self.pem"),
            "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1")


def main():
    parser = argparse.ArgumentParser(description="Scripted loopback HTTP(S) test server")
    parser.add_argument("--script")
    parser.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"))
    parser.add_argument("--log")
    parser.add_argument("--idle-timeout", type=float, default=20.0)
    parser.add_argument("--lifetime", type=float, default=300.0)
    parser.add_argument("--make-certs", metavar="DIR")
    arguments = parser.parse_args()
    if arguments.make_certs:
        make_certs(arguments.make_certs)
        return
    if not arguments.script:
        parser.error("--script is required")
    run(arguments)


if __name__ == "__main__":
    main()
