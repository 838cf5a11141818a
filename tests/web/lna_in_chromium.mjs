// Pages on other sites reach the running service from headless Chromium as Local Network Access
// treats them: the pages are served on loopback addresses of their own (127.0.0.2 and 127.0.0.3),
// which --ip-address-space-overrides makes count as an intranet or a public server. Each page
// bundles the client (served beside it, as a bundler would ship it) and connects; prints, as one
// JSON line, what each page saw: { name: { state, error, reason, ms } }.
// tests/integration/test_web_kit.py runs it against the service and judges the result.
//
//   node lna_in_chromium.mjs --cert CERT --key KEY [--policy] [--chromium PATH]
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
    // The pages the browser's policy lets in, and frames (run where the policy file is laid).
    policy: { type: 'boolean', default: false },
  },
});

const CLIENT = fs.readFileSync(new URL('../../web/vantrel.js', import.meta.url));
const INTRANET = '127.0.0.2';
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
    await serve(http.createServer(handler), INTRANET, 8080),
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
      '--host-resolver-rules=MAP intranet.example 127.0.0.2, MAP *.public.example 127.0.0.3',
      `--ip-address-space-overrides=${INTRANET}:8080=local,${PUBLIC}:8080=public,${PUBLIC}:8443=public,${PUBLIC}:9443=public`],
  });
  const seen = {};
  try {
    const visit = async (name, url, frameIndex) => {
      const page = await context.newPage();
      await page.goto(url);
      seen[name] = await outcomeOf(page, frameIndex);
      await page.close();
    };
    if (args.policy) {
      // The browser's policy lets the counter site and the portal reach this computer; the
      // framed counter page connects only when its frame passes that on.
      await visit('publicHttpsByPolicy', 'https://counter.public.example:8443/');
      const framed = encodeURIComponent('https://counter.public.example:8443/');
      await visit('frameWithoutAllow', `https://portal.public.example:9443/portal.html?src=${framed}`, 1);
      await visit('frameWithAllow', `https://portal.public.example:9443/portal.html?src=${framed}&allow=local-network-access`, 1);
    } else {
      await visit('intranetHttp', 'http://intranet.example:8080/');
      await visit('publicHttp', 'http://counter.public.example:8080/');
      // The clerk's Allow, as the browser keeps it for the site.
      await context.grantPermissions(['local-network-access'], { origin: 'https://counter.public.example:8443' });
      await visit('publicHttpsAllowed', 'https://counter.public.example:8443/');
    }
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
