// The relay server for the browser tests: the web_test_host program started on the relay's
// ports, with the real pages and a fresh certificate, scripted line by line.
import { spawn } from 'node:child_process';
import { createHash, X509Certificate } from 'node:crypto';
import { mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

export class RelayHost {
  constructor({ hostProgram, staticDir, workDir }) {
    this.certificateDir = mkdtempSync(join(workDir ?? tmpdir(), 'certificate-'));
    this.child = spawn(hostProgram, [staticDir, this.certificateDir], {
      stdio: ['pipe', 'pipe', 'inherit'],
    });
    this.lines = [];
    this.waiters = [];
    this.exited = new Promise((resolve) => this.child.on('exit', resolve));
    createInterface({ input: this.child.stdout }).on('line', (line) => {
      if (!line.startsWith('host: ')) return; // the server's own log
      this.lines.push(line.slice('host: '.length));
      this.wake();
    });
    this.child.on('exit', () => this.wake());
  }

  wake() {
    for (const waiter of this.waiters.splice(0)) waiter();
  }

  // The first reported line, from `from` on, that `test` accepts.
  async waitForLine(test, { from = 0, timeoutMs = 15000 } = {}) {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      const found = this.lines.slice(from).find(test);
      if (found !== undefined) return found;
      if (this.child.exitCode !== null) throw new Error('web_test_host ended: ' + this.lines.join(' | '));
      const left = deadline - Date.now();
      if (left <= 0) throw new Error('timed out; the host said: ' + this.lines.join(' | '));
      await new Promise((resolve) => {
        const timer = setTimeout(resolve, left);
        this.waiters.push(() => {
          clearTimeout(timer);
          resolve();
        });
      });
    }
  }

  send(line) {
    this.child.stdin.write(line + '\n');
  }

  async start() {
    const from = this.lines.length;
    this.send('start');
    return this.started(from);
  }

  async started(from = 0) {
    const line = await this.waitForLine((l) => l.startsWith('started ') || l.startsWith('failed '), { from });
    if (line.startsWith('failed ')) throw new Error('the server did not start: ' + line);
    return Number(line.slice('started '.length));
  }

  async stop() {
    const from = this.lines.length;
    this.send('stop');
    await this.waitForLine((l) => l === 'stopped', { from });
  }

  // The base64 SHA-256 of the server certificate's public key, the form Chromium's
  // --ignore-certificate-errors-spki-list takes.
  async spkiHash() {
    const line = await this.waitForLine((l) => l.startsWith('certificate '));
    const pem = readFileSync(line.slice('certificate '.length), 'utf8');
    const leaf = pem.match(/-----BEGIN CERTIFICATE-----[\s\S]+?-----END CERTIFICATE-----/)[0];
    const spki = new X509Certificate(leaf).publicKey.export({ type: 'spki', format: 'der' });
    return createHash('sha256').update(spki).digest('base64');
  }

  async close() {
    this.child.stdin.end();
    const timer = setTimeout(() => this.child.kill('SIGKILL'), 5000);
    await this.exited;
    clearTimeout(timer);
  }
}
