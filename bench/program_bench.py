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
    sock = socket.create_connection(("127.0.0.1", port))
    key = base64.b64encode(os.urandom(16)).decode()
    sock.sendall(f"GET /ws HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                 f"Sec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n\r\n".encode())
    sock.settimeout(1)
    marker = b'"wsEventType":"audio-data-event"'
    tail = b""
    while not stop.is_set():
        try:
            data = sock.recv(1 << 16)
        except socket.timeout:
            continue
        if not data:
            break
        # A marker may straddle two reads: count over the end of the previous one too.
        window = tail + data
        counter[0] += window.count(marker)
        tail = window[-(len(marker) - 1):]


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
