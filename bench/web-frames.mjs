// Main-thread time per camera frame in a page, in headless Chromium, for two versions of the
// client side by side (run by hand; it asserts nothing):
//
//   node bench/web-frames.mjs [--before REV] [--seconds 20] [--chromium PATH]
//
// "before" is web/vantrel.js of git revision REV (default main), "after" the working tree's. Each
// page gets the same JPEG frames (noise over a gradient, so they weigh what a camera's do) as the
// service sends them, Base64 without padding inside {"typeName":"PiboFrameBase64",...}, through a
// stand-in WebSocket at the service's frame interval, and draws each on a canvas the way the
// client offers it: Blob → createImageBitmap, a data: URL into an <img>, or (after) an ImageBitmap
// from onFrame({ as: 'bitmap' }). Reported per path and size: the client's own time per frame
// (parse, decode of the Base64, hand-over; measured around the message), the long animation frames
// over the run (count, longest, total blocking) and the frames drawn.
// Needs tests/web's node_modules (cd tests/web && npm ci).
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import { createRequire } from 'node:module';
import { parseArgs } from 'node:util';

const require = createRequire(new URL('../tests/web/package.json', import.meta.url));
const { chromium } = require('playwright-core');
const { values: args } = parseArgs({
  options: {
    before: { type: 'string', default: 'main' },
    seconds: { type: 'string', default: '20' },
    chromium: { type: 'string', default: process.env.VANTREL_CHROMIUM ?? '/usr/bin/chromium' },
  },
});
const root = new URL('..', import.meta.url);
const CLIENTS = {
  before: execFileSync('git', ['show', `${args.before}:web/vantrel.js`], { cwd: root, maxBuffer: 1 << 24 }),
  after: fs.readFileSync(new URL('web/vantrel.js', root)),
};
// The service's frame interval at each size (docs/protocol.md, PiboSetResolution).
const SIZES = [{ width: 1920, height: 1080, intervalMs: 150 }, { width: 2592, height: 1944, intervalMs: 200 }];

const PAGE = `<!doctype html><meta charset="utf-8"><canvas id="view" width="640" height="480"></canvas><img id="img" width="640" height="480">
<script type="module">
window.run = async ({ client, path, width, height, intervalMs, seconds }) => {
  const { VantrelClient } = await import('/' + client + '/vantrel.js');
  // Frames as a camera's: a gradient with noise, JPEG at quality 0.8, Base64 without padding.
  const canvas = new OffscreenCanvas(width, height);
  const g = canvas.getContext('2d');
  const frames = [];
  for (let f = 0; f < 4; f += 1) {
    const gradient = g.createLinearGradient(0, 0, width, height);
    gradient.addColorStop(0, 'hsl(' + f * 40 + ',60%,40%)');
    gradient.addColorStop(1, 'hsl(' + (f * 40 + 180) + ',60%,60%)');
    g.fillStyle = gradient;
    g.fillRect(0, 0, width, height);
    const noise = g.getImageData(0, 0, width, height);
    for (let i = 0; i < noise.data.length; i += 4) noise.data[i] += (Math.random() * 24) | 0;
    g.putImageData(noise, 0, 0);
    const bytes = new Uint8Array(await (await canvas.convertToBlob({ type: 'image/jpeg', quality: 0.8 })).arrayBuffer());
    let binary = '';
    for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    frames.push(JSON.stringify({ typeName: 'PiboFrameBase64', message: btoa(binary).replace(/=+$/, '') }));
  }
  let socket;
  class StandIn { constructor() { socket = this; this.readyState = 0; setTimeout(() => { this.readyState = 1; this.onopen?.(); }); } send() {} close() {} }
  const vantrel = new VantrelClient({ WebSocket: StandIn, reconnect: false, environment: { navigator: {} } });
  await vantrel.start().opened();
  const view = document.getElementById('view').getContext('2d');
  const img = document.getElementById('img');
  let drawn = 0;
  if (path === 'blob') {
    vantrel.camera.onFrame(async (blob) => { const b = await createImageBitmap(blob); view.drawImage(b, 0, 0, 640, 480); b.close(); drawn += 1; }, { as: 'blob' });
  } else if (path === 'dataUrl') {
    img.onload = () => { view.drawImage(img, 0, 0, 640, 480); drawn += 1; };
    vantrel.camera.onFrame((url) => { img.src = url; }, { as: 'dataUrl' });
  } else {
    vantrel.camera.onFrame((bitmap) => { view.drawImage(bitmap, 0, 0, 640, 480); bitmap.close(); drawn += 1; }, { as: 'bitmap' });
  }
  const long = [];
  const observer = new PerformanceObserver((list) => long.push(...list.getEntries()));
  observer.observe({ type: 'long-animation-frame', buffered: false });
  const own = [];
  const count = Math.round(seconds * 1000 / intervalMs);
  for (let i = 0; i < count; i += 1) {
    const started = performance.now();
    socket.onmessage({ data: frames[i % frames.length] });
    own.push(performance.now() - started);
    await new Promise((resolve) => setTimeout(resolve, intervalMs));
  }
  await new Promise((resolve) => setTimeout(resolve, 500));
  observer.disconnect();
  own.sort((a, b) => a - b);
  return {
    frameKb: Math.round(frames[0].length / 1024), sent: count, drawn,
    ownMs: own.reduce((a, b) => a + b, 0) / own.length, ownP95Ms: own[Math.floor(own.length * 0.95)],
    longFrames: long.length, longestMs: Math.round(Math.max(0, ...long.map((e) => e.duration))),
    blockingMs: Math.round(long.reduce((a, e) => a + (e.blockingDuration ?? 0), 0)),
  };
};
</script>`;

const server = http.createServer((request, response) => {
  const [, client] = /^\/(before|after)\/vantrel\.js$/.exec(request.url) ?? [];
  if (client) {
    response.writeHead(200, { 'content-type': 'text/javascript' });
    response.end(CLIENTS[client]);
  } else {
    response.writeHead(200, { 'content-type': 'text/html' });
    response.end(PAGE);
  }
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const browser = await chromium.launch({ executablePath: args.chromium, headless: true, args: ['--no-sandbox'] });
try {
  const runs = [['before', 'blob'], ['before', 'dataUrl'], ['after', 'blob'], ['after', 'dataUrl'], ['after', 'bitmap']];
  console.log('size       client  path      frame_kb  drawn/sent  own_ms  own_p95_ms  long_frames  longest_ms  blocking_ms');
  for (const size of SIZES) {
    for (const [client, path] of runs) {
      const page = await browser.newPage();
      await page.goto(`http://127.0.0.1:${server.address().port}/`);
      const r = await page.evaluate((options) => window.run(options), { client, path, ...size, seconds: Number(args.seconds) });
      await page.close();
      console.log(`${`${size.width}x${size.height}`.padEnd(10)} ${client.padEnd(7)} ${path.padEnd(9)} ${String(r.frameKb).padStart(8)}  ` +
        `${`${r.drawn}/${r.sent}`.padStart(10)}  ${r.ownMs.toFixed(2).padStart(6)}  ${r.ownP95Ms.toFixed(2).padStart(10)}  ` +
        `${String(r.longFrames).padStart(11)}  ${String(r.longestMs).padStart(10)}  ${String(r.blockingMs).padStart(11)}`);
    }
  }
} finally {
  await browser.close();
  server.close();
}
