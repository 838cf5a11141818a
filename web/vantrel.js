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

  // Whether `error` is one of the client's errors: for a catch clause, whose error is of no known
  // type. Also true for one made by another copy of the client (a page with two bundles).
  static is(error) {
    return error instanceof VantrelError ||
      (error instanceof Error && typeof error.name === 'string' && error[VANTREL_ERROR] === true);
  }
}
const VANTREL_ERROR = Symbol.for('vantrel.error');
Object.defineProperty(VantrelError.prototype, VANTREL_ERROR, { value: true });

export const isVantrelError = (error) => VantrelError.is(error);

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

// The names browsers give the permission to reach this computer: 'loopback-network' (this computer
// alone; Chromium and Firefox) and 'local-network-access' (Chromium's older, wider one).
const LOCAL_ACCESS_PERMISSIONS = ['loopback-network', 'local-network-access'];

// How long a connection may stay unanswered before the client takes it that the browser holds it
// for its question. A running service answers within milliseconds, and a browser that cannot reach
// one fails the attempt about as fast, so only a question holds it this long.
export const QUESTION_SHOWN_AFTER_MS = 1000;

// How long the check whether the service answers may take. A browser that holds the check for its
// own question has reached the service: that counts as an answer.
const PROBE_HELD_AFTER_MS = 1500;

// Where this page lives: on this computer (its browser never asks about it), or on a host whose
// name or address says it is on the local network.
function pageHost(env) {
  const host = String(env.location?.hostname ?? '').toLowerCase().replace(/^\[|\]$/g, '');
  const loopback = host === 'localhost' || host.endsWith('.localhost') || /^127\./.test(host) || host === '::1';
  const privateAddress = /^(10\.|192\.168\.|169\.254\.|172\.(1[6-9]|2\d|3[01])\.)/.test(host) || /^f[cde]/.test(host) && host.includes(':');
  const intranetName = host !== '' && !host.includes('.') && !host.includes(':') ||
    /\.(local|lan|internal|intranet|corp|home\.arpa)$/.test(host);
  return { loopback, intranet: privateAddress || intranetName };
}

// Whether the frame's parent passed the permission on, by name: null where this page is no frame or
// the browser cannot tell, else the names the frame may use.
function namesTheFrameMayUse(env) {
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
  return names.filter((name) => policy.allowsFeature(name));
}

async function queryPermission(permissions, name) {
  try {
    return await permissions.query({ name });
  } catch {
    return null; // a name this browser does not know
  }
}

// What the page can see of the browser's guard over this computer, each time afresh:
//   permission        the PermissionStatus that guards this page (the one a frame was given), or null
//   frameBlocked      a frame whose <iframe> passed neither permission on
//   asksBeforeReach   the browser asks about a request before it connects (Chromium, told by its
//                     own permission name): after its question was closed, a probe would bring it up
//                     again
//   secure, loopbackPage, intranetPage, reachedBefore (this origin has connected without being asked)
async function browserGuard(env = globalThis) {
  await pendingMarks.get(env);
  return readGuard(env);
}

async function readGuard(env) {
  const host = pageHost(env);
  const frameNames = namesTheFrameMayUse(env);
  const guard = {
    permission: null,
    frameBlocked: frameNames !== null && frameNames.length === 0,
    asksBeforeReach: false,
    secure: env.isSecureContext !== false,
    loopbackPage: host.loopback,
    intranetPage: host.intranet,
    reachedBefore: readReachedMark(env),
  };
  const permissions = env.navigator?.permissions;
  if (!permissions?.query) return guard;
  guard.asksBeforeReach = (await queryPermission(permissions, 'local-network-access')) !== null;
  for (const name of frameNames ?? LOCAL_ACCESS_PERMISSIONS) {
    const status = await queryPermission(permissions, name);
    if (status) {
      guard.permission = status;
      break;
    }
  }
  return guard;
}

// Browsers let some pages through without asking while their permission reads 'prompt' or
// 'denied' (an intranet page, over https or http); such a page cannot see that it is one. Once it
// has connected that way, this mark (in the origin's own storage) says its browser does not ask
// about it, so a later failure may be checked with a probe that asks nothing.
const REACHED_MARK = 'vantrel:reached-without-asking';

function readReachedMark(env) {
  try {
    return env.localStorage?.getItem(REACHED_MARK) === '1';
  } catch {
    return false; // storage off for this page
  }
}

// The mark is written once the permission has been read, which takes a round trip to the browser:
// a failure right after a connection (a page that connects, closes and connects again) waits for it.
const pendingMarks = new WeakMap();

function markReachedWithoutAsking(env) {
  const marking = (async () => {
    const guard = await readGuard(env);
    if (guard.loopbackPage || !guard.permission || guard.permission.state === 'granted') return;
    try {
      env.localStorage?.setItem(REACHED_MARK, '1');
    } catch {
      // storage off: the page is told less exactly later, no more
    }
  })();
  pendingMarks.set(env, marking);
  return marking;
}

// The service's web address for a WebSocket address: ws://127.0.0.1:12001/pc → http://127.0.0.1:12001/
export function serviceOrigin(url = DEFAULT_URL) {
  const address = new URL(url);
  address.protocol = address.protocol === 'wss:' || address.protocol === 'https:' ? 'https:' : 'http:';
  return address.origin;
}

// Whether anything answers at the service's address: 'answers', 'none', or 'held' when the browser
// holds the request for its question (it has reached the service). An opaque (no-cors) request
// needs no CORS, so it tells a running service from none whatever the service's page rules say.
async function probeService(url, env, heldAfterMs = PROBE_HELD_AFTER_MS) {
  if (typeof env.fetch !== 'function') return 'none';
  const abort = new AbortController();
  let held = false;
  const timer = setTimeout(() => {
    held = true;
    abort.abort();
  }, heldAfterMs);
  try {
    await env.fetch(`${serviceOrigin(url)}/version.json`, { mode: 'no-cors', cache: 'no-store', signal: abort.signal });
    return 'answers';
  } catch {
    return held ? 'held' : 'none';
  } finally {
    clearTimeout(timer);
  }
}

const blocked = (reason, message) => new VantrelError('BlockedByBrowser', message, undefined, reason);

const Messages = {
  notRunning: (url) => `no service answers at ${serviceOrigin(url)}: it is not running or not installed (start it, or install it)`,
  refused: (url) => `the service at ${serviceOrigin(url)} refused this page: its page rules (Vantrel.ini, or the user's answer) do not let it in; the service's log names the rule`,
};

// Names the cause when an attempt to reach the service failed, from facts in this order: could
// the page reach the service at all, did the service refuse the page, was the browser asking, did
// the browser block the page. `asked`: the attempt was held open while the browser's permission
// read 'prompt' (its question was on screen). `whenRunning` makes the error for a service that
// answers (the caller's own failure then lies with the service).
export async function diagnose({ url = DEFAULT_URL, environment = globalThis, asked = false, whenRunning } = {}) {
  const env = environment;
  const guard = await browserGuard(env);
  const state = guard.permission?.state ?? null;
  const running = () => (whenRunning ? whenRunning() : new VantrelError('RefusedByService', Messages.refused(url)));
  const notRunning = () => new VantrelError('NotRunning', Messages.notRunning(url));

  if (guard.frameBlocked) {
    return blocked(BlockReasons.frameNotAllowed,
      'the browser blocks this frame from reaching the service: its <iframe> needs allow="loopback-network" ' +
      '(or allow="local-network-access"); the browser asks about, and its policy names, the top-level page, ' +
      'Vantrel.ini this frame\'s origin');
  }
  if (state === 'denied' && guard.secure && !guard.loopbackPage) {
    return blocked(BlockReasons.permissionDenied,
      'the browser blocks this page from reaching apps on this device (Block was chosen, or a policy says so): ' +
      'allow it in the site\'s settings, or ask the administrator for the browser policy');
  }
  // A page its browser lets through without asking (by its address, or seen before): a probe asks
  // nothing there, and a connection held open was held by the service's own question.
  const unasked = guard.intranetPage || guard.reachedBefore;
  if (state === 'denied' && !guard.secure) {
    // Browsers report the permission denied on every page served over http, yet let intranet
    // pages through: only a public one is blocked.
    if ((await probeService(url, env)) !== 'none') return running();
    if (unasked) return notRunning();
    return blocked(BlockReasons.insecurePage,
      'no connection from a page served over http: browsers block public pages served over http from reaching this ' +
      'computer (serve this page over https); on an intranet page it means the service is not running');
  }
  const dismissed = () => blocked(BlockReasons.permissionDismissed,
    'the browser\'s question whether this page may reach apps on this device was closed without Allow');
  if (asked && state === 'prompt' && !guard.loopbackPage && guard.asksBeforeReach && !unasked) {
    // Such a browser asks before it connects, and would ask about a probe again.
    return dismissed();
  }
  // The permission is granted, the browser has none, or it did not ask about this attempt (one that
  // asks before it connects asks about a probe no more than about the connection; one that asks
  // once it has reached the service holds the probe, which then counts as an answer): a probe
  // settles whether anything answers.
  const probe = await probeService(url, env);
  if (probe === 'none') return notRunning();
  if (asked && state === 'prompt' && !unasked) return dismissed();
  return running();
}

// Whether a fetch from this page to the service can go without the browser asking its user.
function fetchAsksNothing(guard) {
  const state = guard.permission?.state ?? null;
  return state === null || state === 'granted' || guard.loopbackPage;
}

// The service's version document, { name, version, platform, protocol }, for a page that wants
// to ask for an update, read over HTTP. It never brings up the browser's question: where the
// browser would ask, this rejects with NotAllowed, and a connected client's version() asks the
// service over its connection instead. The service shows the document only to pages its rules let
// in without asking; to others (and where it cannot be reached) this rejects with the named cause.
export async function version({ url = DEFAULT_URL, environment = globalThis, timeoutMs = 5000 } = {}) {
  const env = environment;
  const guard = await browserGuard(env);
  if (!fetchAsksNothing(guard)) {
    if (guard.permission?.state === 'denied' || guard.frameBlocked) throw await diagnose({ url, environment: env });
    throw new VantrelError('NotAllowed',
      'reading the version here would make the browser ask its user about this page: connect() first and use the client\'s version()');
  }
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
      'the service shows its version over HTTP only to pages its rules let in (an allow entry in Vantrel.ini, or the user\'s Allow)') });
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
  if (as === 'blob') return new Blob([base64ToBytes(padded)], { type });
  throw new TypeError(`images come as 'dataUrl', 'blob' or 'base64', not ${as}`);
}

// The bytes of a padded Base64 text: decoded natively where the runtime can
// (Uint8Array.fromBase64), else through atob with one pass over its result.
export function base64ToBytes(padded) {
  if (typeof Uint8Array.fromBase64 === 'function') return Uint8Array.fromBase64(padded);
  const binary = atob(padded);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

// An image the service sent, decoded into an ImageBitmap by createImageBitmap, which browsers run
// off the page's main thread, so a canvas draws it without decoding on that thread.
export function toImageBitmap(base64, environment = globalThis) {
  if (typeof environment.createImageBitmap !== 'function') {
    return Promise.reject(new TypeError('this browser has no createImageBitmap: ask for \'blob\' or \'dataUrl\' images'));
  }
  return environment.createImageBitmap(toImage(base64, 'blob'));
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
  #guard = null; // what the page sees of the browser's guard over this computer (browserGuard)
  #guardWatched = false;
  #diagnosing = null; // the check of a failed attempt, which the next attempt waits for
  #attemptAsked = false; // the browser's question held this attempt open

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

  // The service's version document ({ name, version, platform, protocol }). Connected as the
  // controlling page, it asks the service over the connection (the browser never asks its user
  // about that); otherwise, or from a service that does not know the question, as version() does.
  async version(options = {}) {
    const { timeoutMs = this.timeoutMs } = options;
    if (this.#state === 'open' && this.#role === 'pc') {
      const stop = new AbortController();
      const answer = this.waitFor(['VantrelVersion'], { timeoutMs, signal: stop.signal, what: 'version' });
      answer.catch(() => {});
      try {
        this.send('VantrelVersion');
        // Commands run in order, so an answer comes before the fence's; a fence first means the
        // service does not know the question.
        const first = await Promise.race([answer, this.fence({ timeoutMs, what: 'version' }).then(() => null)]);
        if (first?.message) return first.message;
      } finally {
        stop.abort();
      }
    }
    return version({ url: this.#url, environment: this.#env, timeoutMs });
  }

  start() {
    this.#closing = false;
    if (!this.#ws && !this.#retryTimer && !this.#diagnosing) this.#open();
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
    const questionTimer = setTimeout(() => this.#questionShown(ws), QUESTION_SHOWN_AFTER_MS);
    ws.onopen = () => {
      clearTimeout(questionTimer);
      opened = true;
      this.#attempt = 0;
      this.#everOpened = true;
      markReachedWithoutAsking(this.#env);
      this.#setState('open');
    };
    ws.onmessage = (event) => this.#receive(event.data);
    ws.onclose = (event) => {
      clearTimeout(questionTimer);
      if (this.#ws !== ws) return;
      this.#ws = null;
      const diagnosis = !opened && !this.#closing ? this.#explainFailure(this.#attemptAsked) : null;
      this.#lost(event, diagnosis);
    };
    ws.onerror = () => {};
    this.#watchPermission();
  }

  // Looks once at the browser's guard and follows its permission: once the user allows the page, a
  // failed attempt is tried again at once (a held one goes on by itself).
  async #watchPermission() {
    if (this.#guardWatched) return;
    this.#guardWatched = true;
    this.#guard = await browserGuard(this.#env);
    const permission = this.#guard.permission;
    permission?.addEventListener?.('change', () => {
      const state = permission.state;
      this.#emit('permission', { state });
      if (state === 'granted' && !this.#ws && !this.#closing && this.#state !== 'open' && this.#state !== 'closed') {
        clearTimeout(this.#retryTimer);
        this.#attempt = 0;
        this.#open();
      }
    });
  }

  // An attempt still unanswered after QUESTION_SHOWN_AFTER_MS while the permission reads 'prompt'
  // is held by the browser's question (pages of this computer are never asked about). Until then
  // a 'prompt' says nothing: browsers report it before they have asked anything.
  #questionShown(ws) {
    const guard = this.#guard;
    if (this.#ws !== ws || ws.readyState !== 0 || !guard || guard.loopbackPage) return;
    if (guard.permission?.state !== 'prompt') return;
    this.#attemptAsked = true;
    this.#emit('permission', { state: 'prompt' });
    this.#setState('waiting-permission');
  }

  async #explainFailure(asked) {
    try {
      const error = await diagnose({ url: this.#url, environment: this.#env, asked });
      this.#emit('unreachable', { error });
    } catch {
      // a browser that fails its own queries: the attempt stays unexplained, and is tried again
    }
  }

  // `diagnosis`: the check of why the attempt failed, still running. The next attempt waits for it:
  // a browser may drop a check that is waiting for its question when the page tries again.
  #lost(event, diagnosis = null) {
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
    const retry = () => {
      this.#retryTimer = setTimeout(() => this.#open(), jittered);
    };
    if (!diagnosis) {
      retry();
      return;
    }
    this.#diagnosing = diagnosis.finally(() => {
      this.#diagnosing = null;
      if (!this.#closing && !this.#ws && !this.#retryTimer && this.#state !== 'open' && this.#state !== 'closed') retry();
    });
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

  // Calls `listener` with each frame as the caller asks (as: 'dataUrl', 'blob', 'base64', or
  // 'bitmap': an ImageBitmap decoded off the main thread, the listener's to close() once drawn);
  // returns a function that stops it. Bitmaps come in order; a frame that arrives while the one
  // before is still being decoded waits, and a newer one takes its place, so a slow page shows the
  // latest frame rather than falling behind.
  onFrame(listener, options) {
    const as = this.as(options);
    if (as !== 'bitmap') return this.client.on('frame', ({ base64 }) => listener(toImage(base64, as)));
    let decoding = false;
    let next = null;
    let stopped = false;
    const decode = (base64) => {
      decoding = true;
      toImageBitmap(base64).then(
        (bitmap) => (stopped ? bitmap.close() : listener(bitmap)),
        (error) => this.client.dispatchEvent(new DetailEvent('frameerror', { detail: { error } })),
      ).finally(() => {
        decoding = false;
        if (next !== null && !stopped) {
          const latest = next;
          next = null;
          decode(latest);
        }
      });
    };
    const stop = this.client.on('frame', ({ base64 }) => {
      if (decoding) next = base64;
      else decode(base64);
    });
    return () => {
      stopped = true;
      stop();
    };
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
