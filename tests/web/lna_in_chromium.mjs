// Pages of a public site reach the running service from headless Chromium through the browser's
// policy (laid by the test in a network namespace of its own): the pages are served on a loopback
// address of their own (127.0.0.3), which --ip-address-space-overrides makes count as a public
// server. Each page bundles the client (served beside it, as a bundler would ship it) and connects;
// prints, as one JSON line, what each page saw: { name: { state, error, reason, ms } }.
// tests/integration/test_web_kit.py runs it against the service and judges the result; the table of
// causes without a policy is tests/web/causes_in_browsers.mjs.
//
//   node lna_in_chromium.mjs --cert CERT --key KEY [--chromium PATH]
import fs from 'node:fs';
import http from 'node:http';
import https from 'node:https';
import os from 'node:os';
import path from 'node:path';
import { parseArgs } from 'node:util';
import { chromium } from 'playwright-core';

const { values: args } = parseArgs({
  options: {
    cert: { type: 'string' },
    key: { type: 'string' },
    chromium: { type: 'string', default: process.env.VANTREL_CHROMIUM ?? '/usr/bin/chromium' },
  },
});

const CLIENT = fs.readFileSync(new URL('../../web/vantrel.js', import.meta.url));
const PUBLIC = '127.0.0.3';

// A counter page: connects with the bundled client and records what happened.
const COUNTER = `<!doctype html><meta charset="utf-8"><title>counter</title>
<script type="module">
import { connect } from './vantrel.js';
const started = performance.now();
window.outcome = connect().then(
  (client) => { const state = client.state; client.close(); return { state, ms: Math.round(performance.now() - started) }; },
  (error) => ({ error: error.name, reason: error.reason ?? null, message: error.message, ms: Math.round(performance.now() - started) }));
</script>`;
// A portal page that frames the counter page of the other public site, with or without allow.
const portal = (src, allow) => `<!doctype html><meta charset="utf-8"><title>portal</title>
<iframe src="${src}" ${allow ? `allow="${allow}"` : ''}></iframe>`;

function serve(server, host, port) {
  return new Promise((resolve) => server.listen(port, host, () => resolve(server)));
}

function handler(request, response) {
  const url = new URL(request.url, 'http://x');
  if (url.pathname === '/vantrel.js') {
    response.writeHead(200, { 'content-type': 'text/javascript' });
    response.end(CLIENT);
  } else if (url.pathname === '/portal.html') {
    response.writeHead(200, { 'content-type': 'text/html' });
    response.end(portal(url.searchParams.get('src'), url.searchParams.get('allow')));
  } else {
    response.writeHead(200, { 'content-type': 'text/html' });
    response.end(COUNTER);
  }
}

async function outcomeOf(page, frameIndex) {
  const target = frameIndex === undefined ? page : page.frames()[frameIndex];
  await target.waitForFunction(() => window.outcome !== undefined, null, { timeout: 20000 });
  return target.evaluate(() => window.outcome);
}

async function main() {
  const tls = { cert: fs.readFileSync(args.cert), key: fs.readFileSync(args.key) };
  const servers = [
    await serve(http.createServer(handler), PUBLIC, 8080),
    await serve(https.createServer(tls, handler), PUBLIC, 8443),
    await serve(https.createServer(tls, handler), PUBLIC, 9443),
  ];
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'vantrel-lna-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: args.chromium,
    headless: true,
    ignoreHTTPSErrors: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      '--host-resolver-rules=MAP *.public.example 127.0.0.3',
      `--ip-address-space-overrides=${PUBLIC}:8080=public,${PUBLIC}:8443=public,${PUBLIC}:9443=public`],
  });
  const seen = {};
  try {
    const visit = async (name, url, frameIndex) => {
      const page = await context.newPage();
      await page.goto(url);
      seen[name] = await outcomeOf(page, frameIndex);
      await page.close();
    };
    // The browser's policy lets the counter site and the portal reach this computer; the framed
    // counter page connects only when its frame passes that on.
    await visit('publicHttpsByPolicy', 'https://counter.public.example:8443/');
    const framed = encodeURIComponent('https://counter.public.example:8443/');
    await visit('frameWithoutAllow', `https://portal.public.example:9443/portal.html?src=${framed}`, 1);
    await visit('frameWithLoopbackAllow', `https://portal.public.example:9443/portal.html?src=${framed}&allow=loopback-network`, 1);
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
