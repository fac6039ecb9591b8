// The phone client of the relay: one WebSocket to "/ws" of this page's own origin, the
// events shown as they come, and the two commands sent on request. Every message is
// untrusted: texts go in as text, pictures only as JPEG data URLs, anything malformed or
// unknown is ignored.
'use strict';

(function () {
  const SAMPLE_RATE = 16000;
  const MAX_CLIPS = 50;
  const MAX_KEYS = 20;
  const MAX_ERRORS = 10;
  const ID_ALPHABET = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-';
  const JPEG_PREFIX = 'data:image/jpeg;base64,';
  const KEY_NAMES = {
    primary: '主键 Ctrl+Shift+Enter',
    secondary: '副键 Ctrl+Shift+Backspace',
    up: '上 Ctrl+Shift+↑',
    down: '下 Ctrl+Shift+↓',
  };

  const $ = (id) => document.getElementById(id);

  // A message id as the relay makes them: 21 symbols of A-Z, a-z, 0-9, "_" and "-".
  function newMessageId() {
    const bytes = new Uint8Array(21);
    crypto.getRandomValues(bytes);
    return Array.from(bytes, (b) => ID_ALPHABET[b & 63]).join('');
  }

  // The desktop meter's rule: RMS in dB, -100 when the sum of squares is below 1e-6.
  function getDbOf(samples) {
    let sumOfSquares = 0;
    for (let i = 0; i < samples.length; i++) sumOfSquares += samples[i] * samples[i];
    if (sumOfSquares < 0.000001) return -100;
    return (20 * Math.log(Math.sqrt(sumOfSquares / samples.length))) / 2.302585092994046;
  }

  function timeText(date) {
    return date.toLocaleTimeString('zh-CN', { hour12: false });
  }

  // ---- connection -------------------------------------------------------------------

  const status = $('status');
  let socket = null;
  let retryDelay = 1000;
  let retryTimer = null;

  function setStatus(kind, text) {
    status.className = 'status ' + kind;
    status.textContent = text;
  }

  function connect() {
    retryTimer = null;
    const scheme = location.protocol === 'https:' ? 'wss:' : 'ws:';
    setStatus('connecting', '正在连接…');
    let ws;
    try {
      ws = new WebSocket(scheme + '//' + location.host + '/ws');
    } catch (e) {
      scheduleReconnect();
      return;
    }
    socket = ws;
    ws.onopen = () => {
      retryDelay = 1000;
      setStatus('connected', '已连接');
    };
    ws.onmessage = (message) => {
      if (typeof message.data === 'string') handleText(message.data);
    };
    ws.onclose = () => {
      if (socket === ws) socket = null;
      scheduleReconnect();
    };
    ws.onerror = () => ws.close();
  }

  // Reconnects by itself: 1 s after a loss, doubling up to 10 s while the computer is away.
  function scheduleReconnect() {
    if (retryTimer !== null) return;
    const delay = retryDelay;
    retryDelay = Math.min(retryDelay * 2, 10000);
    setStatus('disconnected', '连接已断开，' + Math.round(delay / 1000) + ' 秒后重连');
    retryTimer = setTimeout(connect, delay);
  }

  function sendCommand(kind) {
    if (!socket || socket.readyState !== WebSocket.OPEN) {
      showError('尚未连接到电脑，无法发送请求');
      return false;
    }
    socket.send(JSON.stringify({ id: newMessageId(), payload: '', type: kind, wsEventType: kind }));
    return true;
  }

  // ---- events -------------------------------------------------------------------------

  function handleText(text) {
    let message;
    try {
      message = JSON.parse(text);
    } catch (e) {
      return;
    }
    if (!message || typeof message !== 'object' || !message.payload || typeof message.payload !== 'object') return;
    const payload = message.payload;
    switch (message.wsEventType) {
      case 'audio-data-event':
        if ((payload.audioType === 'mic' || payload.audioType === 'system') && Array.isArray(payload.data)) {
          onAudio(payload.audioType, payload.data);
        }
        break;
      case 'clipboard-text-event':
        if (typeof payload.text === 'string') onClipboardText(payload.text);
        break;
      case 'clipboard-image-event':
        if (typeof payload.base64 === 'string') onImage(payload.base64);
        break;
      case 'keydown-event':
        if (Object.prototype.hasOwnProperty.call(KEY_NAMES, payload.keyEventType)) onKey(payload.keyEventType);
        break;
      case 'server-error-event':
        if (typeof payload.message === 'string') showError(payload.message);
        break;
      default:
        break; // unknown kinds are ignored
    }
  }

  // ---- audio: level, waveform, playback ----------------------------------------------

  const streams = {};
  for (const kind of ['mic', 'system']) {
    const canvas = $(kind + '-wave');
    streams[kind] = {
      level: $(kind + '-level'),
      db: $(kind + '-db'),
      canvas,
      context: canvas.getContext('2d'),
      columns: [], // [min, max] per column, oldest first
      dirty: false,
      play: $(kind + '-play'),
      nextTime: 0,
      frames: 0,
    };
    streams[kind].play.addEventListener('change', () => togglePlayback(kind));
  }

  const SAMPLES_PER_COLUMN = 128;

  function onAudio(kind, data) {
    const samples = new Float32Array(data.length);
    for (let i = 0; i < data.length; i++) {
      const v = data[i];
      samples[i] = typeof v === 'number' && Number.isFinite(v) ? v : 0;
    }
    const stream = streams[kind];
    stream.frames++;
    const level = Math.max(0, Math.min(100, 100 + getDbOf(samples)));
    stream.level.style.width = level.toFixed(1) + '%';
    stream.level.dataset.level = level.toFixed(2);
    stream.db.textContent = Math.round(level - 100) + ' dB';
    for (let start = 0; start < samples.length; start += SAMPLES_PER_COLUMN) {
      let min = 0;
      let max = 0;
      for (let i = start; i < Math.min(samples.length, start + SAMPLES_PER_COLUMN); i++) {
        if (samples[i] < min) min = samples[i];
        if (samples[i] > max) max = samples[i];
      }
      stream.columns.push([min, max]);
    }
    const width = stream.canvas.width;
    if (stream.columns.length > width) stream.columns.splice(0, stream.columns.length - width);
    stream.dirty = true;
    scheduleDraw();
    if (stream.play.checked) playFrame(stream, samples);
  }

  let drawPending = false;
  function scheduleDraw() {
    if (drawPending) return;
    drawPending = true;
    requestAnimationFrame(() => {
      drawPending = false;
      for (const kind in streams) if (streams[kind].dirty) drawWave(streams[kind]);
    });
  }

  // The newest samples at the right edge; older ones scroll off to the left.
  function drawWave(stream) {
    stream.dirty = false;
    const { canvas, context, columns } = stream;
    const width = canvas.width;
    const height = canvas.height;
    const middle = height / 2;
    context.clearRect(0, 0, width, height);
    context.fillStyle = '#bdbdbd';
    context.fillRect(0, middle, width, 1);
    context.fillStyle = '#2196f3';
    const offset = width - columns.length;
    for (let i = 0; i < columns.length; i++) {
      const [min, max] = columns[i];
      const top = middle - Math.max(-1, Math.min(1, max)) * middle;
      const bottom = middle - Math.max(-1, Math.min(1, min)) * middle;
      context.fillRect(offset + i, top, 1, Math.max(1, bottom - top));
    }
  }

  let audioContext = null;

  function togglePlayback(kind) {
    const stream = streams[kind];
    if (stream.play.checked) {
      // Browsers start audio only after a gesture: this change is one.
      if (!audioContext) {
        const Context = window.AudioContext || window.webkitAudioContext;
        audioContext = new Context({ sampleRate: SAMPLE_RATE });
      }
      audioContext.resume();
      stream.nextTime = 0;
    }
  }

  // Frames are queued back to back, 50 ms behind, so small delays on the network do not
  // cut the sound.
  function playFrame(stream, samples) {
    if (!audioContext || audioContext.state !== 'running') return;
    const buffer = audioContext.createBuffer(1, samples.length, SAMPLE_RATE);
    buffer.copyToChannel(samples, 0);
    const source = audioContext.createBufferSource();
    source.buffer = buffer;
    source.connect(audioContext.destination);
    const now = audioContext.currentTime;
    if (stream.nextTime < now + 0.02 || stream.nextTime > now + 1) stream.nextTime = now + 0.05;
    source.start(stream.nextTime);
    stream.nextTime += samples.length / SAMPLE_RATE;
  }

  // ---- clipboard texts ----------------------------------------------------------------

  const clips = $('clips');

  function clearPlaceholder(list) {
    const empty = list.querySelector('.empty');
    if (empty) empty.remove();
  }

  function onClipboardText(text) {
    clearPlaceholder(clips);
    const item = document.createElement('li');
    const head = document.createElement('div');
    head.className = 'clip-head';
    const time = document.createElement('time');
    time.textContent = timeText(new Date());
    const copy = document.createElement('button');
    copy.type = 'button';
    copy.textContent = '复制';
    copy.addEventListener('click', () => copyToClipboard(text, copy));
    head.append(time, copy);
    const body = document.createElement('pre');
    body.className = 'clip-text';
    body.textContent = text;
    item.append(head, body);
    clips.prepend(item);
    while (clips.children.length > MAX_CLIPS) clips.lastElementChild.remove();
  }

  // navigator.clipboard needs a secure page; a phone on http:// falls back to a selection.
  async function copyToClipboard(text, button) {
    let done = false;
    if (navigator.clipboard && window.isSecureContext) {
      try {
        await navigator.clipboard.writeText(text);
        done = true;
      } catch (e) {
        done = false;
      }
    }
    if (!done) {
      const area = document.createElement('textarea');
      area.value = text;
      area.setAttribute('readonly', '');
      area.style.position = 'fixed';
      area.style.opacity = '0';
      document.body.append(area);
      area.select();
      try {
        done = document.execCommand('copy');
      } catch (e) {
        done = false;
      }
      area.remove();
    }
    button.textContent = done ? '已复制' : '复制失败';
    setTimeout(() => { button.textContent = '复制'; }, 1500);
  }

  // ---- screenshots --------------------------------------------------------------------

  const BASE64 = /^[A-Za-z0-9+/]*={0,2}$/;

  function onImage(url) {
    // Only a JPEG data URL is shown; anything else (another type, a web address) is not.
    if (!url.startsWith(JPEG_PREFIX) || !BASE64.test(url.slice(JPEG_PREFIX.length))) return;
    const name = 'screenshot-' + new Date().toISOString().replace(/[:.]/g, '-') + '.jpg';
    $('shot-image').src = url;
    $('viewer-image').src = url;
    for (const id of ['shot-save', 'viewer-save']) {
      $(id).href = url;
      $(id).download = name;
    }
    $('shot-time').textContent = timeText(new Date());
    $('shot').hidden = false;
    $('shot-empty').hidden = true;
  }

  function openViewer() {
    if ($('shot').hidden) return;
    $('viewer').hidden = false;
  }
  $('shot-open').addEventListener('click', openViewer);
  $('shot-image').addEventListener('click', openViewer);
  $('viewer-close').addEventListener('click', () => { $('viewer').hidden = true; });
  document.addEventListener('keydown', (e) => {
    if (e.key === 'Escape') $('viewer').hidden = true;
  });

  // ---- hotkeys and errors -------------------------------------------------------------

  const keys = $('keys');

  function onKey(kind) {
    clearPlaceholder(keys);
    const item = document.createElement('li');
    item.dataset.key = kind;
    const name = document.createElement('span');
    name.textContent = KEY_NAMES[kind];
    const time = document.createElement('time');
    time.textContent = timeText(new Date());
    item.append(name, time);
    keys.prepend(item);
    while (keys.children.length > MAX_KEYS) keys.lastElementChild.remove();
  }

  const errors = $('errors');
  function showError(text) {
    const item = document.createElement('li');
    item.textContent = '错误：' + text;
    errors.prepend(item);
    while (errors.children.length > MAX_ERRORS) errors.lastElementChild.remove();
  }

  // ---- commands -----------------------------------------------------------------------

  $('ask-screenshot').addEventListener('click', () => sendCommand('client-screenshot-command'));
  $('ask-clipboard').addEventListener('click', () => sendCommand('client-copy-text-command'));

  // For tests and curious users: what has arrived so far.
  window.quillon = {
    frames: (kind) => (streams[kind] ? streams[kind].frames : 0),
    connected: () => !!socket && socket.readyState === WebSocket.OPEN,
  };

  connect();
})();
