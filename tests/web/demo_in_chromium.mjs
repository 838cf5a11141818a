// Uses the demo page of a running service in headless Chromium as a person would (clicks) and
// prints, as one JSON line, what showed: camera colours before and after mirroring, the photo,
// the signature and fingerprint images, the button presses, the card's fields and photo, and
// whether another page could frame the demo. tests/integration/test_web_kit.py runs it against the
// service of each build and judges the result.
//
//   node demo_in_chromium.mjs --pad-port PORT [--screenshot FILE] [--base http://127.0.0.1:12001]
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { parseArgs } from 'node:util';
import { chromium } from 'playwright-core';

const { values: args } = parseArgs({
  options: {
    base: { type: 'string', default: 'http://127.0.0.1:12001' },
    'pad-port': { type: 'string' },
    screenshot: { type: 'string' },
    chromium: { type: 'string', default: process.env.VANTREL_CHROMIUM ?? '/usr/bin/chromium' },
    'timeout-ms': { type: 'string', default: '30000' },
  },
});
const TIMEOUT = Number(args['timeout-ms']);

// One line to the virtual pad's control port, e.g. "event 31".
function tellPad(line) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(Number(args['pad-port']), '127.0.0.1');
    let answer = '';
    socket.setEncoding('utf8');
    socket.on('connect', () => socket.write(`${line}\n`));
    socket.on('data', (chunk) => {
      answer += chunk;
      if (answer.includes('\n')) {
        socket.end();
        resolve(answer.trim());
      }
    });
    socket.on('error', reject);
  });
}

// The mean colour [r, g, b] of a small square of the live view around (fx, fy), as fractions.
const sampleView = (page, fx, fy) =>
  page.evaluate(([fx, fy]) => {
    const canvas = document.getElementById('camera-view');
    const ctx = canvas.getContext('2d');
    const x = Math.floor(canvas.width * fx) - 8;
    const y = Math.floor(canvas.height * fy) - 8;
    const { data } = ctx.getImageData(x, y, 16, 16);
    const sum = [0, 0, 0];
    for (let i = 0; i < data.length; i += 4) for (let c = 0; c < 3; c += 1) sum[c] += data[i + c];
    return sum.map((v) => Math.round(v / (data.length / 4)));
  }, [fx, fy]);

const viewColours = async (page) => ({ left: await sampleView(page, 0.25, 0.5), right: await sampleView(page, 0.75, 0.5) });
const isRed = ([r, g, b]) => r > 150 && b < 100 && g < 100;
const isBlue = ([r, g, b]) => b > 150 && r < 100 && g < 100;

async function waitForColours(page, leftTest, rightTest) {
  const deadline = Date.now() + TIMEOUT;
  let colours;
  do {
    colours = await viewColours(page);
    if (leftTest(colours.left) && rightTest(colours.right)) return colours;
    await page.waitForTimeout(100);
  } while (Date.now() < deadline);
  return colours;
}

// What an <img> shows: its natural size and how many of its pixels are dark.
const imageFacts = (page, selector) =>
  page.evaluate((selector) => {
    const img = document.querySelector(selector);
    if (!img || !img.complete || !img.naturalWidth) return null;
    const canvas = document.createElement('canvas');
    canvas.width = img.naturalWidth;
    canvas.height = img.naturalHeight;
    const ctx = canvas.getContext('2d');
    ctx.drawImage(img, 0, 0);
    const { data } = ctx.getImageData(0, 0, canvas.width, canvas.height);
    let dark = 0;
    for (let i = 0; i < data.length; i += 4) if (data[i + 3] > 0 && data[i] + data[i + 1] + data[i + 2] < 300) dark += 1;
    return { width: img.naturalWidth, height: img.naturalHeight, dark, src: img.src.slice(0, 22) };
  }, selector);

async function waitForImage(page, selector) {
  await page.waitForFunction((s) => {
    const img = document.querySelector(s);
    return img && img.complete && img.naturalWidth > 0;
  }, selector, { timeout: TIMEOUT });
  return imageFacts(page, selector);
}

const text = (page, selector) => page.locator(selector).innerText();

async function main() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'vantrel-chromium-'));
  // Playwright takes the fresh profile folder itself (it refuses --user-data-dir among the args).
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: args.chromium,
    headless: true,
    viewport: { width: 1280, height: 1024 },
    locale: 'en-US',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  const result = { consoleErrors: [] };
  try {
    const page = await context.newPage();
    page.on('console', (m) => { if (m.type() === 'error') result.consoleErrors.push(m.text()); });
    page.on('pageerror', (e) => result.consoleErrors.push(String(e)));
    await page.goto(`${args.base}/`);
    await page.click('#connect'); // the page connects when its user asks
    await page.waitForSelector('#state[data-state="open"]', { timeout: TIMEOUT });
    result.title = await page.title();
    await page.waitForFunction(() => document.getElementById('version').textContent !== '', null, { timeout: TIMEOUT });
    result.version = await text(page, '#version');

    // Camera: open, live view, mirror, photo.
    await page.click('#camera-open');
    result.camera = await waitForColours(page, isRed, isBlue);
    await page.click('#camera-mirror');
    result.mirrored = await waitForColours(page, isBlue, isRed);
    await page.waitForFunction(() => document.querySelectorAll('#camera-resolution option').length > 1, null, { timeout: TIMEOUT });
    result.resolutions = await page.$$eval('#camera-resolution option', (options) => options.map((o) => o.value).filter(Boolean));
    await page.click('#camera-photo');
    result.photo = await waitForImage(page, '#camera-photo-image');

    // Pad: the sample page on the pad's screen (here a second tab, connected with its button,
    // stands for the pad's web view), signing, a button press, fingerprint capture.
    await page.click('#pad-page');
    await page.waitForFunction(() => /sign page shown|Error/.test(document.getElementById('pad-status').textContent), null, { timeout: TIMEOUT });
    result.padPageStatus = await text(page, '#pad-status');
    const signPage = await context.newPage();
    await signPage.setViewportSize({ width: 800, height: 600 });
    await signPage.goto(`${args.base}/sign.html`);
    await signPage.click('#connect');
    await signPage.waitForFunction(() => /Sign on the pad/.test(document.getElementById('status').textContent), null, { timeout: TIMEOUT });
    await page.click('#pad-sign');
    result.signature = await waitForImage(page, '#pad-signature');
    result.signatureOnSignPage = await waitForImage(signPage, '#signature');
    result.padStatus = await text(page, '#pad-status');
    result.buttonAnswer = await tellPad('event 31');
    await page.waitForFunction(() => /31/.test(document.getElementById('pad-buttons').textContent), null, { timeout: TIMEOUT });
    result.buttons = await text(page, '#pad-buttons');
    result.signPageButton = await signPage.locator('.pad-button.pressed').getAttribute('data-code', { timeout: TIMEOUT });
    await page.click('#pad-finger');
    result.fingerprint = await waitForImage(page, '#pad-fingerprint');
    result.signatureWithFingerprint = await waitForImage(page, '#pad-signf');

    // Card: read, fields and photo.
    await page.click('#card-read');
    await page.waitForFunction(() => document.getElementById('card-status').textContent !== 'lay a card on the reader…', null, { timeout: TIMEOUT });
    result.cardStatus = await text(page, '#card-status');
    // Each field as it came (data-value), and as shown.
    result.card = await page.$$eval('#card-fields [data-key]', (fields) => Object.fromEntries(fields.map((f) => [f.dataset.key, f.dataset.value])));
    result.cardShown = await page.$$eval('#card-fields [data-key]', (fields) => Object.fromEntries(fields.map((f) => [f.dataset.key, f.textContent])));
    result.cardPhoto = await waitForImage(page, '#card-photo');

    result.state = await page.getAttribute('#state', 'data-state');
    result.log = await page.$$eval('#log li', (items) => items.map((i) => i.textContent).slice(0, 60));
    // Each line of the log on a line of its own, the connection's lines too.
    result.logLineTops = await page.$$eval('#log li', (items) => items.slice(-4).map((i) => i.getBoundingClientRect().top));
    if (args.screenshot) {
      // Back to the camera's own orientation for the picture.
      await page.click('#camera-mirror');
      await waitForColours(page, isRed, isBlue);
      await page.screenshot({ path: args.screenshot });
    }

    // The other language, by the switch in the header.
    await page.click('#language');
    result.chinese = await page.evaluate(() => ({
      lang: document.documentElement.lang,
      camera: document.querySelector('#camera h2').textContent,
      state: document.getElementById('state').textContent,
      born: document.querySelector('[data-key="birthdate"]').textContent,
    }));

    // Another page tries to frame the demo.
    const framer = await context.newPage();
    const refusals = [];
    framer.on('console', (m) => refusals.push(m.text()));
    await framer.setContent(`<iframe id="f" src="${args.base}/" width="600" height="400"></iframe>`);
    await framer.waitForTimeout(1500);
    const child = framer.frames().find((f) => f !== framer.mainFrame());
    result.framed = {
      url: child ? child.url() : null,
      demoVisible: child ? await child.evaluate(() => !!document.getElementById('camera')).catch(() => false) : false,
      refusals: refusals.filter((m) => /frame/i.test(m)),
    };
  } finally {
    await context.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
  process.stdout.write(`${JSON.stringify(result)}\n`);
}

main().catch((error) => {
  process.stderr.write(`${error.stack || error}\n`);
  process.exit(1);
});
