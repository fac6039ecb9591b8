#!/usr/bin/env python3
"""build/quillon against the PulseAudio test daemon (PULSE_SERVER is set by the test
fixture): both default devices are captured at once and their frames reach a WebSocket
client as "mic" and "system"; a second start hands over and exits 0 while the first keeps
serving."""

import base64
import json
import os
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request

PROGRAM = sys.argv[1] if len(sys.argv) > 1 else "build/quillon"


class WebSocket:
    """The few lines of RFC 6455 a listening client needs."""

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


class AudioRelayProgramTest(unittest.TestCase):
    def test_frames_of_both_devices_and_a_second_start(self):
        with tempfile.TemporaryDirectory() as home:
            env = dict(os.environ, HOME=home, QT_QPA_PLATFORM="offscreen")
            for name in ("XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"):
                env.pop(name, None)
            env["XDG_RUNTIME_DIR"] = os.path.join(home, "runtime")
            os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700)
            first = subprocess.Popen([PROGRAM], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            try:
                deadline = time.time() + 20
                while True:
                    try:
                        urllib.request.urlopen("http://127.0.0.1:1357/health", timeout=1)
                        break
                    except OSError:
                        if time.time() > deadline:
                            self.fail("the relay did not answer")
                        time.sleep(0.1)

                client = WebSocket(1357)
                kinds = {"mic": 0, "system": 0}
                begin = time.time()
                while time.time() - begin < 3 and min(kinds.values()) < 10:
                    event = json.loads(client.read_text())
                    if event["wsEventType"] == "audio-data-event":
                        self.assertEqual(len(event["payload"]["data"]), 1024)
                        self.assertIsNone(event["type"])
                        kinds[event["payload"]["audioType"]] += 1
                self.assertGreaterEqual(kinds["mic"], 10, kinds)
                self.assertGreaterEqual(kinds["system"], 10, kinds)

                second = subprocess.run([PROGRAM, "--from-test"], env=env, timeout=10,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                self.assertEqual(second.returncode, 0)
                self.assertIsNone(first.poll(), "the first instance keeps running")
                self.assertEqual(urllib.request.urlopen("http://127.0.0.1:1357/health", timeout=2).status, 200)
                json.loads(client.read_text())  # and keeps relaying
            finally:
                first.send_signal(signal.SIGTERM)
                first.wait(timeout=10)
            self.assertEqual(first.returncode, 0)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
