// The demo page: every device of the service through vantrel.js, as a person would use it.
import { VantrelClient } from './vantrel.js';

// The buttons of sign.html, on the pad's 800 × 600 screen; the pad reports a press as the code.
const SIGN_BUTTONS = [
  { left: 60, top: 500, right: 260, bottom: 570, code: 31, label: 'Agree' },
  { left: 300, top: 500, right: 500, bottom: 570, code: 32, label: 'Decline' },
  { left: 540, top: 500, right: 740, bottom: 570, code: 33, label: 'Sign again' },
];
const MAX_LOG = 200;

// ---- words
// The demo's words in English and Chinese. The browser's language picks one; the switch in the
// header picks the other, and the choice is kept for the next visit.
const TEXTS = {
  en: {
    subtitle: 'ZEKT Multi-function Service: demo',
    language: '中文',
    connect: 'Connect',
    'not connected': 'not connected',
    connecting: 'connecting',
    open: 'connected',
    reconnecting: 'reconnecting',
    'waiting-permission': 'waiting for the browser\'s question',
    closed: 'not connected',
    camera: 'Camera',
    'camera-open': 'Open',
    'camera-close': 'Close',
    resolution: 'Resolution',
    'camera-mirror': 'Mirror',
    'camera-photo': 'Photo',
    photo: 'photo',
    'no camera': 'no camera',
    opening: 'opening…',
    'is-open': 'open',
    'is-closed': 'closed',
    setting: 'setting {0}…',
    streaming: 'streaming {0}, {1} frames/s',
    pad: 'Signature pad',
    'pad-page': 'Show sign page',
    'pad-sign': 'Sign',
    'pad-finger': 'Fingerprint',
    'pad-close': 'Close',
    idle: 'idle',
    signature: 'signature',
    fingerprint: 'fingerprint',
    'signature + fingerprint': 'signature + fingerprint',
    'buttons pressed': 'buttons pressed:',
    none: 'none',
    'opening the sign page…': 'opening the sign page…',
    'sign page shown': 'sign page shown',
    'waiting for the signer…': 'waiting for the signer…',
    signed: 'signed',
    'waiting for a finger…': 'waiting for a finger…',
    'fingerprint taken': 'fingerprint taken',
    'cancelled on the pad': 'cancelled on the pad',
    'confirmed with nothing signed: please sign': 'confirmed with nothing signed: please sign',
    card: 'ID card',
    'card-read': 'Read card',
    'card-cancel': 'Cancel',
    'lay a card on the reader…': 'lay a card on the reader…',
    read: 'read',
    name: 'Name',
    sex: 'Sex',
    nation: 'Nation',
    birthdate: 'Born',
    address: 'Address',
    idnum: 'ID number',
    issue: 'Issued by',
    valid: 'Valid',
    messages: 'Messages',
    clear: 'clear',
    connection: 'connection: {0}',
    Agree: 'Agree',
    Decline: 'Decline',
    'Sign again': 'Sign again',
    button: 'button',
  },
  zh: {
    subtitle: 'ZEKT 多功能服务：演示',
    language: 'English',
    connect: '连接',
    'not connected': '未连接',
    connecting: '正在连接',
    open: '已连接',
    reconnecting: '正在重新连接',
    'waiting-permission': '等待浏览器的询问',
    closed: '未连接',
    camera: '摄像头',
    'camera-open': '打开',
    'camera-close': '关闭',
    resolution: '分辨率',
    'camera-mirror': '镜像',
    'camera-photo': '拍照',
    photo: '照片',
    'no camera': '无摄像头',
    opening: '正在打开…',
    'is-open': '已打开',
    'is-closed': '已关闭',
    setting: '正在设置 {0}…',
    streaming: '正在传输 {0}，每秒 {1} 帧',
    pad: '签名板',
    'pad-page': '显示签名页',
    'pad-sign': '签名',
    'pad-finger': '指纹',
    'pad-close': '关闭',
    idle: '空闲',
    signature: '签名',
    fingerprint: '指纹',
    'signature + fingerprint': '签名 + 指纹',
    'buttons pressed': '已按按钮：',
    none: '无',
    'opening the sign page…': '正在打开签名页…',
    'sign page shown': '签名页已显示',
    'waiting for the signer…': '等待签名…',
    signed: '已签名',
    'waiting for a finger…': '等待按指纹…',
    'fingerprint taken': '已采集指纹',
    'cancelled on the pad': '已在签名板上取消',
    'confirmed with nothing signed: please sign': '未签名就确认了：请签名',
    card: '身份证',
    'card-read': '读卡',
    'card-cancel': '取消',
    'lay a card on the reader…': '请将身份证放在读卡器上…',
    read: '已读取',
    name: '姓名',
    sex: '性别',
    nation: '民族',
    birthdate: '出生',
    address: '住址',
    idnum: '公民身份号码',
    issue: '签发机关',
    valid: '有效期限',
    messages: '消息',
    clear: '清除',
    connection: '连接：{0}',
    Agree: '同意',
    Decline: '拒绝',
    'Sign again': '重新签名',
    button: '按钮',
  },
};

const STORED = 'vantrel-demo-language';

function chosenLanguage() {
  try {
    const stored = localStorage.getItem(STORED);
    if (stored in TEXTS) return stored;
  } catch {
    // storage off: the browser's language decides
  }
  const preferred = navigator.languages?.length ? navigator.languages : [navigator.language ?? 'en'];
  for (const tag of preferred) {
    const language = String(tag).toLowerCase().split('-')[0];
    if (language in TEXTS) return language;
  }
  return 'en';
}

let language = chosenLanguage();

// The text of `key` in the page's language, with {0}, {1}... filled in; the key itself when no
// text is known.
function t(key, ...values) {
  const text = TEXTS[language][key] ?? TEXTS.en[key] ?? key;
  return text.replace(/\{(\d)\}/g, (_, i) => String(values[Number(i)] ?? ''));
}

// Fills every element with data-text (its text) or data-label (its aria-label), and the page's lang.
function applyTexts(root = document) {
  document.documentElement.lang = language === 'zh' ? 'zh-CN' : 'en';
  for (const element of root.querySelectorAll('[data-text]')) element.textContent = t(element.dataset.text);
  for (const element of root.querySelectorAll('[data-label]')) element.setAttribute('aria-label', t(element.dataset.label));
}

function switchLanguage() {
  language = language === 'zh' ? 'en' : 'zh';
  try {
    localStorage.setItem(STORED, language);
  } catch {
    // kept for this visit only
  }
  applyTexts();
}

// A date of the card ("19880512") as a date of the page's language; other texts (such as "长期",
// valid for life) as they stand.
function cardDate(text) {
  const parts = /^(\d{4})(\d{2})(\d{2})$/.exec(String(text ?? ''));
  if (!parts) return text ?? '';
  const [, year, month, day] = parts;
  return language === 'zh' ? `${year}年${Number(month)}月${Number(day)}日` : `${year}-${month}-${day}`;
}


const $ = (id) => document.getElementById(id);
const client = new VantrelClient({ images: 'dataUrl' });
window.vantrel = client; // for the browser's console

// ---- message log

function summary(message) {
  if (!message || typeof message !== 'object') return String(message);
  if ('raw' in message) return `(not JSON) ${message.raw.slice(0, 120)}`;
  const value = message.message;
  if (typeof value === 'string' && /Base64$/.test(message.typeName)) return `${message.typeName}: ${(value.length / 1024).toFixed(1)} KB of Base64`;
  if (value && typeof value === 'object') {
    const shown = { ...value };
    if (typeof shown.photo === 'string') shown.photo = `${Math.round(shown.photo.length / 1024)} KB of Base64`;
    return `${message.typeName}: ${JSON.stringify(shown)}`;
  }
  return value === undefined ? message.typeName : `${message.typeName}: ${value}`;
}

// One line of the message log; `kind` is 'in' (a message), 'state' (the connection) or 'error'.
function log(text, kind = 'in') {
  const item = document.createElement('li');
  item.className = `log-${kind}`;
  const time = document.createElement('time');
  time.textContent = new Date().toLocaleTimeString();
  item.append(time, ' ', text);
  const list = $('log');
  list.prepend(item);
  while (list.children.length > MAX_LOG) list.lastChild.remove();
}

$('log-clear').addEventListener('click', () => $('log').replaceChildren());

function report(where) {
  return (error) => {
    delete $(where).dataset.text;
    $(where).textContent = `${error.name}: ${error.message}`;
    $(where).dataset.kind = 'error';
    log(`${error.name}: ${error.message}`, 'error');
  };
}

// A status line, by its key: kept as data-text so that a switch of language rewrites it.
function status(where, key, ...values) {
  $(where).textContent = t(key, ...values);
  if (values.length) delete $(where).dataset.text;
  else $(where).dataset.text = key;
  delete $(where).dataset.kind;
}

// ---- connection
// The page connects when its user asks: any site can open this page, and a connection it made by
// itself would become the newest "/pc" page and take the replies from the counter's own page.

$('endpoint').textContent = client.endpoint;
$('connect').addEventListener('click', () => {
  $('connect').hidden = true;
  client.start();
});
applyTexts();
$('language').addEventListener('click', () => {
  switchLanguage();
  showCard(shownCard);
});
client.on('state', ({ state }) => {
  $('state').dataset.text = state;
  $('state').textContent = t(state);
  $('state').dataset.state = state;
  $('connect').hidden = state !== 'closed';
  log(t('connection', t(state)), 'state');
  if (state === 'open') {
    loadResolutions();
    client.version().then(
      ({ version, platform, protocol }) => { $('version').textContent = `service ${version} (${platform}, protocol ${protocol})`; },
      report('version'));
  }
});
// Why a connection could not be made (the service not running, refused, blocked by the browser).
client.on('unreachable', ({ error }) => log(`${error.name}${error.reason ? ` (${error.reason})` : ''}: ${error.message}`, 'error'));
client.on('message', (message) => {
  if (message.typeName === 'PiboFrameBase64' || message.typeName === 'Error') return;
  log(summary(message));
});
client.on('error', ({ message }) => log(`Error: ${message}`, 'error'));

// ---- camera

const view = $('camera-view');
const context = view.getContext('2d');
let frames = 0;
let lastCount = performance.now();
// Frames come decoded off the main thread; drawing one is a copy.
client.camera.onFrame((bitmap) => {
  frames += 1;
  context.drawImage(bitmap, 0, 0, view.width, view.height);
  view.dataset.size = `${bitmap.width}x${bitmap.height}`;
  bitmap.close();
}, { as: 'bitmap' });
setInterval(() => {
  const now = performance.now();
  if (frames) status('camera-status', 'streaming', view.dataset.size ?? '', (frames * 1000 / (now - lastCount)).toFixed(1));
  frames = 0;
  lastCount = now;
}, 1000);

async function loadResolutions() {
  try {
    const sizes = await client.camera.resolutions();
    const select = $('camera-resolution');
    const first = new Option(t(sizes.length ? 'resolution' : 'no camera'), '');
    first.dataset.text = sizes.length ? 'resolution' : 'no camera';
    select.replaceChildren(first);
    for (const size of sizes) select.add(new Option(`${size.width} × ${size.height}`, size.text));
  } catch (error) {
    report('camera-status')(error);
  }
}

$('camera-open').addEventListener('click', async () => {
  status('camera-status', 'opening');
  try {
    await client.camera.open();
    status('camera-status', 'is-open');
  } catch (error) {
    report('camera-status')(error);
  }
});
$('camera-close').addEventListener('click', async () => {
  try {
    await client.camera.close();
    status('camera-status', 'is-closed');
  } catch (error) {
    report('camera-status')(error);
  }
});
$('camera-resolution').addEventListener('change', async (event) => {
  if (!event.target.value) return;
  status('camera-status', 'setting', event.target.value);
  try {
    await client.camera.setResolution(event.target.value);
  } catch (error) {
    report('camera-status')(error);
  }
});
$('camera-mirror').addEventListener('click', () => client.camera.mirror().catch(report('camera-status')));
$('camera-photo').addEventListener('click', async () => {
  try {
    $('camera-photo-image').src = await client.camera.takePhoto();
  } catch (error) {
    report('camera-status')(error);
  }
});

// ---- pad

const buttonNames = new Map(SIGN_BUTTONS.map((b) => [b.code, b.label]));
const pressed = [];
client.pad.onButton((code) => {
  pressed.push(`${t(buttonNames.get(code) ?? 'button')} (${code})`);
  delete $('pad-buttons').dataset.text;
  $('pad-buttons').textContent = pressed.slice(-5).join(', ');
});
client.on('cancel', () => status('pad-status', 'cancelled on the pad'));
client.on('unsigned', () => status('pad-status', 'confirmed with nothing signed: please sign'));

$('pad-page').addEventListener('click', async () => {
  status('pad-status', 'opening the sign page…');
  try {
    // A new page clears the registered buttons, so they are registered after it.
    await client.pad.showPage(new URL('/sign.html', location.href).href).catch((error) => {
      if (error.name !== 'DeviceError') throw error;
      report('pad-status')(error); // open, but not on the pad's screen
    });
    await client.pad.registerButtons(SIGN_BUTTONS);
    if (!$('pad-status').dataset.kind) status('pad-status', 'sign page shown');
  } catch (error) {
    report('pad-status')(error);
  }
});
$('pad-sign').addEventListener('click', async () => {
  status('pad-status', 'waiting for the signer…');
  try {
    $('pad-signature').src = await client.pad.startSign();
    status('pad-status', 'signed');
  } catch (error) {
    report('pad-status')(error);
  }
});
$('pad-finger').addEventListener('click', async () => {
  status('pad-status', 'waiting for a finger…');
  try {
    const images = await client.pad.startFingerprint();
    $('pad-fingerprint').src = images.fingerprint;
    if (images.signatureWithFingerprint) $('pad-signf').src = images.signatureWithFingerprint;
    status('pad-status', 'fingerprint taken');
  } catch (error) {
    report('pad-status')(error);
  }
});
$('pad-close').addEventListener('click', async () => {
  try {
    await client.pad.close();
    status('pad-status', 'is-closed');
  } catch (error) {
    report('pad-status')(error);
  }
});

// ---- card

let cardRead = null;
$('card-read').addEventListener('click', async () => {
  cardRead = new AbortController();
  $('card-read').disabled = true;
  $('card-cancel').disabled = false;
  status('card-status', 'lay a card on the reader…');
  try {
    const card = await client.card.read({ signal: cardRead.signal });
    showCard(card);
    status('card-status', 'read');
  } catch (error) {
    report('card-status')(error);
  } finally {
    $('card-read').disabled = false;
    $('card-cancel').disabled = true;
  }
});
$('card-cancel').addEventListener('click', () => cardRead?.abort());

// The card's fields as they came (data-value) and as read (dates as dates of the page's language).
const DATES = new Set(['birthdate', 'effecte', 'expired']);
let shownCard = null;
function showCard(card) {
  if (!card) return;
  shownCard = card;
  for (const field of document.querySelectorAll('#card-fields [data-key]')) {
    const value = card[field.dataset.key] ?? '';
    field.dataset.value = value;
    field.textContent = DATES.has(field.dataset.key) ? cardDate(value) : value;
  }
  if (card.photo) $('card-photo').src = card.photo; // null when the reader gave no photo
}
