#!/usr/bin/env python3
"""The program as a user starts it: build/quillon in a fresh HOME deploys its pages,
generates its certificate, serves the relay on 1357/1358 and ends with status 0."""

import json
import os
import signal
import ssl
import stat
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request

PROGRAM = sys.argv[1] if len(sys.argv) > 1 else "build/quillon"
STORE = "storage-61f76cb0-842b-4318-a644-e245f50a0b5a.json"


def get(url, context=None, timeout=2):
    with urllib.request.urlopen(url, context=context, timeout=timeout) as response:
        return response.status, dict(response.headers), response.read()


class RelayProgramTest(unittest.TestCase):
    def start(self, home):
        env = dict(os.environ, HOME=home, QT_QPA_PLATFORM="offscreen")
        for name in ("XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_DOCUMENTS_DIR"):
            env.pop(name, None)
        process = subprocess.Popen([PROGRAM], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        deadline = time.time() + 20
        while time.time() < deadline:
            try:
                if get("http://127.0.0.1:1357/health")[0] == 200:
                    return process
            except OSError:
                time.sleep(0.1)
        process.kill()
        out, err = process.communicate()
        self.fail("the relay did not answer:\n" + out.decode() + err.decode())

    def stop(self, process):
        process.send_signal(signal.SIGTERM)
        out, err = process.communicate(timeout=10)
        self.assertEqual(process.returncode, 0)
        return out.decode(), err.decode()

    def test_first_start_deploys_serves_and_ends_cleanly(self):
        with tempfile.TemporaryDirectory() as home:
            process = self.start(home)
            try:
                cache = os.path.join(home, ".cache/quillon/assets")
                config = os.path.join(home, ".config/quillon")
                for name in ("static/index.html", "static/check.html", "bin/fix-win.bat", "bin/fix-linux.sh"):
                    self.assertTrue(os.path.isfile(os.path.join(cache, name)), name)
                for name in ("tls-private-key.pem", "tls-certificate-chain.pem"):
                    mode = stat.S_IMODE(os.stat(os.path.join(config, name)).st_mode)
                    self.assertEqual(mode, 0o600, name)
                with open(os.path.join(home, "Documents", STORE)) as f:
                    self.assertEqual(json.load(f), {"version": "1.0.0+1"})

                status, _, index = get("http://127.0.0.1:1357/")
                self.assertEqual(status, 200)
                with open(os.path.join(cache, "static/index.html"), "rb") as f:
                    self.assertEqual(index, f.read())

                # The certificate served for download is the one the TLS port presents, and
                # trusting its CA makes https://localhost:1358 verify.
                _, _, chain = get("http://127.0.0.1:1357/quillon-ca.crt")
                with open(os.path.join(config, "tls-certificate-chain.pem"), "rb") as f:
                    self.assertEqual(chain, f.read())
                ca = chain.decode().split("-----END CERTIFICATE-----")[1] + "-----END CERTIFICATE-----"
                context = ssl.create_default_context(cadata=ca.strip())
                status, headers, body = get("https://localhost:1358/config", context=context)
                self.assertEqual(status, 200)
                self.assertEqual(headers["Access-Control-Allow-Origin"], "*")
                config_json = json.loads(body)
                self.assertTrue(config_json["success"])
                self.assertEqual(config_json["data"]["deviceInfo"]["platform"], "linux")
                status, _, page = get("https://localhost:1358/check", context=context)
                self.assertIn(b"<html", page)
            finally:
                out, _ = self.stop(process)
            self.assertIn("Started http server on port: 1357", out)
            logs = os.listdir(os.path.join(home, "Documents/quillapp-logs"))
            self.assertEqual(len(logs), 1)
            self.assertRegex(logs[0], r"^\d{4}-\d{1,2}-\d{1,2}-release\.log$")

    def test_a_corrupt_store_is_reset_and_the_program_starts(self):
        with tempfile.TemporaryDirectory() as home:
            os.makedirs(os.path.join(home, "Documents"))
            with open(os.path.join(home, "Documents", STORE), "w") as f:
                f.write("{ broken")
            process = self.start(home)
            _, err = self.stop(process)
            self.assertIn("Error parsing local storage content", err)
            with open(os.path.join(home, "Documents", STORE)) as f:
                self.assertEqual(json.load(f), {"version": "1.0.0+1"})


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
