#!/usr/bin/env python3
"""build/quillon against the PulseAudio test daemon (PULSE_SERVER is set by the test
fixture): both default devices are captured at once and their frames reach a WebSocket
client as "mic" and "system"; a second start hands over and exits 0 while the first keeps
serving."""

import json
import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import WebSocket  # noqa: E402

PROGRAM = sys.argv[1] if len(sys.argv) > 1 else "build/quillon"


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
