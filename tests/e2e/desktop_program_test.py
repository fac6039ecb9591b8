#!/usr/bin/env python3
"""build/quillon on a private Xvfb display with a tray host, against the PulseAudio test
daemon: the window and its tray icon, clipboard texts, the four key hotkeys and the
screenshot hotkey, the clients' copy-text and screenshot commands, and a screenshot taken
with no relay server.

Screenshots of the display are written to $QUILLON_SCREENSHOTS (default: a folder beside
the program) to be looked at."""

import base64
import json
import os
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import Display, WebSocket, program_env, wait_for_health, xwd_to_png  # noqa: E402

PROGRAM = sys.argv[1] if len(sys.argv) > 1 else "build/quillon"
SCREENSHOTS = os.environ.get("QUILLON_SCREENSHOTS",
                             os.path.join(os.path.dirname(os.path.abspath(PROGRAM)), "e2e-screenshots"))
JPEG_URL = "data:image/jpeg;base64,"
JFIF_BASE64 = "/9j/4AAQSkZJRgABAQAAAQABAAD/"


class Program:
    """The program in a fresh HOME on the display; its output goes to a file."""

    def __init__(self, display):
        self.home = tempfile.mkdtemp()
        self.env = display.env(program_env(self.home))
        # The single-instance socket lives in the temporary folder: a private one.
        self.env["TMPDIR"] = self.home
        self.out_path = os.path.join(self.home, "out.txt")
        self.out = open(self.out_path, "wb")
        self.process = subprocess.Popen([PROGRAM], env=self.env, stdout=self.out, stderr=subprocess.STDOUT)

    def output(self):
        with open(self.out_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def wait_for_output(self, text, seconds=10):
        deadline = time.time() + seconds
        while time.time() < deadline:
            if text in self.output():
                return True
            time.sleep(0.05)
        return False

    @property
    def log_folder(self):
        return os.path.join(self.home, "Documents", "quillapp-logs")

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        self.process.wait(timeout=10)
        self.out.close()
        return self.process.returncode


def jpeg_of(event):
    url = event["payload"]["base64"]
    assert url.startswith(JPEG_URL + JFIF_BASE64), url[:60]
    return base64.b64decode(url[len(JPEG_URL):], validate=True)


class DesktopProgramTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.display = Display(size="1280x800x24", tray=True)
        time.sleep(0.5)  # the tray host takes the tray selection
        cls.program = Program(cls.display)
        wait_for_health(cls.program.process)
        assert cls.program.wait_for_output("hot key registered"), cls.program.output()
        # Audio frames reach a client once the relay controller holds the started server;
        # events before that moment have no server to go to.
        WebSocket(1357).events({"audio-data-event"}, 0.5)

    @classmethod
    def tearDownClass(cls):
        code = cls.program.stop()
        cls.display.close()
        assert code == 0, code

    def setUp(self):
        self.client = WebSocket(1357)

    def key(self, combination):
        result = self.display.run("xdotool", "key", combination)
        self.assertEqual(result.returncode, 0, result.stderr)

    def copy(self, data, target=None):
        command = ["xclip", "-selection", "clipboard", "-i"] + (["-t", target] if target else [])
        subprocess.run(command, input=data, env=self.display.env(), timeout=10, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def test_window_and_tray(self):
        result = self.display.run("xdotool", "search", "--onlyvisible", "--name", "^Quillon$")
        self.assertEqual(result.returncode, 0, "the window is mapped and titled Quillon")
        window = result.stdout.split()[0].decode()
        geometry = self.display.run("xdotool", "getwindowgeometry", window).stdout.decode()
        self.assertIn("Geometry: 500x390", geometry)
        self.assertNotIn("No system tray", self.program.output())

        time.sleep(1.0)  # the meters and the service state settle
        os.makedirs(SCREENSHOTS, exist_ok=True)
        dump = self.display.run("xwd", "-root", "-silent").stdout
        width, height, rows = xwd_to_png(dump, os.path.join(SCREENSHOTS, "desktop.png"))
        self.assertEqual((width, height), (1280, 800))
        colours = {rows[y][x * 3:x * 3 + 3] for y in range(0, height, 4) for x in range(0, width, 4)}
        self.assertGreater(len(colours), 20, "the window and the tray icon are drawn")

    def test_clipboard_texts_reach_the_client_unchanged_once_each(self):
        texts = ['say "hi"', "back\\slash", "two\nlines", "tab\tseparated", "中文剪贴板", "abc", "abc"]
        received = []
        for text in texts:
            self.copy(text.encode())
            received += self.client.events({"clipboard-text-event"}, 0.6)
        self.assertEqual([e["payload"]["text"] for e in received], texts, self.program.output()[-3000:])
        self.assertEqual(len({e["id"] for e in received}), len(texts))
        self.assertIn("sending clipboard data: 5 chars", self.program.output())
        self.assertNotIn("中文剪贴板", self.program.output(), "the text itself is not logged")

        self.copy(b"")
        png = base64.b64decode(
            "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==")
        self.copy(png, target="image/png")
        self.assertEqual(self.client.events({"clipboard-text-event"}, 1.0), [])

    def test_copy_text_command_reaches_every_client(self):
        other = WebSocket(1357)
        self.copy("命令 text".encode())
        self.client.events({"clipboard-text-event"}, 0.5)
        other.events({"clipboard-text-event"}, 0.1)
        self.client.send_text(json.dumps({"id": f"copy-{time.time()}", "payload": "", "type": "client-copy-text-command",
                                          "wsEventType": "client-copy-text-command"}))
        for client in (self.client, other):
            events = client.events({"clipboard-text-event"}, 1.0)
            self.assertEqual([e["payload"]["text"] for e in events], ["命令 text"])

    def test_key_hotkeys(self):
        for combination in ("ctrl+shift+Return", "ctrl+shift+BackSpace", "ctrl+shift+Up", "ctrl+Return",
                            "shift+Return", "ctrl+shift+Down", "ctrl+shift+Down", "ctrl+shift+Down"):
            self.key(combination)
        events = self.client.events({"keydown-event"}, 1.0)
        self.assertEqual([e["payload"]["keyEventType"] for e in events],
                         ["primary", "secondary", "up", "down", "down", "down"])
        self.assertEqual(len({e["id"] for e in events}), 6)
        self.assertRegex(self.program.output(), r"primary capture key: HotKey\(identifier: [0-9a-f-]{36}, key: Enter")

    def test_screenshots_by_hotkey_and_by_command(self):
        self.key("ctrl+shift+space")
        self.client.send_text(json.dumps({"id": f"shot-{time.time()}", "payload": "", "type": "client-screenshot-command",
                                          "wsEventType": "client-screenshot-command"}))
        events = self.client.events({"clipboard-image-event"}, 2.0)
        self.assertEqual(len(events), 2)
        time.sleep(0.2)  # the file is written after the event
        with open(os.path.join(self.program.log_folder, "last-screen.jpg"), "rb") as f:
            self.assertEqual(jpeg_of(events[-1]), f.read())
        self.assertIn("captured screen, size: 1280x800", self.program.output())

    def test_zz_missing_log_folder_fails_after_the_event(self):
        away = self.program.log_folder + ".away"
        os.rename(self.program.log_folder, away)
        try:
            self.key("ctrl+shift+space")
            self.assertEqual(len(self.client.events({"clipboard-image-event"}, 1.5)), 1)
            self.assertTrue(self.program.wait_for_output("Failed to capture screen: "))
        finally:
            os.rename(away, self.program.log_folder)


class NoServerTest(unittest.TestCase):
    def test_screenshot_is_stored_without_a_server(self):
        # Every port the relay would try is taken, so its start fails and it has no server.
        blockers = []
        for port in range(1357, 1377):
            s = socket.socket()
            s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            s.bind(("0.0.0.0", port))
            s.listen()
            blockers.append(s)
        display = Display(size="1024x768x24")
        program = Program(display)
        try:
            self.assertTrue(program.wait_for_output("Failed to start server"), program.output())
            self.assertTrue(program.wait_for_output("hot key registered"), program.output())
            display.run("xdotool", "key", "ctrl+shift+Up")
            display.run("xdotool", "key", "ctrl+shift+space")
            path = os.path.join(program.log_folder, "last-screen.jpg")
            deadline = time.time() + 5
            while not os.path.exists(path) and time.time() < deadline:
                time.sleep(0.05)
            with open(path, "rb") as f:
                self.assertEqual(f.read(4), b"\xff\xd8\xff\xe0")
            self.assertTrue(program.wait_for_output("up key: HotKey("))
            self.assertIn("captured screen, size: 1024x768", program.output())
        finally:
            self.assertEqual(program.stop(), 0)
            display.close()
            for s in blockers:
                s.close()


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
