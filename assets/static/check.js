// The certificate check: whether this page came over a trusted TLS connection, and whether
// a secure WebSocket to "/ws" of the same origin opens. The results are put in plain words;
// when something fails the page explains how to trust the program's certificate.
'use strict';

(function () {
  const $ = (id) => document.getElementById(id);
  const TIMEOUT_MS = 5000;

  function show(id, ok, text) {
    const element = $(id);
    element.className = 'result ' + (ok ? 'ok' : 'bad');
    element.textContent = (ok ? '✔ ' : '✘ ') + text;
    element.hidden = false;
  }

  // The certificate is offered by the plain port, which is the TLS port minus one.
  function certificateAddress() {
    const securePort = Number(location.port || (location.protocol === 'https:' ? 443 : 80));
    const plainPort = location.protocol === 'https:' ? securePort - 1 : securePort;
    return 'http://' + location.hostname + ':' + plainPort + '/quillon-ca.crt';
  }

  function testWebSocket() {
    return new Promise((resolve) => {
      let settled = false;
      const finish = (ok) => {
        if (settled) return;
        settled = true;
        clearTimeout(timer);
        resolve(ok);
      };
      let ws;
      try {
        ws = new WebSocket((location.protocol === 'https:' ? 'wss:' : 'ws:') + '//' + location.host + '/ws');
      } catch (e) {
        resolve(false);
        return;
      }
      const timer = setTimeout(() => {
        ws.close();
        finish(false);
      }, TIMEOUT_MS);
      ws.onopen = () => {
        ws.close();
        finish(true);
      };
      ws.onerror = () => finish(false);
      ws.onclose = () => finish(false);
    });
  }

  async function run() {
    $('ca-link').href = certificateAddress();
    $('ca-link').textContent = certificateAddress();

    // A page that loaded over https in a secure context was accepted by the browser: either
    // the certificate is trusted, or the user went past the browser's warning, in which case
    // the browser marks the address as "not secure" and the address bar says so.
    const secure = location.protocol === 'https:' && window.isSecureContext;
    if (secure) {
      show('page-result', true, '本页面通过 HTTPS 加密连接打开。');
    } else {
      show('page-result', false, '本页面没有通过 HTTPS 安全连接打开，请使用 https://localhost 地址访问。');
    }

    const wsOk = await testWebSocket();
    if (wsOk) {
      show('ws-result', true, '安全的实时连接（WebSocket）已成功建立。');
    } else {
      show('ws-result', false, '无法建立安全的实时连接（WebSocket）。通常是因为浏览器还不信任 Quillon 的证书，或 Quillon 没有运行。');
    }

    const allOk = secure && wsOk;
    show('summary', allOk, allOk
      ? '一切正常：浏览器信任 Quillon 的证书，网页可以安全地连接到这台电脑。如果地址栏仍显示“不安全”，请按下面的步骤安装证书。'
      : '检测未通过：请按下面的步骤安装证书，然后重新打开本页面。');
    document.body.dataset.result = allOk ? 'ok' : 'failed';
    $('install').hidden = false;
  }

  run();
})();
