// The demo page: every device of the service through vantrel.js, as a person would use it.
import { VantrelClient } from './vantrel.js';

// The buttons of sign.html, on the pad's 800 × 600 screen; the pad reports a press as the code.
const SIGN_BUTTONS = [
  { left: 60, top: 500, right: 260, bottom: 570, code: 31, label: 'Agree' },
  { left: 300, top: 500, right: 500, bottom: 570, code: 32, label: 'Decline' },
  { left: 540, top: 500, right: 740, bottom: 570, code: 33, label: 'Sign again' },
];
const MAX_LOG = 200;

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

function log(text, kind = 'in') {
  const item = document.createElement('li');
  item.className = kind;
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
    $(where).textContent = `${error.name}: ${error.message}`;
    $(where).dataset.kind = 'error';
    log(`${error.name}: ${error.message}`, 'error');
  };
}

function status(where, text) {
  $(where).textContent = text;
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
client.on('state', ({ state }) => {
  $('state').textContent = state;
  $('state').dataset.state = state;
  $('connect').hidden = state !== 'closed';
  log(`connection ${state}`, 'state');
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
let drawing = false;
let frames = 0;
let lastCount = performance.now();
client.camera.onFrame(async (blob) => {
  frames += 1;
  if (drawing) return; // a frame still being decoded: skip this one
  drawing = true;
  try {
    const bitmap = await createImageBitmap(blob);
    context.drawImage(bitmap, 0, 0, view.width, view.height);
    view.dataset.size = `${bitmap.width}x${bitmap.height}`;
    bitmap.close();
  } finally {
    drawing = false;
  }
}, { as: 'blob' });
setInterval(() => {
  const now = performance.now();
  if (frames) status('camera-status', `streaming ${view.dataset.size ?? ''}, ${(frames * 1000 / (now - lastCount)).toFixed(1)} frames/s`);
  frames = 0;
  lastCount = now;
}, 1000);

async function loadResolutions() {
  try {
    const sizes = await client.camera.resolutions();
    const select = $('camera-resolution');
    select.replaceChildren(new Option(sizes.length ? 'resolution…' : 'no camera', ''));
    for (const size of sizes) select.add(new Option(`${size.width} × ${size.height}`, size.text));
  } catch (error) {
    report('camera-status')(error);
  }
}

$('camera-open').addEventListener('click', async () => {
  status('camera-status', 'opening…');
  try {
    await client.camera.open();
    status('camera-status', 'open');
  } catch (error) {
    report('camera-status')(error);
  }
});
$('camera-close').addEventListener('click', async () => {
  try {
    await client.camera.close();
    status('camera-status', 'closed');
  } catch (error) {
    report('camera-status')(error);
  }
});
$('camera-resolution').addEventListener('change', async (event) => {
  if (!event.target.value) return;
  status('camera-status', `setting ${event.target.value}…`);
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
  pressed.push(`${buttonNames.get(code) ?? 'button'} (${code})`);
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
    status('pad-status', 'closed');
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
    for (const field of document.querySelectorAll('#card-fields [data-key]')) field.textContent = card[field.dataset.key] ?? '';
    if (card.photo) $('card-photo').src = card.photo;
    status('card-status', 'read');
  } catch (error) {
    report('card-status')(error);
  } finally {
    $('card-read').disabled = false;
    $('card-cancel').disabled = true;
  }
});
$('card-cancel').addEventListener('click', () => cardRead?.abort());
