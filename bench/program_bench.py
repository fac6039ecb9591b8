#!/usr/bin/env python3
"""The running program: time from start to "/health" answering, then CPU and resident memory
over 30 s while it captures both default devices of the PulseAudio daemon (PULSE_SERVER) and
relays them to one WebSocket client."""

import base64
import os
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

PROGRAM = sys.argv[1] if len(sys.argv) > 1 else "build/quillon"
SECONDS = 30


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def resident_mb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return 0.0


def client(port, stop, counter):
    """A minimal WebSocket client that counts audio events and answers the server's pings (a
    client that never answers is closed by the server as vanished)."""
    sock = socket.create_connection(("127.0.0.1", port))
    key = base64.b64encode(os.urandom(16)).decode()
    sock.sendall(f"GET /ws HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                 f"Sec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n\r\n".encode())
    sock.settimeout(1)
    marker = b'"wsEventType":"audio-data-event"'
    buffer = b""

    def fill(size):
        nonlocal buffer
        while len(buffer) < size:
            try:
                data = sock.recv(1 << 16)
            except socket.timeout:
                if stop.is_set():
                    return False
                continue
            if not data:
                return False
            buffer += data
        return True

    if not fill(4):
        return
    while b"\r\n\r\n" not in buffer:
        if not fill(len(buffer) + 1):
            return
    buffer = buffer.split(b"\r\n\r\n", 1)[1]
    while not stop.is_set():
        if not fill(2):
            break
        opcode, length, header = buffer[0] & 0x0F, buffer[1] & 0x7F, 2
        if length == 126:
            if not fill(4):
                break
            length, header = int.from_bytes(buffer[2:4], "big"), 4
        elif length == 127:
            if not fill(10):
                break
            length, header = int.from_bytes(buffer[2:10], "big"), 10
        if not fill(header + length):
            break
        payload, buffer = buffer[header:header + length], buffer[header + length:]
        if opcode == 0x9:  # ping: a masked pong with the same payload
            mask = os.urandom(4)
            masked = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
            sock.sendall(bytes([0x8A, 0x80 | len(payload)]) + mask + masked)
        elif opcode == 0x1 and marker in payload:
            counter[0] += 1
    sock.close()


def main():
    with tempfile.TemporaryDirectory() as home:
        env = dict(os.environ, HOME=home, QT_QPA_PLATFORM="offscreen", XDG_RUNTIME_DIR=os.path.join(home, "run"))
        os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700)
        for name in ("XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"):
            env.pop(name, None)
        start = time.monotonic()
        program = subprocess.Popen([PROGRAM], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        while True:
            try:
                urllib.request.urlopen("http://127.0.0.1:1357/health", timeout=1)
                break
            except OSError:
                time.sleep(0.01)
        ready = time.monotonic() - start
        stop = threading.Event()
        frames = [0]
        reader = threading.Thread(target=client, args=(1357, stop, frames))
        reader.start()
        time.sleep(3)  # first-start work (certificate, assets) done, capture running
        cpu0, t0, frames0 = cpu_seconds(program.pid), time.monotonic(), frames[0]
        peak = 0.0
        while time.monotonic() - t0 < SECONDS:
            time.sleep(1)
            peak = max(peak, resident_mb(program.pid))
        cpu = (cpu_seconds(program.pid) - cpu0) / (time.monotonic() - t0)
        received = frames[0] - frames0
        stop.set()
        reader.join()
        program.terminate()
        program.wait()
        print(f"program: start to /health {ready * 1000:.0f} ms (first start, certificate generated)")
        print(f"program: {SECONDS} s capturing both devices, one client received {received} frames "
              f"({received / SECONDS:.1f}/s): CPU {cpu * 100:.2f} % of one core, resident memory peak {peak:.1f} MB")


if __name__ == "__main__":
    main()
