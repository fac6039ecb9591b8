"""What the end-to-end tests share: a minimal WebSocket client, a private Xvfb display with
an optional tray host, and starting build/quillon in a fresh HOME."""

import base64
import json
import os
import select
import socket
import struct
import subprocess
import tempfile
import time
import urllib.request
import zlib


class WebSocket:
    """The few lines of RFC 6455 a client needs: text frames in both directions."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=5)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall(
            f"GET /ws HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            f"Sec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n\r\n".encode())
        self.buffer = b""
        while b"\r\n\r\n" not in self.buffer:
            self.buffer += self.sock.recv(4096)
        head, self.buffer = self.buffer.split(b"\r\n\r\n", 1)
        if b" 101 " not in head.split(b"\r\n")[0]:
            raise RuntimeError(head.decode())

    def _take(self, n):
        while len(self.buffer) < n:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise EOFError
            self.buffer += chunk
        data, self.buffer = self.buffer[:n], self.buffer[n:]
        return data

    def read_text(self):
        while True:
            first, second = self._take(2)
            length = second & 0x7F
            if length == 126:
                length = struct.unpack(">H", self._take(2))[0]
            elif length == 127:
                length = struct.unpack(">Q", self._take(8))[0]
            payload = self._take(length)
            if first & 0x0F == 1:
                return payload.decode()

    def send_text(self, text):
        data = text.encode()
        mask = os.urandom(4)
        header = bytes([0x81])
        if len(data) < 126:
            header += bytes([0x80 | len(data)])
        elif len(data) < 65536:
            header += bytes([0x80 | 126]) + struct.pack(">H", len(data))
        else:
            header += bytes([0x80 | 127]) + struct.pack(">Q", len(data))
        self.sock.sendall(header + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(data)))

    def events(self, kinds, seconds):
        """Every event of the given kinds that arrives within the time."""
        found = []
        end = time.time() + seconds
        while time.time() < end:
            self.sock.settimeout(max(0.01, end - time.time()))
            try:
                event = json.loads(self.read_text())
            except (socket.timeout, TimeoutError):
                break
            if event["wsEventType"] in kinds:
                found.append(event)
        self.sock.settimeout(5)
        return found


class Display:
    """A private Xvfb display (the first free number), with a tray host when asked."""

    def __init__(self, size="1280x800x24", tray=False):
        read, write = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", size, "-nolisten", "tcp"],
            pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        number = b""
        while not number.endswith(b"\n"):
            if not select.select([read], [], [], 10)[0]:
                raise RuntimeError("Xvfb did not start")
            chunk = os.read(read, 16)
            if not chunk:
                raise RuntimeError("Xvfb ended")
            number += chunk
        os.close(read)
        self.name = ":" + number.decode().strip()
        self.tray = None
        if tray:
            self.tray = subprocess.Popen(
                ["trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "80",
                 "--height", "24", "--SetDockType", "true"],
                env=self.env(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def env(self, base=None):
        env = dict(base or os.environ, DISPLAY=self.name)
        env.pop("WAYLAND_DISPLAY", None)
        return env

    def run(self, *command, input=None):
        return subprocess.run(list(command), env=self.env(), input=input, capture_output=True, timeout=10)

    def close(self):
        for process in (self.tray, self.xvfb):
            if process:
                process.terminate()
                process.wait(timeout=10)


def program_env(home, base=None):
    """A fresh HOME for the program: its documents, cache and settings start empty."""
    env = dict(base or os.environ, HOME=home)
    for name in ("XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_DOCUMENTS_DIR"):
        env.pop(name, None)
    env["XDG_RUNTIME_DIR"] = os.path.join(home, "runtime")
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
    return env


def wait_for_health(process, seconds=20):
    deadline = time.time() + seconds
    while time.time() < deadline:
        if process.poll() is not None:
            raise RuntimeError(f"the program ended with {process.returncode}")
        try:
            if urllib.request.urlopen("http://127.0.0.1:1357/health", timeout=1).status == 200:
                return
        except OSError:
            time.sleep(0.1)
    raise RuntimeError("the relay did not answer")


def xwd_to_png(xwd, path):
    """Writes a 24/32-bit ZPixmap XWD dump as a PNG file (to look at) and returns
    (width, height, rows of RGB bytes)."""
    header_size, _, _, depth, width, height = struct.unpack(">6I", xwd[:24])
    bits_per_pixel, bytes_per_line = struct.unpack(">2I", xwd[44:52])
    ncolors = struct.unpack(">I", xwd[76:80])[0]
    offset = header_size + ncolors * 12
    byte_order = struct.unpack(">I", xwd[28:32])[0]
    step = bits_per_pixel // 8
    if step not in (3, 4) or bytes_per_line < width * step:
        raise ValueError(f"{bits_per_pixel} bits per pixel, {bytes_per_line} bytes per line")
    rows = []
    for y in range(height):
        line = xwd[offset + y * bytes_per_line: offset + y * bytes_per_line + width * step]
        if byte_order == 0:  # LSB first: blue, green, red (and the unused byte)
            rgb = bytes(c for i in range(0, len(line), step) for c in (line[i + 2], line[i + 1], line[i]))
        else:
            rgb = bytes(c for i in range(0, len(line), step) for c in line[i + step - 3:i + step])
        rows.append(rgb)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    raw = b"".join(b"\x00" + row for row in rows)
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">2I5B", width, height, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)
    return width, height, rows
