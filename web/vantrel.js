// Vantrel: a promise and event client for the ZEKT Multi-function Service, the resident program
// that lets a page drive the signature pad, the camera and the identity card reader of this
// computer over ws://127.0.0.1:12001. An ES module without dependencies; vantrel.d.ts has the
// types and docs/protocol.md the protocol underneath.
//
//   import { connect } from 'vantrel';                    // bundled (npm), or
//   import { connect } from 'http://127.0.0.1:12001/vantrel.js';
//   const vantrel = await connect();                      // the controlling page ("/pc")
//   vantrel.camera.onFrame((url) => { img.src = url; });
//   await vantrel.camera.open();
//   const signature = await vantrel.pad.startSign();      // a data URL (or a Blob: { as: 'blob' })

export const DEFAULT_URL = 'ws://127.0.0.1:12001';

// The service's error texts, each owned by the request that causes it.
export const ServiceErrors = Object.freeze({
  extendedMode: 'Please confirm extended mode is set or not',
  deviceConnection: 'Device connection failed',
  openCamera: 'Failed to open the camera',
  setResolution: 'Failed to set the camera resolution',
  readCard: 'Failed to read the card',
});

// A fence is a text without ":": the service answers it with {"typeName":"test"} once every
// command this page sent before it has finished, so a command that has no answer of its own can
// still be awaited.
const FENCE = 'vantrel-fence';

export class VantrelError extends Error {
  constructor(name, message, detail, reason) {
    super(message);
    this.name = name;
    if (detail !== undefined) this.detail = detail;
    if (reason !== undefined) this.reason = reason;
  }
}

// Why a browser keeps a page from reaching this computer (Local Network Access), as
// VantrelError.reason of a 'BlockedByBrowser' error.
export const BlockReasons = Object.freeze({
  // A page served over http from a public address: the browser blocks it without asking.
  insecurePage: 'insecure-page',
  // A frame whose <iframe> lacks allow="local-network-access" (or "loopback-network").
  frameNotAllowed: 'frame-not-allowed',
  // The user (or the browser's policy) answered Block.
  permissionDenied: 'permission-denied',
  // The browser's question was closed without an answer.
  permissionDismissed: 'permission-dismissed',
});

const LOCAL_ACCESS_PERMISSIONS = ['loopback-network', 'local-network-access'];

// The browser's Local Network Access permission of this page, { status, guardsWebSockets }, or
// null where the browser has none (Node has no navigator). Chromium knows 'local-network-access'
// and guards WebSockets with it; Firefox throws for that name and guards only fetches and imports
// with 'loopback-network'.
async function localAccessPermission(env) {
  const permissions = env.navigator?.permissions;
  if (!permissions?.query) return null;
  try {
    return { status: await permissions.query({ name: 'local-network-access' }), guardsWebSockets: true };
  } catch {
    // not Chromium's permission: Firefox's, if any
  }
  try {
    return { status: await permissions.query({ name: 'loopback-network' }), guardsWebSockets: false };
  } catch {
    return null;
  }
}

// Whether this page is a frame that its parent did not give Local Network Access: false when the
// browser says so, null when it cannot tell.
function frameMayReachThisComputer(env) {
  let framed;
  try {
    framed = env.self !== undefined && env.self !== env.top;
  } catch {
    framed = true; // a cross-origin parent cannot even be compared
  }
  if (!framed) return null;
  const policy = env.document?.featurePolicy ?? env.document?.permissionsPolicy;
  if (!policy?.allowsFeature) return null;
  const known = typeof policy.features === 'function' ? policy.features() : LOCAL_ACCESS_PERMISSIONS;
  const names = LOCAL_ACCESS_PERMISSIONS.filter((name) => known.includes(name));
  if (!names.length) return null;
  return names.some((name) => policy.allowsFeature(name));
}

// The service's web address for a WebSocket address: ws://127.0.0.1:12001/pc → http://127.0.0.1:12001/
export function serviceOrigin(url = DEFAULT_URL) {
  const address = new URL(url);
  address.protocol = address.protocol === 'wss:' || address.protocol === 'https:' ? 'https:' : 'http:';
  return address.origin;
}

// Whether anything answers at the service's address. An opaque (no-cors) request: it needs no
// CORS, so it tells a running service from none whatever the service's page rules say. Bounded,
// since a browser may hold it while it asks its user.
async function serviceAnswers(url, env, timeoutMs = 2000) {
  if (typeof env.fetch !== 'function') return false;
  const abort = new AbortController();
  const timer = setTimeout(() => abort.abort(), timeoutMs);
  try {
    await env.fetch(`${serviceOrigin(url)}/version.json`, { mode: 'no-cors', cache: 'no-store', signal: abort.signal });
    return true;
  } catch {
    return false;
  } finally {
    clearTimeout(timer);
  }
}

const blocked = (reason, message) => new VantrelError('BlockedByBrowser', message, undefined, reason);

// Names the cause when a page could not reach the service: the browser's block (with what the
// page can see of its reason), the service's page rules, or no service at all. `asked` says
// whether the browser's question was open during the attempt. `whenRunning` makes the error for a
// service that answers (the caller's own failure then lies with the service).
export async function diagnose({ url = DEFAULT_URL, environment = globalThis, asked = false, whenRunning } = {}) {
  const env = environment;
  const access = await localAccessPermission(env);
  const state = access?.status.state ?? null;
  // Where the browser does not guard WebSockets (Firefox), its permission explains no failure.
  const permission = access?.guardsWebSockets ? state : null;
  const secure = env.isSecureContext !== false;
  // Whatever the browser's rules, a service that answers this page's own request is reachable
  // from it, so the failure lies with the service. (With the question unanswered a probe would
  // only bring the question up once more.)
  if (state !== 'prompt' && (await serviceAnswers(url, env))) {
    return whenRunning ? whenRunning() : new VantrelError('RefusedByService',
      `the service at ${serviceOrigin(url)} refused this page: its page rules (Vantrel.ini, or the user's answer) do not let it in; the service's log says why`);
  }
  if (frameMayReachThisComputer(env) === false) {
    return blocked(BlockReasons.frameNotAllowed,
      'the browser blocks this frame from reaching the service: its <iframe> needs allow="local-network-access" ' +
      '(the browser asks about, and its policy names, the top-level page; Vantrel.ini names this frame\'s origin)');
  }
  if (permission === 'denied' && secure) {
    return blocked(BlockReasons.permissionDenied,
      'the browser blocks this page from reaching apps on this device (Block was chosen, or a policy says so): ' +
      'allow it in the site\'s settings, or ask the administrator for the browser policy');
  }
  if (permission === 'prompt' && asked) {
    return blocked(BlockReasons.permissionDismissed, 'the browser\'s question whether this page may reach apps on this device was closed without Allow');
  }
  if (permission === 'denied') {
    return blocked(BlockReasons.insecurePage,
      'the browser blocks pages of public sites served over http from reaching this computer: serve this page over https ' +
      '(on an intranet page this means instead that the service is not running)');
  }
  return new VantrelError('NotRunning', `no service answers at ${serviceOrigin(url)}: it is not running or not installed`);
}

// The service's version document, { name, version, platform, protocol }, for a page that wants
// to ask for an update. The service shows it only to pages its rules let in without asking; to
// others (and where it cannot be reached) this rejects with the named cause.
export async function version({ url = DEFAULT_URL, environment = globalThis, timeoutMs = 5000 } = {}) {
  const env = environment;
  const abort = new AbortController();
  const timer = setTimeout(() => abort.abort(), timeoutMs);
  try {
    const response = await env.fetch(`${serviceOrigin(url)}/version.json`, { cache: 'no-store', signal: abort.signal });
    if (!response.ok) throw new VantrelError('ServiceError', `the service answered ${response.status} for its version`);
    return await response.json();
  } catch (error) {
    if (error instanceof VantrelError) throw error;
    if (abort.signal.aborted) throw timeoutError('version', timeoutMs);
    throw await diagnose({ url, environment: env, whenRunning: () => new VantrelError('NotAllowed',
      'the service shows its version only to pages its rules let in (an allow entry in Vantrel.ini, or the user\'s Allow)') });
  } finally {
    clearTimeout(timer);
  }
}

// Whether a version text ("1.2.0") is at least `minimum` ("1.1"), part by part.
export function versionAtLeast(actual, minimum) {
  const a = String(actual).split('.').map(Number);
  const b = String(minimum).split('.').map(Number);
  for (let i = 0; i < Math.max(a.length, b.length); i += 1) {
    const x = a[i] || 0;
    const y = b[i] || 0;
    if (x !== y) return x > y;
  }
  return true;
}

const timeoutError = (what, ms) => new VantrelError('TimeoutError', `${what}: no answer within ${ms} ms`);
const abortError = (what) => new VantrelError('AbortError', `${what}: aborted`);

// A command as the service reads it: one compact JSON object, the command's name first and its
// argument second. The service does not decode JSON escapes and cuts the argument at its first
// "}", so texts that would need either are refused here rather than arrive changed.
export function buildCommand(name, argument = '') {
  const text = String(argument);
  if (/["\\}\u0000-\u001f]/.test(text)) {
    throw new TypeError(`${name}: the argument may not hold a quote, a backslash, "}" or a control character`);
  }
  return JSON.stringify({ method: name, param: text });
}

// An "@" list: every field ended by "@". Fields may not hold "@".
export function buildList(fields) {
  return fields
    .map((field) => {
      const text = typeof field === 'boolean' ? (field ? '1' : '0') : String(field);
      if (text.includes('@')) throw new TypeError(`a list field may not hold "@": ${text}`);
      return `${text}@`;
    })
    .join('');
}

// Parses "640*480@800*600@...".
export function parseResolutions(text) {
  return String(text)
    .split('@')
    .filter(Boolean)
    .map((size) => {
      const [width, height] = size.split('*').map(Number);
      return { width, height, text: size };
    });
}

function mimeTypeOf(base64) {
  if (base64.startsWith('/9j/')) return 'image/jpeg';
  if (base64.startsWith('iVBOR')) return 'image/png';
  if (base64.startsWith('R0lGOD')) return 'image/gif';
  if (base64.startsWith('Qk')) return 'image/bmp';
  return 'application/octet-stream';
}

// The service's Base64 has no "=" padding; browsers and atob want it.
export function padBase64(base64) {
  return base64 + '='.repeat((4 - (base64.length % 4)) % 4);
}

// An image the service sent, as the caller asked: 'dataUrl' (a data: URL), 'blob' (a Blob) or
// 'base64' (the padded Base64 text).
export function toImage(base64, as = 'dataUrl') {
  const padded = padBase64(base64);
  const type = mimeTypeOf(base64);
  if (as === 'base64') return padded;
  if (as === 'dataUrl') return `data:${type};base64,${padded}`;
  if (as === 'blob') {
    const binary = atob(padded);
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
    return new Blob([bytes], { type });
  }
  throw new TypeError(`images come as 'dataUrl', 'blob' or 'base64', not ${as}`);
}

// Older runtimes (Node 18) have Event but no CustomEvent.
const DetailEvent =
  globalThis.CustomEvent ??
  class extends Event {
    constructor(type, init) {
      super(type);
      this.detail = init?.detail;
    }
  };

// Settles once: a timeout and an abort signal reject it; `cleanup` runs whichever way it ends.
function deferred(what, { timeoutMs, signal, onGiveUp } = {}) {
  let resolve;
  let reject;
  const promise = new Promise((res, rej) => {
    resolve = res;
    reject = rej;
  });
  let done = false;
  let timer = null;
  const cleanups = [];
  const finish = (settle, value) => {
    if (done) return;
    done = true;
    if (timer) clearTimeout(timer);
    if (signal) signal.removeEventListener('abort', onAbort);
    for (const cleanup of cleanups) cleanup();
    settle(value);
  };
  const giveUp = (error) => {
    if (done) return;
    finish(reject, error);
    if (onGiveUp) onGiveUp(error);
  };
  const onAbort = () => giveUp(abortError(what));
  if (signal) {
    if (signal.aborted) queueMicrotask(onAbort);
    else signal.addEventListener('abort', onAbort);
  }
  if (timeoutMs !== undefined && Number.isFinite(timeoutMs)) {
    timer = setTimeout(() => giveUp(timeoutError(what, timeoutMs)), timeoutMs);
  }
  return {
    promise,
    resolve: (value) => finish(resolve, value),
    reject: (error) => finish(reject, error),
    onEnd: (cleanup) => cleanups.push(cleanup),
    get done() {
      return done;
    },
  };
}

export class VantrelClient extends EventTarget {
  #url;
  #role;
  #reconnect;
  #backoff;
  #WebSocket;
  #ws = null;
  #state = 'closed';
  #closing = false;
  #attempt = 0;
  #retryTimer = null;
  #everOpened = false;
  #fences = [];
  #waiters = [];
  #errorWatches = new Set();
  #env;
  #permission = null; // the browser's Local Network Access permission, once asked
  #permissionAsked = false;
  #attemptAsked = false; // the browser's question was open during this attempt

  constructor(options = {}) {
    super();
    this.#role = options.role ?? 'pc';
    if (this.#role !== 'pc' && this.#role !== 'sign') throw new TypeError(`role is 'pc' or 'sign', not ${this.#role}`);
    this.#url = options.url ?? DEFAULT_URL;
    this.#reconnect = options.reconnect ?? true;
    this.#backoff = { initialMs: 500, maxMs: 10000, factor: 2, ...options.backoff };
    this.#WebSocket = options.WebSocket ?? globalThis.WebSocket;
    this.#env = options.environment ?? globalThis;
    if (!this.#WebSocket) throw new TypeError('no WebSocket implementation: pass options.WebSocket');
    this.timeoutMs = options.timeoutMs ?? 10000;
    this.images = options.images ?? 'dataUrl';
    this.camera = new Camera(this);
    this.pad = new Pad(this);
    this.card = new Card(this);
  }

  get role() {
    return this.#role;
  }

  // 'connecting' (the first time), 'open', 'reconnecting' (after a loss, waiting or trying),
  // 'waiting-permission' (the browser asks its user whether this page may reach apps on this
  // device; the attempt goes on once the user allows it), 'closed' (by close(), or lost with
  // reconnection off).
  get state() {
    return this.#state;
  }

  get endpoint() {
    const url = new URL(this.#url);
    if (url.pathname === '/' || url.pathname === '') url.pathname = `/${this.#role}`;
    return url.href;
  }

  // Listens to an event of the client; returns a function that stops listening. The listener gets
  // the event's detail.
  on(type, listener) {
    const handler = (event) => listener(event.detail);
    this.addEventListener(type, handler);
    return () => this.removeEventListener(type, handler);
  }

  // Resolves once the connection is open. Rejects as soon as an attempt has failed for a known
  // cause ('NotRunning', 'BlockedByBrowser', 'RefusedByService'), or with ConnectionError after
  // `timeoutMs`, which does not run while the browser's question is open.
  opened(timeoutMs = this.timeoutMs) {
    if (this.#state === 'open') return Promise.resolve(this);
    if (this.#state === 'closed' && !this.#ws && this.#everOpened) {
      return Promise.reject(new VantrelError('ConnectionError', 'the client was closed'));
    }
    const wait = deferred('connect');
    wait.promise.catch(() => {});
    let timer = null;
    const stopTimer = () => {
      if (timer) clearTimeout(timer);
      timer = null;
    };
    const startTimer = () => {
      if (timer || !Number.isFinite(timeoutMs)) return;
      timer = setTimeout(() => wait.reject(new VantrelError('ConnectionError', `cannot connect to ${this.endpoint} within ${timeoutMs} ms`)), timeoutMs);
    };
    if (this.#state !== 'waiting-permission') startTimer();
    const stopState = this.on('state', ({ state }) => {
      if (state === 'open') wait.resolve(this);
      else if (state === 'closed') wait.reject(new VantrelError('ConnectionError', `cannot connect to ${this.endpoint}`));
      else if (state === 'waiting-permission') stopTimer();
      else startTimer();
    });
    const stopFailure = this.on('unreachable', ({ error }) => wait.reject(error));
    wait.onEnd(() => {
      stopTimer();
      stopState();
      stopFailure();
    });
    return wait.promise;
  }

  // The service's version document ({ name, version, platform, protocol }); see version().
  version(options = {}) {
    return version({ url: this.#url, environment: this.#env, ...options });
  }

  start() {
    this.#closing = false;
    if (!this.#ws && !this.#retryTimer) this.#open();
    return this;
  }

  // Ends the connection for good. The service takes a page's goodbye as the end of the session:
  // it closes the page on the pad's screen, releases the pad and closes the other page's
  // connection too.
  close() {
    this.#closing = true;
    if (this.#retryTimer) {
      clearTimeout(this.#retryTimer);
      this.#retryTimer = null;
    }
    if (this.#ws) this.#ws.close(1000);
    else this.#setState('closed');
  }

  // Sends one command as it stands; throws NotConnected while the connection is not open.
  send(command, argument = '') {
    this.#sendText(buildCommand(command, argument));
  }

  // Sends a command and resolves once the service has finished it; rejects with DeviceError when
  // the service reports one of `errors` meanwhile. A "/sign" page hears no answer to its commands,
  // so for it this resolves once the command is sent.
  async request(command, argument = '', { errors = [], timeoutMs = this.timeoutMs } = {}) {
    const watch = this.#watchErrors(errors);
    try {
      this.send(command, argument);
      if (this.#role === 'pc') await this.fence({ timeoutMs, what: command });
    } finally {
      watch.stop();
    }
    if (watch.error) throw watch.error;
  }

  // Waits for the next message of one of `types` (the oldest waiter takes it), or rejects with
  // DeviceError on one of `errors`, Cancelled on one of `cancels`.
  waitFor(types, { errors = [], cancels = [], timeoutMs = this.timeoutMs, signal, onGiveUp, what } = {}) {
    const wait = deferred(what ?? types.join(' or '), { timeoutMs, signal, onGiveUp });
    const waiter = { types: new Set(types), errors: new Set(errors), cancels: new Set(cancels), wait };
    this.#waiters.push(waiter);
    wait.onEnd(() => {
      const at = this.#waiters.indexOf(waiter);
      if (at >= 0) this.#waiters.splice(at, 1);
    });
    return wait.promise;
  }

  // Ends the connection and opens a new one at once: the only way to make the service stop a
  // command that waits (a card read), since it stops when its page leaves.
  restart() {
    if (this.#closing) return;
    if (this.#ws) {
      this.#attempt = 0;
      this.#ws.close(1000);
    }
  }

  // ---- inside

  #setState(state) {
    if (this.#state === state) return;
    this.#state = state;
    this.#emit('state', { state });
  }

  #emit(type, detail) {
    this.dispatchEvent(new DetailEvent(type, { detail }));
  }

  #open() {
    this.#retryTimer = null;
    this.#setState(this.#everOpened ? 'reconnecting' : 'connecting');
    let ws;
    try {
      ws = new this.#WebSocket(this.endpoint);
    } catch (error) {
      this.#lost(null);
      return;
    }
    this.#ws = ws;
    let opened = false;
    this.#attemptAsked = false;
    ws.onopen = () => {
      opened = true;
      this.#attempt = 0;
      this.#everOpened = true;
      this.#setState('open');
    };
    ws.onmessage = (event) => this.#receive(event.data);
    ws.onclose = (event) => {
      if (this.#ws !== ws) return;
      this.#ws = null;
      if (!opened && !this.#closing) this.#explainFailure(this.#attemptAsked);
      this.#lost(event);
    };
    ws.onerror = () => {};
    this.#watchPermission(ws);
  }

  // While the browser asks its user about this page, the state says so; once the user allows it,
  // a waiting attempt goes on by itself and a failed one is tried again at once.
  async #watchPermission(ws) {
    if (!this.#permissionAsked) {
      this.#permissionAsked = true;
      const access = await localAccessPermission(this.#env);
      // Only a browser that guards WebSockets holds this connection for its question.
      this.#permission = access?.guardsWebSockets ? access.status : null;
      this.#permission?.addEventListener?.('change', () => {
        const state = this.#permission.state;
        this.#emit('permission', { state });
        if (state === 'granted' && !this.#ws && !this.#closing && this.#state !== 'open' && this.#state !== 'closed') {
          clearTimeout(this.#retryTimer);
          this.#attempt = 0;
          this.#open();
        }
      });
    }
    if (this.#permission?.state === 'prompt' && this.#ws === ws && ws.readyState === 0) {
      this.#attemptAsked = true;
      this.#emit('permission', { state: 'prompt' });
      this.#setState('waiting-permission');
    }
  }

  async #explainFailure(asked) {
    const error = await diagnose({ url: this.#url, environment: this.#env, asked });
    this.#emit('unreachable', { error });
  }

  #lost(event) {
    const reason = new VantrelError('ConnectionClosed', 'the connection to the service ended', event ? { code: event.code } : undefined);
    for (const fence of this.#fences.splice(0)) fence.reject(reason);
    for (const waiter of this.#waiters.slice()) waiter.wait.reject(reason);
    if (this.#closing || !this.#reconnect) {
      this.#setState('closed');
      return;
    }
    this.#setState(this.#everOpened ? 'reconnecting' : 'connecting');
    const { initialMs, maxMs, factor } = this.#backoff;
    const delay = Math.min(maxMs, initialMs * factor ** this.#attempt);
    this.#attempt += 1;
    const jittered = delay * (0.8 + 0.4 * Math.random());
    this.#retryTimer = setTimeout(() => this.#open(), jittered);
  }

  #sendText(text) {
    if (!this.#ws || this.#state !== 'open') {
      throw new VantrelError('NotConnected', `not connected to the service (${this.#state})`);
    }
    this.#ws.send(text);
  }

  // Resolves once the service has finished every command this page sent before (controlling page
  // only: the service answers a "/sign" page nothing).
  fence({ timeoutMs = this.timeoutMs, what = 'fence' } = {}) {
    if (this.#role !== 'pc') return Promise.reject(new TypeError('only the controlling page ("pc") hears answers'));
    const wait = deferred(what, { timeoutMs });
    this.#fences.push(wait);
    wait.onEnd(() => {
      const at = this.#fences.indexOf(wait);
      if (at >= 0) this.#fences.splice(at, 1);
    });
    this.#sendText(FENCE);
    return wait.promise;
  }

  #watchErrors(texts) {
    const watch = { texts: new Set(texts), error: null, stop: () => this.#errorWatches.delete(watch) };
    if (watch.texts.size) this.#errorWatches.add(watch);
    return watch;
  }

  #receive(data) {
    let message;
    try {
      message = JSON.parse(data);
    } catch {
      this.#emit('message', { raw: data });
      return;
    }
    const type = message && message.typeName;
    if (type === 'test' && this.#fences.length) {
      this.#fences[0].resolve();
      return;
    }
    this.#emit('message', message);
    switch (type) {
      case 'Error':
        this.#serviceError(message.message);
        return;
      case 'PiboFrameBase64':
        if (message.message) this.#emit('frame', { base64: message.message });
        break;
      case 'PiboSignBase64':
        this.#emit('signature', { base64: message.message });
        break;
      case 'PiboFingerBase64':
        this.#emit('fingerprint', { base64: message.message });
        break;
      case 'PiboSignFBase64':
        this.#emit('signatureWithFingerprint', { base64: message.message });
        break;
      case 'PiboResponse':
        this.#emit('button', { code: Number(message.message) });
        break;
      case 'PiboCancel':
        this.#emit('cancel', {});
        break;
      case 'PiboUnSign':
        this.#emit('unsigned', { message: message.message });
        break;
      default:
        break;
    }
    const waiter = this.#waiters.find((w) => w.types.has(type) || w.cancels.has(type));
    if (!waiter) return;
    if (waiter.cancels.has(type)) waiter.wait.reject(new VantrelError('Cancelled', `${type}: cancelled on the pad`));
    else waiter.wait.resolve(message);
  }

  #serviceError(text) {
    const error = new VantrelError('DeviceError', text);
    let owned = false;
    for (const watch of this.#errorWatches) {
      if (watch.texts.has(text) && !watch.error) {
        watch.error = error;
        owned = true;
        break;
      }
    }
    if (!owned) {
      const waiter = this.#waiters.find((w) => w.errors.has(text));
      if (waiter) {
        waiter.wait.reject(error);
        owned = true;
      }
    }
    this.#emit('error', { message: text, owned });
  }
}

// Connects to the service in a role ('pc', the controlling page, by default; 'sign', the page on
// the pad's screen) and resolves once the connection is open. A lost connection is opened again
// with growing pauses unless `reconnect` is false.
export async function connect(options = {}) {
  const client = new VantrelClient(options).start();
  try {
    return await client.opened(options.connectTimeoutMs ?? client.timeoutMs);
  } catch (error) {
    client.close();
    throw error;
  }
}

class Device {
  constructor(client) {
    this.client = client;
  }

  as(options) {
    return options?.as ?? this.client.images;
  }
}

export class Camera extends Device {
  // Opens the camera; frames then arrive as 'frame' events (see onFrame) every 60 ms, or less
  // often after a larger resolution. On failure the stream the service starts anyway (empty
  // frames) is stopped again.
  async open({ timeoutMs } = {}) {
    try {
      await this.client.request('PiboOpenCamera', '', { errors: [ServiceErrors.openCamera], timeoutMs });
    } catch (error) {
      if (error.name === 'DeviceError') this.client.send('PiboCloseCamera');
      throw error;
    }
  }

  // Calls `listener` with each frame as the caller asks (as: 'dataUrl', 'blob' or 'base64');
  // returns a function that stops it.
  onFrame(listener, options) {
    const as = this.as(options);
    return this.client.on('frame', ({ base64 }) => listener(toImage(base64, as)));
  }

  // The frame sizes the camera offers ([] when there is no supported camera).
  async resolutions({ timeoutMs } = {}) {
    this.client.send('PiboGetResolution');
    const answer = await this.client.waitFor(['PiboResolution'], { timeoutMs });
    return parseResolutions(answer.message ?? '');
  }

  // setResolution(1280, 720), setResolution('1280*720') or setResolution({ width, height }), each
  // with the options last.
  async setResolution(width, height, options = {}) {
    if (typeof height === 'object' && height !== null) {
      options = height;
      height = undefined;
    }
    const { timeoutMs } = options;
    let size = width;
    if (typeof width === 'object') size = `${width.width}*${width.height}`;
    else if (height !== undefined) size = `${width}*${height}`;
    await this.client.request('PiboSetResolution', size, { errors: [ServiceErrors.setResolution], timeoutMs });
  }

  // Swaps left and right of later frames and photos; a second call swaps them back. The mirror
  // belongs to the service and outlives pages and reopening the camera.
  async mirror({ timeoutMs } = {}) {
    await this.client.request('PiboSetLRMirror', '', { timeoutMs });
  }

  // A photo: a better-quality frame taken at the next frame tick.
  async takePhoto(options = {}) {
    this.client.send('PiboTakePhoto');
    const { message } = await this.client.waitFor(['PiboPhotoBase64'], { timeoutMs: options.timeoutMs ?? 5000, what: 'takePhoto' });
    if (!message) throw new VantrelError('NoPhoto', 'no photo: the camera is not open or gave no picture');
    return toImage(message, this.as(options));
  }

  async close({ timeoutMs } = {}) {
    await this.client.request('PiboCloseCamera', '', { timeoutMs });
  }
}

export class Pad extends Device {
  // Opens a page on the pad's screen (the second monitor). Rejects with DeviceError when no second
  // monitor is known: the page is then open all the same, but not on the pad's screen.
  async showPage(url, { timeoutMs } = {}) {
    await this.client.request('PiboExtendUrl', url, { errors: [ServiceErrors.extendedMode], timeoutMs });
  }

  async closePage({ timeoutMs } = {}) {
    await this.client.request('PiboCloseUrl', '', { timeoutMs });
  }

  // Buttons the pad reports when pressed: [{ left, top, right, bottom, code }], code not 1 to 6.
  // A press arrives as a 'button' event (see onButton). Replaces the buttons registered before.
  async registerButtons(buttons, { timeoutMs } = {}) {
    const fields = [];
    for (const b of buttons) {
      if (b.code >= 1 && b.code <= 6) throw new TypeError(`button code ${b.code}: codes 1 to 6 are the pad's own`);
      fields.push(b.left ?? 0, b.top ?? 0, b.right ?? 0, b.bottom ?? 0, b.code);
    }
    await this.client.request('PiboRegisterBtn', buildList(fields), { timeoutMs });
  }

  onButton(listener) {
    return this.client.on('button', ({ code }) => listener(code));
  }

  // Starts signing on the pad and resolves with the signature image once the signer confirms.
  // Rejects with Cancelled when the signer cancels; on a timeout or an abort the pad's signing
  // window is closed. `numbers` are the five start numbers the pad library takes.
  startSign(options = {}) {
    return this.#start('PiboStartSign', options, async (first) => toImage(first.message, this.as(options)), ['PiboSignBase64']);
  }

  // Starts fingerprint capture and resolves with { fingerprint, signatureWithFingerprint }
  // (the latter null when the pad wrote none).
  startFingerprint(options = {}) {
    const as = this.as(options);
    let second = null;
    const stopSecond = new AbortController();
    // Both images may arrive together: the second is waited for from the start.
    const waitForSecond = () => {
      second = this.client.waitFor(['PiboSignFBase64'], { timeoutMs: Number.POSITIVE_INFINITY, signal: stopSecond.signal });
      second.catch(() => {});
    };
    return this.#start('PiboStartFingerOnly', options, async (first) => {
      const grace = new Promise((resolve) => setTimeout(resolve, 3000, null));
      const other = await Promise.race([second.catch(() => null), grace]);
      stopSecond.abort();
      return { fingerprint: toImage(first.message, as), signatureWithFingerprint: other ? toImage(other.message, as) : null };
    }, ['PiboFingerBase64'], waitForSecond).finally(() => stopSecond.abort());
  }

  async #start(command, options, finish, types, alsoWait = () => {}) {
    const { numbers = [0, 0, 0, 0, 0], fingerConfirm = false, timeoutMs = 120000, signal } = options;
    if (numbers.length !== 5) throw new TypeError('numbers: the five start numbers');
    const list = buildList([...numbers, fingerConfirm ? 1 : 0]);
    this.client.send(command, list);
    alsoWait();
    const result = this.client.waitFor(types, {
      cancels: ['PiboCancel'],
      timeoutMs,
      signal,
      what: command,
      onGiveUp: () => {
        try {
          this.client.send('PiboCloseSign');
        } catch {
          // not connected: nothing to close
        }
      },
    });
    return finish(await result);
  }

  // Fingerprint capture during signing (the pad library's own number argument); the images come
  // as 'fingerprint' and 'signatureWithFingerprint' events.
  async startFinger(number = 0, { timeoutMs } = {}) {
    await this.client.request('PiboStartFinger', String(number), { timeoutMs });
  }

  async setTitle(title, numbers = [0, 0, 0, 0], flag = false, { timeoutMs } = {}) {
    await this.client.request('PiboSetTitle', buildList([title, ...numbers, flag ? 1 : 0]), { timeoutMs });
  }

  async mouseEnable(number, { timeoutMs } = {}) {
    await this.client.request('PiboMouseEnable', String(number), { timeoutMs });
  }

  // Closes the pad's signing window (a start that has not finished is dropped).
  async closeSign({ timeoutMs } = {}) {
    await this.client.request('PiboCloseSign', '', { timeoutMs });
  }

  // Closes the signing window and the page on the pad's screen.
  async close(options) {
    await this.closeSign(options);
    await this.closePage(options);
  }
}

export class Card extends Device {
  // Reads one identity card: waits until a card lies on the reader, then resolves with its record
  // ({ name, sex, birthdate, address, idnum, issue, effecte, expired, nation, photo }, the photo
  // as the caller asks). Rejects with DeviceError when the reader is not connected and NoRecord
  // when a card was read but no record could be made of it (its photo was missing). The service
  // waits for a card until the page leaves, so a timeout or an abort reconnects, which also ends
  // the pad's session, as any page's goodbye does. Only the controlling page gets records.
  async read(options = {}) {
    const { timeoutMs = 60000, signal } = options;
    const client = this.client;
    if (client.role !== 'pc') throw new TypeError('card records go to the controlling page ("pc") only');
    client.send('PiboReadIDCard');
    const record = client.waitFor(['PiboIDCardInfo'], {
      errors: [ServiceErrors.readCard],
      timeoutMs,
      signal,
      onGiveUp: () => client.restart(),
      what: 'card read',
    });
    // The command has ended once the fence behind it is answered: a record or an error would have
    // come first.
    const ended = client.fence({ timeoutMs: Number.POSITIVE_INFINITY }).then(
      () => {
        throw new VantrelError('NoRecord', 'a card was read, but no record could be made of it (no photo)');
      },
      () => new Promise(() => {}),
    );
    const message = await Promise.race([record, ended]);
    const card = { ...message.message };
    card.photo = card.photo ? toImage(card.photo, this.as(options)) : null;
    return card;
  }
}
