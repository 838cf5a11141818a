// Unit tests of web/vantrel.js against a small fake of the service: a real WebSocket server on
// loopback that runs each page's commands one after another, answers a text without ":" with the
// test reply, and sends what each scripted command sends.
import assert from 'node:assert/strict';
import { once } from 'node:events';
import http from 'node:http';
import { afterEach, describe, test } from 'node:test';
import WebSocket, { WebSocketServer } from 'ws';

import {
  BlockReasons, VantrelClient, buildCommand, buildList, connect, padBase64, parseResolutions, toImage, version, versionAtLeast,
} from '../../web/vantrel.js';

const JPEG = '/9j/4AAQSkZJRgABAQ'; // the start of a JPEG, unpadded
const PNG = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAAB'; // the start of a PNG
const msg = (typeName, message) => JSON.stringify(message === undefined ? { typeName } : { typeName, message });
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
async function waitUntil(check, timeoutMs = 3000) {
  const deadline = Date.now() + timeoutMs;
  while (!check()) {
    if (Date.now() > deadline) throw new Error('not within the time');
    await sleep(10);
  }
}

const VERSION = { name: 'Vantrel', version: '1.0.0', platform: 'linux x86_64', protocol: 1 };

// The fake service. `script[command](argument, page)` may send messages with page.send(...) and
// return a promise: the page's next command waits for it, as with the real service. Like the real
// one it answers GET /version.json, with CORS for the origins in `allowed`, and refuses pages
// with 403 while `refuse` is set.
class FakeService {
  constructor(script = {}) {
    this.script = script;
    this.received = [];
    this.paths = [];
    this.pages = new Set();
    this.allowed = new Set();
    this.refuse = false;
    this.http = http.createServer((request, response) => {
      const origin = request.headers.origin;
      const headers = { 'content-type': 'application/json', vary: 'Origin' };
      if (origin && this.allowed.has(origin)) headers['access-control-allow-origin'] = origin;
      response.writeHead(request.url === '/version.json' ? 200 : 404, headers);
      response.end(JSON.stringify(VERSION));
    });
    this.server = new WebSocketServer({ server: this.http, verifyClient: (info, done) => done(!this.refuse, 403) });
    this.server.on('connection', (socket, request) => this.#serve(socket, request.url));
    this.http.listen(0, '127.0.0.1');
  }

  async ready() {
    if (!this.http.address()) await once(this.http, 'listening');
    return `ws://127.0.0.1:${this.http.address().port}`;
  }

  #serve(socket, path) {
    this.paths.push(path);
    this.pages.add(socket);
    socket.on('close', () => this.pages.delete(socket));
    let queue = Promise.resolve();
    socket.on('message', (data) => {
      const text = data.toString();
      this.received.push(text);
      queue = queue.then(async () => {
        if (!text.includes(':')) {
          if (this.script.silent) return;
          socket.send(msg('test'));
          return;
        }
        const { method, param } = JSON.parse(text);
        const run = this.script[method];
        if (run) await run(param, socket);
      });
    });
  }

  commands() {
    return this.received.filter((t) => t.includes(':')).map((t) => JSON.parse(t).method);
  }

  dropPages() {
    for (const socket of this.pages) socket.close(1000);
  }

  close() {
    for (const socket of this.pages) socket.terminate();
    this.server.close();
    return new Promise((resolve) => this.http.close(resolve));
  }
}

const cleanups = [];
afterEach(async () => {
  for (const cleanup of cleanups.splice(0).reverse()) await cleanup();
});

async function setUp(script, options = {}) {
  const service = new FakeService(script);
  cleanups.push(() => service.close());
  const client = await connect({ url: await service.ready(), WebSocket, timeoutMs: 2000, ...options });
  cleanups.push(() => client.close());
  return { service, client };
}

async function rejectsNamed(promise, name, message) {
  await assert.rejects(promise, (error) => {
    assert.equal(error.name, name, `${error.name}: ${error.message}`);
    if (message) assert.match(error.message, message);
    return true;
  });
}

describe('texts for the service', () => {
  test('commands are one compact object, command first; texts the service would change are refused', () => {
    assert.equal(buildCommand('PiboSetResolution', '1280*720'), '{"method":"PiboSetResolution","param":"1280*720"}');
    assert.equal(buildCommand('PiboExtendUrl', 'http://127.0.0.1:12001/sign.html?a=1,b=2'),
      '{"method":"PiboExtendUrl","param":"http://127.0.0.1:12001/sign.html?a=1,b=2"}');
    assert.equal(buildCommand('PiboSetTitle', '请签名@0@0@0@0@1@'), '{"method":"PiboSetTitle","param":"请签名@0@0@0@0@1@"}');
    for (const bad of ['a}b', 'say "hi"', 'back\\slash', 'line\nbreak']) {
      assert.throws(() => buildCommand('PiboExtendUrl', bad), TypeError, bad);
    }
  });

  test('lists end every field with "@"; flags are 1 or 0; a field may not hold "@"', () => {
    assert.equal(buildList([1, 2, 3, 4, 31, 5, 6, 7, 8, 32]), '1@2@3@4@31@5@6@7@8@32@');
    assert.equal(buildList(['Title', 0, 0, 0, 0, true]), 'Title@0@0@0@0@1@');
    assert.equal(buildList([]), '');
    assert.throws(() => buildList(['a@b']), TypeError);
  });

  test('resolutions and images as the service writes them', async () => {
    assert.deepEqual(parseResolutions('640*480@1280*720'), [
      { width: 640, height: 480, text: '640*480' }, { width: 1280, height: 720, text: '1280*720' }]);
    assert.deepEqual(parseResolutions(''), []);
    // Unpadded Base64 of "a", "ab", "abc".
    assert.deepEqual(['YQ', 'YWI', 'YWJj', ''].map(padBase64), ['YQ==', 'YWI=', 'YWJj', '']);
    assert.equal(toImage(JPEG), `data:image/jpeg;base64,${padBase64(JPEG)}`);
    assert.equal(toImage(PNG, 'dataUrl').slice(0, 22), 'data:image/png;base64,');
    const blob = toImage('YWI', 'blob');
    assert.equal(blob.size, 2);
    assert.equal(await blob.text(), 'ab');
    assert.throws(() => toImage('YQ', 'jpeg'), TypeError);
  });
});

describe('connection', () => {
  test('connects on the role\'s path and reports its state', async () => {
    const service = new FakeService();
    cleanups.push(() => service.close());
    const url = await service.ready();
    const states = [];
    const pc = new VantrelClient({ url, WebSocket });
    pc.on('state', ({ state }) => states.push(state));
    pc.start();
    await pc.opened();
    const sign = await connect({ url: `${url}/`, role: 'sign', WebSocket });
    assert.deepEqual(service.paths, ['/pc', '/sign']);
    assert.deepEqual(states, ['connecting', 'open']);
    pc.close();
    sign.close();
    await sleep(50);
    assert.equal(pc.state, 'closed');
    assert.throws(() => new VantrelClient({ role: 'admin', WebSocket }), TypeError);
  });

  test('a service that is not there is NotRunning at once, not a hang', async () => {
    const service = new FakeService();
    const url = await service.ready();
    await service.close();
    const started = Date.now();
    await rejectsNamed(connect({ url, WebSocket, connectTimeoutMs: 5000 }), 'NotRunning');
    assert.ok(Date.now() - started < 1000);
  });

  test('a lost connection fails what waits with ConnectionClosed and comes back with backoff', async () => {
    const { service, client } = await setUp({}, { backoff: { initialMs: 50, maxMs: 200 } });
    const states = [];
    client.on('state', ({ state }) => states.push(state));
    const waiting = client.waitFor(['PiboResolution']);
    service.dropPages();
    await rejectsNamed(waiting, 'ConnectionClosed');
    assert.throws(() => client.send('PiboGetResolution'), { name: 'NotConnected' });
    await client.opened();
    assert.deepEqual(states, ['reconnecting', 'open']);
    assert.equal(service.paths.length, 2);
    await client.request('PiboCloseCamera'); // works again
  });

  test('requests resolve once the service has finished them; a silent service gives TimeoutError', async () => {
    let finished = false;
    const { client } = await setUp({ PiboSetLRMirror: async () => { await sleep(100); finished = true; } });
    await client.request('PiboSetLRMirror');
    assert.ok(finished, 'resolved before the command finished');

    const quiet = await setUp({ silent: true }, { timeoutMs: 300 });
    await rejectsNamed(quiet.client.camera.mirror(), 'TimeoutError', /PiboSetLRMirror/);
    await rejectsNamed(quiet.client.camera.resolutions({ timeoutMs: 200 }), 'TimeoutError');
  });

  test('an error a request owns rejects it; other errors are events', async () => {
    const { client } = await setUp({
      PiboSetResolution: (arg, page) => page.send(msg('Error', 'Failed to set the camera resolution')),
      PiboCloseUrl: (arg, page) => page.send(msg('Error', 'Device connection failed')),
    });
    const events = [];
    client.on('error', (e) => events.push(e));
    await rejectsNamed(client.camera.setResolution(1280, 720), 'DeviceError', /resolution/);
    await client.pad.closePage(); // not its error: resolves, and the error is reported
    assert.deepEqual(events, [
      { message: 'Failed to set the camera resolution', owned: true },
      { message: 'Device connection failed', owned: false },
    ]);
  });
});

describe('camera', () => {
  test('open, frames, resolutions, a photo, and the arguments sent', async () => {
    const { service, client } = await setUp({
      PiboOpenCamera: (arg, page) => {
        page.send(msg('PiboFrameBase64', ''));
        page.send(msg('PiboFrameBase64', JPEG));
      },
      PiboGetResolution: (arg, page) => page.send(msg('PiboResolution', '640*480@800*600')),
      PiboTakePhoto: (arg, page) => setTimeout(() => page.send(msg('PiboPhotoBase64', JPEG)), 50),
    });
    const frames = [];
    client.camera.onFrame((image) => frames.push(image), { as: 'base64' });
    await client.camera.open();
    await sleep(20);
    assert.deepEqual(frames, [padBase64(JPEG)], 'empty frames are not reported');
    assert.deepEqual((await client.camera.resolutions()).map((r) => r.text), ['640*480', '800*600']);
    await client.camera.setResolution({ width: 1920, height: 1080 });
    await client.camera.setResolution('800*600', { timeoutMs: 1000 }); // options after a size, not a height
    assert.ok((await client.camera.takePhoto({ as: 'blob' })) instanceof Blob);
    const sent = service.received.filter((t) => t.includes('PiboSetResolution')).map((t) => JSON.parse(t).param);
    assert.deepEqual(sent, ['1920*1080', '800*600']);
  });

  test('frames as bitmaps: in order, the newest while one is decoding, a bad one an event', async () => {
    // A decoder as slow as a browser's on a large frame; the frame's first byte names it.
    const decoded = [];
    globalThis.createImageBitmap = async (blob) => {
      const first = new Uint8Array(await blob.arrayBuffer())[0];
      await sleep(30);
      if (first === 0xff) throw new DOMException('The source image could not be decoded.', 'InvalidStateError');
      decoded.push(first);
      return { first, close: () => {} };
    };
    cleanups.push(() => { delete globalThis.createImageBitmap; });
    const frame = (byte) => btoa(String.fromCharCode(byte, 0, 0)).replace(/=+$/, '');
    const { client } = await setUp({
      PiboOpenCamera: (arg, page) => {
        for (const byte of [1, 2, 3, 4, 0xff]) page.send(msg('PiboFrameBase64', frame(byte)));
        setTimeout(() => page.send(msg('PiboFrameBase64', frame(6))), 200);
      },
    });
    const shown = [];
    const failures = [];
    client.on('frameerror', ({ error }) => failures.push(error.name));
    client.camera.onFrame((bitmap) => shown.push(bitmap.first), { as: 'bitmap' });
    await client.camera.open();
    await waitUntil(() => shown.includes(6));
    // 1 was decoding while 2 to 5 came: only the newest of them (the bad one) was decoded next.
    assert.deepEqual(shown, [1, 6]);
    assert.deepEqual(failures, ['InvalidStateError']);
    assert.deepEqual(decoded, [1, 6]);
  });

  test('a failed open stops the empty stream again; a photo without a camera is NoPhoto', async () => {
    const { service, client } = await setUp({
      PiboOpenCamera: (arg, page) => page.send(msg('Error', 'Failed to open the camera')),
      PiboTakePhoto: (arg, page) => page.send(msg('PiboPhotoBase64', '')),
    });
    await rejectsNamed(client.camera.open(), 'DeviceError', /open the camera/);
    await rejectsNamed(client.camera.takePhoto(), 'NoPhoto');
    assert.deepEqual(service.commands(), ['PiboOpenCamera', 'PiboCloseCamera', 'PiboTakePhoto']);
  });
});

describe('pad', () => {
  test('signing resolves with the signature; buttons are events; a cancel rejects', async () => {
    const { service, client } = await setUp({
      PiboStartSign: (arg, page) => setTimeout(() => {
        page.send(msg('PiboResponse', '31'));
        page.send(msg('PiboSignBase64', PNG));
      }, 30),
      PiboStartFingerOnly: (arg, page) => page.send(msg('PiboCancel')),
    });
    const buttons = [];
    client.pad.onButton((code) => buttons.push(code));
    await client.pad.registerButtons([{ left: 1, top: 2, right: 3, bottom: 4, code: 31 }, { code: 32 }]);
    const signature = await client.pad.startSign({ numbers: [1, 2, 3, 4, 5], fingerConfirm: true });
    assert.equal(signature, `data:image/png;base64,${padBase64(PNG)}`);
    assert.deepEqual(buttons, [31]);
    await rejectsNamed(client.pad.startFingerprint(), 'Cancelled');
    const params = service.received.filter((t) => t.includes(':')).map((t) => JSON.parse(t).param);
    assert.deepEqual(params, ['1@2@3@4@31@0@0@0@0@32@', '1@2@3@4@5@1@', '0@0@0@0@0@0@']);
    await assert.rejects(client.pad.registerButtons([{ code: 2 }]), TypeError);
    await assert.rejects(client.pad.showPage('http://127.0.0.1/{x}'), TypeError);
  });

  test('fingerprint gives both images, or the first alone when the pad wrote one', async () => {
    let second = true;
    const { client } = await setUp({
      PiboStartFingerOnly: (arg, page) => {
        page.send(msg('PiboFingerBase64', PNG));
        if (second) page.send(msg('PiboSignFBase64', PNG));
      },
    });
    const both = await client.pad.startFingerprint({ as: 'base64' });
    assert.deepEqual(both, { fingerprint: padBase64(PNG), signatureWithFingerprint: padBase64(PNG) });
    second = false;
    const started = Date.now();
    const one = await client.pad.startFingerprint({ as: 'base64' });
    assert.equal(one.signatureWithFingerprint, null);
    assert.ok(Date.now() - started < 3500);
  });

  test('a signing nobody finishes times out or is aborted, and the pad\'s window is closed', async () => {
    const { service, client } = await setUp({});
    await rejectsNamed(client.pad.startSign({ timeoutMs: 100 }), 'TimeoutError');
    const abort = new AbortController();
    const signing = client.pad.startSign({ signal: abort.signal });
    abort.abort();
    await rejectsNamed(signing, 'AbortError');
    await client.fence();
    assert.deepEqual(service.commands(), ['PiboStartSign', 'PiboCloseSign', 'PiboStartSign', 'PiboCloseSign']);
  });

  test('a showPage without the pad\'s screen rejects with the service\'s text', async () => {
    const { client } = await setUp({
      PiboExtendUrl: (arg, page) => page.send(msg('Error', 'Please confirm extended mode is set or not')),
    });
    await rejectsNamed(client.pad.showPage('http://127.0.0.1:12001/sign.html'), 'DeviceError', /extended mode/);
  });
});

describe('card', () => {
  const RECORD = { name: '王小明', sex: '男', birthdate: '19880512', address: 'a', idnum: '1', issue: 'b',
    effecte: '20180601', expired: '20380601', nation: '汉', photo: JPEG };

  test('the record with its photo as asked; a reader error; a read without a record', async () => {
    let outcome = 'record';
    const { client } = await setUp({
      PiboReadIDCard: async (arg, page) => {
        await sleep(50); // waiting for a card
        if (outcome === 'record') page.send(JSON.stringify({ typeName: 'PiboIDCardInfo', message: RECORD }));
        if (outcome === 'error') page.send(msg('Error', 'Failed to read the card'));
      },
    });
    const card = await client.card.read();
    assert.equal(card.name, '王小明');
    assert.equal(card.photo, `data:image/jpeg;base64,${padBase64(JPEG)}`);
    assert.ok((await client.card.read({ as: 'blob' })).photo instanceof Blob);
    outcome = 'error';
    await rejectsNamed(client.card.read(), 'DeviceError', /read the card/);
    outcome = 'nothing';
    await rejectsNamed(client.card.read(), 'NoRecord');
  });

  test('cancelling a wait for a card leaves and comes back, so the service stops waiting', async () => {
    const { service, client } = await setUp({ PiboReadIDCard: () => new Promise(() => {}) }, { backoff: { initialMs: 20 } });
    const abort = new AbortController();
    const reading = client.card.read({ signal: abort.signal });
    await sleep(50);
    abort.abort();
    await rejectsNamed(reading, 'AbortError');
    await new Promise((resolve) => { const stop = client.on('state', () => { stop(); resolve(); }); }); // reconnecting
    await client.opened();
    assert.equal(service.paths.length, 2);
    await rejectsNamed(client.card.read({ timeoutMs: 100 }), 'TimeoutError');
  });
});

// What a browser shows a page of itself: its address, its secure context, its Local Network
// Access permission (an EventTarget whose state the test changes) by the names it knows, the
// frame's permissions policy, storage, and a fetch that keeps to CORS as a browser does (an answer
// without Access-Control-Allow-Origin is a TypeError). `fetches` counts the requests the page made.
class Permission extends EventTarget {
  constructor(state) {
    super();
    this.state = state;
  }

  set(state) {
    this.state = state;
    this.dispatchEvent(new Event('change'));
  }
}

// `firefox`: the permission goes by 'loopback-network' alone ('local-network-access' throws there).
// `frame`: the names the <iframe> passed on (null: a top-level page); a name not passed on reads
// denied. `blocks`: the browser fails every request to the service.
function browser({ host = 'counter.example', origin = `https://${host}`, secure = true, permission = null, frame = null,
  blocks = false, firefox = false, permissionReadMs = 0 } = {}) {
  const window = {};
  const names = firefox ? ['loopback-network'] : ['loopback-network', 'local-network-access'];
  const storage = new Map();
  const env = {
    fetches: 0,
    location: { hostname: host },
    isSecureContext: secure,
    localStorage: { getItem: (key) => storage.get(key) ?? null, setItem: (key, value) => storage.set(key, String(value)) },
    navigator: permission && { permissions: { query: async ({ name }) => {
      if (permissionReadMs) await sleep(permissionReadMs);
      if (!names.includes(name)) throw new TypeError(`${name} is not a permission name`);
      return frame === null || frame.includes(name) ? permission : new Permission('denied');
    } } },
    self: window,
    top: frame === null ? window : {},
    document: frame === null ? {} : { featurePolicy: {
      features: () => ['local-network-access', 'loopback-network'], allowsFeature: (name) => frame.includes(name) } },
    fetch: async (url, init = {}) => {
      env.fetches += 1;
      if (blocks) throw new TypeError('Failed to fetch');
      const response = await fetch(url, { ...init, headers: { origin } });
      if (init.mode !== 'no-cors' && response.headers.get('access-control-allow-origin') !== origin) {
        throw new TypeError('Failed to fetch');
      }
      return response;
    },
  };
  return env;
}

// A WebSocket as a browser that holds the connection while its question is open: the real one
// is made only once the permission is granted, and fails at once once it is denied or the
// question is closed.
function askingWebSocket(permission) {
  return class extends EventTarget {
    constructor(url) {
      super();
      this.readyState = 0;
      const go = () => {
        if (permission.state === 'granted') {
          this.ws = new WebSocket(url);
          for (const name of ['onopen', 'onmessage', 'onclose', 'onerror']) this.ws[name] = (e) => this[name]?.(e);
          this.ws.on('open', () => { this.readyState = 1; });
        } else {
          this.readyState = 3;
          setTimeout(() => this.onclose?.({ code: 1006 }));
        }
      };
      if (permission.state === 'prompt') permission.addEventListener('change', go, { once: true });
      else go();
    }

    send(text) { this.ws.send(text); }

    close(code) { if (this.ws) this.ws.close(code); }
  };
}

describe('why a page cannot connect', () => {
  // Each way of not connecting, named within a second of the failed attempt. (The table of cases
  // in docs/protocol.md runs in real browsers: tests/web/causes_in_browsers.mjs.)
  const cases = [
    { name: 'no service, and no Local Network Access in the browser', running: false, env: {}, error: 'NotRunning' },
    { name: 'the service\'s page rules', running: true, refuse: true, env: {}, error: 'RefusedByService' },
    { name: 'no service, where the permission reads prompt before anything was asked', running: false,
      env: { permission: new Permission('prompt') }, error: 'NotRunning' },
    { name: 'the service\'s page rules, where the permission reads prompt and nothing was asked', running: true, refuse: true,
      env: { permission: new Permission('prompt') }, error: 'RefusedByService' },
    { name: 'a page of this computer the service refuses: a probe there asks nothing', running: true, refuse: true,
      env: { host: 'localhost', permission: new Permission('prompt') }, error: 'RefusedByService' },
    { name: 'an intranet page (by its name) the service refuses', running: true, refuse: true,
      env: { host: 'counter', permission: new Permission('prompt') }, error: 'RefusedByService' },
    { name: 'a page over http whose browser blocks it', running: true,
      env: { secure: false, permission: new Permission('denied'), blocks: true }, error: 'BlockedByBrowser', reason: BlockReasons.insecurePage },
    { name: 'an intranet page over http, no service', running: false,
      env: { host: '192.168.1.20', secure: false, permission: new Permission('denied') }, error: 'NotRunning' },
    { name: 'a frame without allow', running: true, env: { frame: [], permission: new Permission('prompt'), blocks: true },
      error: 'BlockedByBrowser', reason: BlockReasons.frameNotAllowed },
    { name: 'no service, in Firefox, which asks only once it has reached the service', running: false,
      env: { firefox: true, permission: new Permission('prompt') }, error: 'NotRunning' },
    { name: 'the user\'s Block', running: true, env: { permission: new Permission('denied'), blocks: true },
      error: 'BlockedByBrowser', reason: BlockReasons.permissionDenied },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const service = new FakeService();
      cleanups.push(() => service.close());
      const url = await service.ready();
      service.refuse = !!c.refuse;
      if (!c.running) await service.close();
      // A browser's block looks like a service that is not there: the connection fails at once.
      const blockedUrl = c.env.blocks ? url.replace(/:\d+$/, ':1') : url;
      const env = browser(c.env);
      const started = Date.now();
      await assert.rejects(connect({ url: blockedUrl, WebSocket, environment: env, connectTimeoutMs: 5000 }), (error) => {
        assert.equal(error.name, c.error, error.message);
        assert.equal(error.reason, c.reason);
        return true;
      });
      assert.ok(Date.now() - started < 1000, `${Date.now() - started} ms`);
      if (c.fetches !== undefined) assert.equal(env.fetches, c.fetches);
    });
  }

  // The browser holds the connection while its question is open, for a top-level page, for a frame
  // given either permission, and in a Firefox that guards WebSockets; the clerk allows after the
  // connect timeout.
  const asking = [
    { name: 'a top-level page', env: {} },
    { name: 'a frame with allow="loopback-network"', env: { frame: ['loopback-network'] } },
    { name: 'a frame with allow="local-network-access"', env: { frame: ['local-network-access'] } },
    { name: 'a Firefox that guards WebSockets', env: { firefox: true } },
  ];
  for (const c of asking) {
    test(`while the browser asks, the state says so; Allow after the connect timeout connects: ${c.name}`, async () => {
      const service = new FakeService();
      cleanups.push(() => service.close());
      const url = await service.ready();
      const permission = new Permission('prompt');
      const client = new VantrelClient({ url, WebSocket: askingWebSocket(permission), environment: browser({ permission, ...c.env }) });
      cleanups.push(() => client.close());
      const states = [];
      client.on('state', ({ state }) => states.push(state));
      const opened = client.start().opened(1100); // shorter than the question
      await new Promise((resolve) => client.on('state', ({ state }) => state === 'waiting-permission' && resolve()));
      await sleep(200); // past the connect timeout
      permission.set('granted');
      await opened;
      assert.deepEqual(states, ['connecting', 'waiting-permission', 'open']);
    });
  }

  test('Firefox as it stands does not hold a WebSocket for its question: no waiting state', async () => {
    const service = new FakeService();
    cleanups.push(() => service.close());
    const url = await service.ready();
    const client = new VantrelClient({ url, WebSocket, environment: browser({ firefox: true, permission: new Permission('prompt') }) });
    cleanups.push(() => client.close());
    const states = [];
    client.on('state', ({ state }) => states.push(state));
    await client.start().opened();
    await sleep(50);
    assert.deepEqual(states, ['connecting', 'open']);
  });

  test('a page over http that connected and stopped at once is told the service stopped, not that it is blocked', async () => {
    // An intranet page the browser lets through unasked, while its permission reads denied: the
    // mark of that connection is written after a slow read of the permission, and the failure
    // right after must still see it.
    const service = new FakeService();
    cleanups.push(() => service.close());
    const url = await service.ready();
    const env = browser({ host: 'intranet.example', secure: false, permission: new Permission('denied'), permissionReadMs: 100 });
    (await connect({ url, WebSocket, environment: env })).close();
    await service.close();
    await rejectsNamed(connect({ url, WebSocket, environment: env, connectTimeoutMs: 2000 }), 'NotRunning');
  });

  test('a question closed without Allow is named; Allow later reconnects at once', async () => {
    const service = new FakeService();
    cleanups.push(() => service.close());
    const url = await service.ready();
    const permission = new Permission('prompt');
    const env = browser({ permission });
    const client = new VantrelClient({ url, WebSocket: askingWebSocket(permission), environment: env, backoff: { initialMs: 60000 } });
    cleanups.push(() => client.close());
    const failure = client.start().opened(5000);
    await new Promise((resolve) => client.on('state', ({ state }) => state === 'waiting-permission' && resolve()));
    permission.set('prompt'); // the question closes without an answer: the attempt fails, nothing is remembered
    await assert.rejects(failure, { name: 'BlockedByBrowser', reason: BlockReasons.permissionDismissed });
    assert.equal(env.fetches, 0); // no probe, which would bring the question up again
    permission.set('granted');
    await client.opened(1000); // not after the 60 s backoff
  });

  test('the version, to the pages the service lets in, never at the cost of a question', async () => {
    const answers = { VantrelVersion: (param, page) => page.send(msg('VantrelVersion', VERSION)) };
    // Connected: asked over the connection, even where an HTTP request would bring the question up.
    const asking = browser({ permission: new Permission('prompt') });
    const { service, client } = await setUp(answers, { environment: asking });
    assert.deepEqual(await client.version(), VERSION);
    assert.equal(asking.fetches, 0);
    // Not connected there: no request at all, and the page is told to connect first.
    const url = `ws://127.0.0.1:${service.http.address().port}`;
    await rejectsNamed(version({ url, environment: asking }), 'NotAllowed', /connect\(\) first/);
    assert.equal(asking.fetches, 0);
    // Where a request asks nothing, /version.json, which the service shows only to the pages it lets in.
    service.allowed.add('https://counter.example');
    assert.deepEqual(await version({ url, environment: browser() }), VERSION);
    assert.deepEqual(await version({ url, environment: browser({ host: 'localhost', origin: 'https://counter.example', permission: new Permission('prompt') }) }), VERSION);
    await rejectsNamed(version({ url, environment: browser({ origin: 'https://other.example' }) }), 'NotAllowed');
    // A service that does not know the question: its fence comes first, and /version.json is read.
    const older = await setUp({}, { environment: browser() });
    service.allowed.clear();
    older.service.allowed.add('https://counter.example');
    assert.deepEqual(await older.client.version(), VERSION);
    const olderUrl = await older.service.ready();
    await older.service.close();
    await rejectsNamed(version({ url: olderUrl, environment: browser() }), 'NotRunning');
    assert.ok(versionAtLeast('1.10.0', '1.9') && versionAtLeast('1.0', '1.0.0') && !versionAtLeast('0.9.9', '1'));
  });
});
