// A counter page connected as "/pc" while a page of another site opens the service's own pages
// (the pad sample, the pad sample with a made-up mark, the demo) in popups and closes them again,
// as any site can. Prints, as one JSON line, what each popup showed and whether the counter's
// commands were answered while it was open and after it closed, and the counter's connection.
// tests/integration/test_web_kit.py runs it against the service and judges the result.
//
//   node kit_pages_in_chromium.mjs [--chromium PATH]
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { parseArgs } from 'node:util';
import { chromium } from 'playwright-core';

const { values: args } = parseArgs({
  options: {
    chromium: { type: 'string', default: process.env.VANTREL_CHROMIUM ?? '/usr/bin/chromium' },
  },
});

const KIT = 'http://127.0.0.1:12001';
const TIMEOUT = 10000;

// The counter application: a plain "/pc" connection that keeps what it hears.
const COUNTER = `<!doctype html><meta charset="utf-8"><title>counter</title>
<script>
window.replies = 0;
window.closedWith = null;
window.ws = new WebSocket('${KIT}/pc'.replace('http', 'ws'));
window.ws.onmessage = (event) => { if (event.data === '{"typeName":"test"}') window.replies += 1; };
window.ws.onclose = (event) => { window.closedWith = event.code; };
</script>`;
// The other site: opens a page in a popup and closes it.
const OTHER_SITE = `<!doctype html><meta charset="utf-8"><title>other site</title>
<script>
window.openPage = (url) => { window.popup = window.open(url, '_blank', 'popup,width=800,height=600'); };
window.closePage = () => window.popup.close();
</script>`;

function serve(host, port, html) {
  const server = http.createServer((request, response) => {
    response.writeHead(200, { 'content-type': 'text/html' });
    response.end(html);
  });
  return new Promise((resolve) => server.listen(port, host, () => resolve(server)));
}

// Sends a command without a ":" from the counter and waits for its test reply; false when none
// comes.
async function counterAnswered(counter) {
  const before = await counter.evaluate(() => window.replies);
  await counter.evaluate(() => { if (window.ws.readyState === 1) window.ws.send('still there?'); });
  try {
    await counter.waitForFunction((n) => window.replies > n, before, { timeout: TIMEOUT });
    return true;
  } catch {
    return false;
  }
}

// What a kit page shows once its script has done what it does at load (and a connection it made
// has opened or been refused).
const SETTLED = {
  sign: () => /not connected|Sign on the pad/.test(document.getElementById('status').textContent),
  demo: () => ['open', 'closed'].includes(document.getElementById('state').dataset.state),
};
const SHOWN = {
  sign: () => document.getElementById('status').textContent.trim(),
  demo: () => document.getElementById('state').textContent,
};

async function main() {
  const servers = [await serve('127.0.0.2', 8080, COUNTER), await serve('127.0.0.3', 8080, OTHER_SITE)];
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'vantrel-kit-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: args.chromium,
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync', '--disable-popup-blocking',
      '--host-resolver-rules=MAP counter.example 127.0.0.2, MAP other.example 127.0.0.3'],
  });
  const seen = { popups: [] };
  try {
    const counter = await context.newPage();
    await counter.goto('http://counter.example:8080/');
    await counter.waitForFunction(() => window.ws.readyState === 1, null, { timeout: TIMEOUT });
    seen.answeredBefore = await counterAnswered(counter);

    const other = await context.newPage();
    await other.goto('http://other.example:8080/');
    const visits = [
      ['sign', `${KIT}/sign.html`],
      ['sign', `${KIT}/sign.html?shown=0123456789abcdef0123456789abcdef`],
      ['demo', `${KIT}/`],
    ];
    for (const [kind, url] of visits) {
      const opened = context.waitForEvent('page', { timeout: TIMEOUT });
      await other.evaluate((address) => window.openPage(address), url);
      const popup = await opened;
      await popup.waitForLoadState('load');
      await popup.waitForFunction(SETTLED[kind], null, { timeout: TIMEOUT });
      const shown = await popup.evaluate(SHOWN[kind]);
      const answeredWhileOpen = await counterAnswered(counter);
      const closed = popup.waitForEvent('close', { timeout: TIMEOUT });
      await other.evaluate(() => window.closePage());
      await closed;
      seen.popups.push({ url, shown, answeredWhileOpen, answeredAfter: await counterAnswered(counter) });
    }
    seen.counter = await counter.evaluate(() => ({ readyState: window.ws.readyState, closedWith: window.closedWith }));
  } finally {
    await context.close();
    for (const server of servers) server.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
  process.stdout.write(`${JSON.stringify(seen)}\n`);
  process.exit(0);
}

main().catch((error) => {
  process.stderr.write(`${error.stack || error}\n`);
  process.exit(1);
});
