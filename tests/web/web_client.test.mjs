// The relay's web pages in Debian's Chromium against the real server: index.html as a
// phone sees it over http://, check.html over https:// with the generated certificate.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { RelayHost } from './relay_host.mjs';

const CHROMIUM = process.env.QUILLON_CHROMIUM ?? '/usr/bin/chromium';
const HOST_PROGRAM = process.env.QUILLON_WEB_HOST;
const STATIC_DIR = process.env.QUILLON_STATIC_DIR;
const SCREENSHOTS = process.env.QUILLON_WEB_SCREENSHOTS;
const WORK_DIR = process.env.QUILLON_WEB_WORK;

// Without a browser the tests cannot run: under CI that is a failure, elsewhere a skip.
async function loadPlaywright() {
  const missing = [];
  if (!existsSync(CHROMIUM)) missing.push(CHROMIUM + ' (apt package chromium)');
  let playwright = null;
  try {
    playwright = await import('playwright-core');
  } catch {
    missing.push('playwright-core (npm ci in tests/web)');
  }
  if (!HOST_PROGRAM || !STATIC_DIR) missing.push('QUILLON_WEB_HOST and QUILLON_STATIC_DIR (run through ctest)');
  if (missing.length === 0) return { playwright };
  const reason = 'missing ' + missing.join(', ') + '; scripts/install-deps.sh installs them';
  if (process.env.CI === 'true') throw new Error(reason);
  return { skip: reason };
}
const { playwright, skip } = await loadPlaywright();

const PLAIN = 'http://localhost:1357';
const SECURE = 'https://localhost:1358';
const PHONE = { width: 390, height: 844 };
const DESKTOP = { width: 1280, height: 860 };
const MESSAGE_ID = /^[A-Za-z0-9_-]{21}$/;

describe('web client', { skip }, () => {
  let host;
  let browser;

  before(async () => {
    if (WORK_DIR) mkdirSync(WORK_DIR, { recursive: true });
    if (SCREENSHOTS) mkdirSync(SCREENSHOTS, { recursive: true });
    host = new RelayHost({ hostProgram: HOST_PROGRAM, staticDir: STATIC_DIR, workDir: WORK_DIR });
    await host.started();
    browser = await playwright.chromium.launch({
      executablePath: CHROMIUM,
      headless: true,
      args: [
        '--no-sandbox', '--headless', '--disable-gpu', '--disable-background-networking',
        '--disable-component-update', '--disable-sync', '--no-first-run',
        // The test's own certificate, trusted by its public key for this browser only.
        '--ignore-certificate-errors-spki-list=' + (await host.spkiHash()),
      ],
    });
  });

  after(async () => {
    await browser?.close();
    await host?.close();
  });

  // index.html, connected; `prepare` runs on the page before it loads.
  async function openIndex(viewport = PHONE, prepare = async () => {}) {
    const page = await browser.newPage({ viewport });
    const problems = [];
    page.on('pageerror', (e) => problems.push(e.message));
    await prepare(page);
    await page.goto(PLAIN + '/');
    await page.waitForFunction(() => window.quillon?.connected());
    return { page, problems };
  }

  async function screenshot(page, name) {
    if (SCREENSHOTS) await page.screenshot({ path: join(SCREENSHOTS, name + '.png'), fullPage: true });
  }

  test('connects to /ws of its origin and says so', async () => {
    const { page, problems } = await openIndex();
    assert.equal(await page.textContent('#status'), '已连接');
    assert.match(await page.getAttribute('#status', 'class'), /\bconnected\b/);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('audio frames move the level of their own stream and draw its waveform', async () => {
    const { page } = await openIndex();
    for (let i = 0; i < 5; i++) host.send('audio mic 0.5');
    host.send('audio system 0.05');
    await page.waitForFunction(() => window.quillon.frames('mic') === 5 && window.quillon.frames('system') === 1);

    // A sine of amplitude A has an RMS of A/sqrt(2): 0.5 is -9.03 dB, 0.05 is -29.03 dB.
    const level = async (kind) => Number(await page.getAttribute(`#${kind}-level`, 'data-level'));
    assert.ok(Math.abs((await level('mic')) - 90.97) < 0.05, String(await level('mic')));
    assert.ok(Math.abs((await level('system')) - 70.97) < 0.05, String(await level('system')));
    assert.equal(await page.textContent('#mic-db'), '-9 dB');
    assert.equal(await page.textContent('#system-db'), '-29 dB');

    // Five frames of 8 columns each at the right edge of the canvas; the left stays empty.
    await page.waitForFunction(() => {
      // Drawn at the next animation frame: wait for the newest column at the right edge.
      const canvas = document.getElementById('mic-wave');
      const pixel = canvas.getContext('2d').getImageData(canvas.width - 1, canvas.height / 2 - 5, 1, 1).data;
      return pixel[3] === 255;
    });
    const painted = await page.evaluate(() => {
      const canvas = document.getElementById('mic-wave');
      const pixels = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
      const columnHas = (x, red, green, blue) => {
        for (let y = 0; y < canvas.height; y++) {
          const i = (y * canvas.width + x) * 4;
          if (pixels[i] === red && pixels[i + 1] === green && pixels[i + 2] === blue && pixels[i + 3] === 255) return true;
        }
        return false;
      };
      const blue = (x) => columnHas(x, 0x21, 0x96, 0xf3);
      let tall = 0;
      for (let y = 0; y < canvas.height; y++) {
        const i = (y * canvas.width + canvas.width - 1) * 4;
        if (pixels[i + 3] === 255 && pixels[i + 2] === 0xf3) tall++;
      }
      return { right: blue(canvas.width - 1), firstOfFrames: blue(canvas.width - 40), beforeFrames: blue(canvas.width - 41), left: blue(0), tall };
    });
    assert.deepEqual(
      { right: painted.right, firstOfFrames: painted.firstOfFrames, beforeFrames: painted.beforeFrames, left: painted.left },
      { right: true, firstOfFrames: true, beforeFrames: false, left: false });
    // Amplitude 0.5 spans half the canvas height (80 px): about 40 px.
    assert.ok(painted.tall >= 38 && painted.tall <= 42, String(painted.tall));

    // Silence reads -100 dB and an empty meter.
    host.send('audio mic 0');
    await page.waitForFunction(() => window.quillon.frames('mic') === 6);
    assert.equal(await level('mic'), 0);
    assert.equal(await page.textContent('#mic-db'), '-100 dB');
    await page.close();
  });

  test('clipboard texts show literally, newest first, and can be copied', async () => {
    const { page } = await openIndex();
    const hostile = '<img src=x onerror="window.pwned=1"><b>粗体</b> & "引号"';
    host.send('text ' + JSON.stringify('第一条\n\t第二行'));
    host.send('text ' + JSON.stringify(hostile));
    await page.waitForFunction(() => document.querySelectorAll('#clips .clip-text').length === 2);
    const texts = await page.$$eval('#clips .clip-text', (items) => items.map((e) => e.textContent));
    assert.deepEqual(texts, [hostile, '第一条\n\t第二行']);
    assert.equal(await page.$$eval('#clips b, #clips img', (e) => e.length), 0);
    assert.equal(await page.evaluate(() => window.pwned), undefined);

    await page.click('#clips li:first-child button');
    await page.waitForFunction(() => document.querySelector('#clips li:first-child button').textContent !== '复制');
    assert.equal(await page.textContent('#clips li:first-child button'), '已复制');
    await page.close();
  });

  test('a JPEG screenshot is shown, opens full size and can be saved; other pictures are not', async () => {
    const { page } = await openIndex();
    // Pictures that are not JPEG data URLs: a PNG, and an address the browser would fetch.
    const png = await page.evaluate(() => {
      const c = document.createElement('canvas');
      c.width = c.height = 4;
      return c.toDataURL('image/png');
    });
    host.send('image ' + JSON.stringify(png));
    host.send('image ' + JSON.stringify('http://example.invalid/x.jpg'));
    host.send('text "after the pictures"');
    await page.waitForSelector('#clips .clip-text');
    assert.equal(await page.isHidden('#shot'), true);

    const jpeg = await page.evaluate(() => {
      const c = document.createElement('canvas');
      c.width = 320;
      c.height = 180;
      const g = c.getContext('2d');
      g.fillStyle = '#3949ab';
      g.fillRect(0, 0, 320, 180);
      g.fillStyle = '#ffeb3b';
      g.fillRect(40, 40, 120, 60);
      return c.toDataURL('image/jpeg', 0.8);
    });
    host.send('image ' + JSON.stringify(jpeg));
    await page.waitForSelector('#shot', { state: 'visible' });
    await page.waitForFunction(() => document.getElementById('shot-image').naturalWidth === 320);
    assert.equal(await page.getAttribute('#shot-image', 'src'), jpeg);
    assert.equal(await page.getAttribute('#shot-save', 'href'), jpeg);
    assert.match(await page.getAttribute('#shot-save', 'download'), /^screenshot-.*\.jpg$/);
    assert.equal(await page.isHidden('#shot-empty'), true);
    await screenshot(page, 'index-phone');

    await page.click('#shot-open');
    await page.waitForSelector('#viewer', { state: 'visible' });
    assert.equal(await page.getAttribute('#viewer-image', 'src'), jpeg);
    const download = page.waitForEvent('download');
    await page.click('#viewer-save');
    assert.match((await download).suggestedFilename(), /^screenshot-.*\.jpg$/);
    await page.click('#viewer-close');
    await page.waitForSelector('#viewer', { state: 'hidden' });
    await page.close();
  });

  test('hotkey presses make a short history and server errors show as errors', async () => {
    const { page } = await openIndex();
    host.send('key primary');
    host.send('key up');
    host.send('error ' + JSON.stringify('麦克风设备已断开 <b>x</b>'));
    await page.waitForFunction(() => document.querySelectorAll('#keys li[data-key]').length === 2 && document.querySelector('#errors li'));
    assert.deepEqual(await page.$$eval('#keys li[data-key]', (items) => items.map((e) => e.dataset.key)), ['up', 'primary']);
    assert.equal(await page.textContent('#errors li'), '错误：麦克风设备已断开 <b>x</b>');
    await page.close();
  });

  test('the two buttons send commands that the server accepts, each with a fresh id', async () => {
    const { page } = await openIndex();
    const from = host.lines.length;
    await page.click('#ask-screenshot');
    await page.click('#ask-clipboard');
    await page.click('#ask-screenshot');
    const commands = [];
    for (let i = 0; commands.length < 3; i++) {
      commands.push(await host.waitForLine((l) => l.startsWith('command ') && !commands.includes(l), { from }));
    }
    const parsed = commands.map((l) => l.split(' ').slice(1));
    assert.deepEqual(parsed.map(([type]) => type).sort(),
      ['client-copy-text-command', 'client-screenshot-command', 'client-screenshot-command']);
    for (const [, id] of parsed) assert.match(id, MESSAGE_ID);
    assert.equal(new Set(parsed.map(([, id]) => id)).size, 3);
    await page.close();
  });

  test('malformed and unknown messages are ignored and the page keeps working', async () => {
    // The real server's connection, with hostile messages slipped in ahead of its own.
    const { page, problems } = await openIndex(PHONE, (page) => page.routeWebSocket('/ws', (ws) => {
      const server = ws.connectToServer();
      for (const junk of [
        'not json', '', 'null', '42', '[]', '{"wsEventType":"clipboard-text-event"}',
        '{"wsEventType":"clipboard-text-event","payload":{"text":7}}',
        '{"wsEventType":"audio-data-event","payload":{"audioType":"mic","data":"AAAA"}}',
        '{"wsEventType":"audio-data-event","payload":{"audioType":"other","data":[0.5]}}',
        '{"wsEventType":"keydown-event","payload":{"keyEventType":"__proto__"}}',
        '{"wsEventType":"clipboard-image-event","payload":{"base64":"data:image/jpeg;base64,<svg onload=x>"}}',
        '{"wsEventType":"something-new","payload":{"text":"x"}}',
      ]) {
        ws.send(junk);
      }
      ws.onMessage((m) => server.send(m));
    }));
    host.send('text "real text"');
    await page.waitForSelector('#clips .clip-text');
    assert.deepEqual(await page.$$eval('#clips .clip-text', (e) => e.map((x) => x.textContent)), ['real text']);
    assert.equal(await page.evaluate(() => window.quillon.frames('mic')), 0);
    assert.equal(await page.$$eval('#keys li[data-key]', (e) => e.length), 0);
    assert.equal(await page.isHidden('#shot'), true);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('follows the server going away and coming back', async () => {
    const { page } = await openIndex();
    await host.stop();
    await page.waitForFunction(() => !window.quillon.connected());
    assert.match(await page.textContent('#status'), /^连接已断开，\d+ 秒后重连$/);
    // A command while away is refused in words, not lost silently.
    await page.click('#ask-clipboard');
    assert.equal(await page.textContent('#errors li'), '错误：尚未连接到电脑，无法发送请求');

    await page.waitForTimeout(2500); // a few failed attempts while nothing listens
    await host.start();
    await page.waitForFunction(() => window.quillon.connected(), null, { timeout: 15000 });
    assert.equal(await page.textContent('#status'), '已连接');
    host.send('text "back again"');
    await page.waitForFunction(() => document.querySelector('#clips .clip-text')?.textContent === 'back again');
    await page.close();
  });

  test('fits a phone screen and widens on a desktop', async () => {
    for (const [name, viewport] of [['phone', PHONE], ['desktop', DESKTOP]]) {
      const { page } = await openIndex(viewport);
      host.send('audio mic 0.3');
      host.send('audio system 0.02');
      host.send('key secondary');
      host.send('text ' + JSON.stringify('会议纪要：周五下午三点，三楼会议室。'));
      await page.waitForFunction(() => window.quillon.frames('system') >= 1 && document.querySelector('#clips .clip-text'));
      const layout = await page.evaluate(() => ({
        scrollWidth: document.documentElement.scrollWidth,
        columns: getComputedStyle(document.querySelector('.grid')).gridTemplateColumns.split(' ').length,
      }));
      assert.ok(layout.scrollWidth <= viewport.width, `${name}: ${layout.scrollWidth}px wide`);
      assert.equal(layout.columns, name === 'phone' ? 1 : 2);
      await screenshot(page, 'index-' + name + '-live');
      await page.close();
    }
  });

  test('check.html over TLS reports the trusted connection and a working secure WebSocket', async () => {
    for (const [name, viewport] of [['phone', PHONE], ['desktop', DESKTOP]]) {
      const page = await browser.newPage({ viewport });
      await page.goto(SECURE + '/check');
      await page.waitForFunction(() => document.body.dataset.result);
      assert.equal(await page.evaluate(() => document.body.dataset.result), 'ok');
      assert.match(await page.textContent('#page-result'), /^✔ /);
      assert.match(await page.textContent('#ws-result'), /^✔ /);
      assert.equal(await page.getAttribute('#ca-link', 'href'), PLAIN + '/quillon-ca.crt');
      await screenshot(page, 'check-' + name);
      await page.close();
    }
  });

  test('check.html says so in words when the secure WebSocket is refused, and where the certificate is', async () => {
    const page = await browser.newPage({ viewport: PHONE });
    // The shipped page and its files served at an https address where nothing listens, so
    // its secure WebSocket is refused as it is when the browser does not trust the
    // certificate.
    const away = 'https://localhost:1399';
    await page.route(away + '/**', (route) => {
      const path = new URL(route.request().url()).pathname;
      route.fulfill({ path: join(STATIC_DIR, path === '/check' ? 'check.html' : path.slice(1)) });
    });
    await page.goto(away + '/check');
    await page.waitForFunction(() => document.body.dataset.result, null, { timeout: 10000 });
    assert.equal(await page.evaluate(() => document.body.dataset.result), 'failed');
    assert.match(await page.textContent('#page-result'), /^✔ /);
    assert.match(await page.textContent('#ws-result'), /^✘ .*证书/);
    assert.match(await page.textContent('#summary'), /^✘ /);
    assert.equal(await page.isVisible('#install'), true);
    // The certificate comes from the plain port, the secure one minus one.
    assert.equal(await page.getAttribute('#ca-link', 'href'), 'http://localhost:1398/quillon-ca.crt');
    const certificate = await (await fetch(PLAIN + '/quillon-ca.crt')).text();
    assert.match(certificate, /^-----BEGIN CERTIFICATE-----/);
    await screenshot(page, 'check-refused-phone');
    await page.close();
  });
});
