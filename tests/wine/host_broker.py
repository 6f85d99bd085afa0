#!/usr/bin/env python3
"""Starts Linux programs (the python test servers) for Windows test programs under Wine.

A Windows program under Wine can start other Windows programs, but a Linux program started
from it gets neither its pipes nor a process handle. The Windows tests therefore ask this
broker, a Linux process on 127.0.0.1, to start such programs for them and to relay their
streams over one TCP connection.

Usage:
  host_broker.py start STATE_FILE   start a broker in the background; STATE_FILE gets "PORT PID"
  host_broker.py stop STATE_FILE    stop the broker named in STATE_FILE (by its PID)

Protocol, one connection per program:
  client -> broker: one line of JSON {"argv": [...], "cwd": "..." or null}, then the bytes
                    for the program's standard input; the client's half-close closes it.
  broker -> client: frames of one type byte, a 4-byte big-endian length and the payload:
                    "S" started, "F" failed to start (payload: message), "O" standard output
                    bytes, "E" standard error bytes, "X" exit status (payload: 4-byte signed
                    big-endian; a program ended by signal N reports 128 + N).
Arguments and the directory given as Windows paths ("C:\\...", also after "name=") are turned
into the Linux paths of the Wine prefix's drives.

The broker stops by itself after IDLE_TIMEOUT seconds without a connection in progress, and
after LIFETIME seconds in all.
"""

import json
import os
import re
import signal
import socket
import struct
import subprocess
import sys
import threading
import time

IDLE_TIMEOUT = 300
LIFETIME = 3600
WINDOWS_PATH = re.compile(r"^([A-Za-z]):[\\/]")


def unix_path(text):
    match = WINDOWS_PATH.match(text)
    if not match:
        return text
    prefix = os.environ.get("WINEPREFIX") or os.path.expanduser("~/.wine")
    drive = os.path.realpath(os.path.join(prefix, "dosdevices", match.group(1).lower() + ":"))
    rest = text[3:].replace("\\", "/")
    return os.path.join(drive, rest) if rest else drive


def translate(word):
    if WINDOWS_PATH.match(word):
        return unix_path(word)
    name, sep, value = word.partition("=")
    if sep and WINDOWS_PATH.match(value):
        return name + sep + unix_path(value)
    return word


class Broker:
    def __init__(self):
        self.lock = threading.Lock()
        self.active = 0
        self.last_activity = time.monotonic()

    def busy(self, delta):
        with self.lock:
            self.active += delta
            self.last_activity = time.monotonic()

    def idle_for(self):
        with self.lock:
            return 0 if self.active else time.monotonic() - self.last_activity


def send_frame(conn, lock, kind, payload):
    with lock:
        conn.sendall(kind + struct.pack(">I", len(payload)) + payload)


def read_request(conn):
    data = b""
    while b"\n" not in data:
        chunk = conn.recv(65536)
        if not chunk:
            raise ConnectionError("no request line")
        data += chunk
        if len(data) > 1 << 20:
            raise ConnectionError("request line too long")
    line, _, rest = data.partition(b"\n")
    return json.loads(line.decode("utf-8")), rest


def serve(conn, broker):
    broker.busy(1)
    lock = threading.Lock()
    try:
        request, pending = read_request(conn)
        argv = [translate(word) for word in request["argv"]]
        cwd = request.get("cwd")
        try:
            child = subprocess.Popen(argv, cwd=unix_path(cwd) if cwd else None,
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE)
        except OSError as error:
            send_frame(conn, lock, b"F", str(error).encode("utf-8", "replace"))
            return
        send_frame(conn, lock, b"S", b"")

        def pump(stream, kind):
            while True:
                chunk = stream.read1(65536)
                if not chunk:
                    return
                try:
                    send_frame(conn, lock, kind, chunk)
                except OSError:
                    pass  # the client went away; keep draining so the child never blocks

        def feed():
            data = pending
            try:
                while True:
                    if data:
                        child.stdin.write(data)
                        child.stdin.flush()
                    data = conn.recv(65536)
                    if not data:
                        break
            except OSError:
                pass
            try:
                child.stdin.close()
            except OSError:
                pass

        pumps = [threading.Thread(target=pump, args=(child.stdout, b"O"), daemon=True),
                 threading.Thread(target=pump, args=(child.stderr, b"E"), daemon=True)]
        feeder = threading.Thread(target=feed, daemon=True)
        for thread in pumps + [feeder]:
            thread.start()
        for thread in pumps:
            thread.join()
        status = child.wait()
        if status < 0:
            status = 128 - status
        send_frame(conn, lock, b"X", struct.pack(">i", status))
    except (OSError, ValueError, KeyError, TypeError, ConnectionError):
        pass
    finally:
        try:
            conn.close()
        finally:
            broker.busy(-1)


def run_broker(state_file):
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(64)
    listener.settimeout(1.0)
    with open(state_file + ".new", "w", encoding="ascii") as out:
        out.write("%d %d\n" % (listener.getsockname()[1], os.getpid()))
    os.replace(state_file + ".new", state_file)
    broker = Broker()
    started = time.monotonic()
    while broker.idle_for() < IDLE_TIMEOUT and time.monotonic() - started < LIFETIME:
        try:
            conn, _ = listener.accept()
        except socket.timeout:
            continue
        conn.settimeout(None)
        threading.Thread(target=serve, args=(conn, broker), daemon=True).start()
    listener.close()
    try:
        os.remove(state_file)
    except FileNotFoundError:
        pass


def start(state_file):
    try:
        os.remove(state_file)
    except FileNotFoundError:
        pass
    daemon = subprocess.Popen([sys.executable, os.path.abspath(__file__), "run", state_file],
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, start_new_session=True)
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        if os.path.exists(state_file):
            return 0
        if daemon.poll() is not None:
            break
        time.sleep(0.05)
    print("host_broker: the broker did not start", file=sys.stderr)
    return 1


def stop(state_file):
    try:
        with open(state_file, encoding="ascii") as state:
            _, pid = state.read().split()
        os.remove(state_file)
    except (OSError, ValueError):
        return 0  # never started, or already stopped by its idle time-out
    # Only the broker itself is stopped, never a later process that took over its PID.
    try:
        with open("/proc/%d/cmdline" % int(pid), "rb") as cmdline:
            if os.path.basename(__file__).encode() not in cmdline.read():
                return 0
        os.kill(int(pid), signal.SIGTERM)
    except (OSError, ValueError):
        pass
    return 0


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("start", "stop", "run"):
        print(__doc__, file=sys.stderr)
        return 2
    command, state_file = sys.argv[1], sys.argv[2]
    if command == "run":
        run_broker(state_file)
        return 0
    return start(state_file) if command == "start" else stop(state_file)


if __name__ == "__main__":
    sys.exit(main())
