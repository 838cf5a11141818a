// What a page is told when it cannot connect, in headless Chromium or Firefox ESR, for every row
// of the table of cases in docs/protocol.md ("Why a page cannot connect"): the table is read from
// the document, so the document and this test cannot drift apart.
//
// Pages are served on loopback addresses of their own, which the browser is told to count as
// intranet (127.0.0.2) or public (127.0.0.3) servers; each bundles the client (served beside it)
// and connects. The service runs at 127.0.0.1:12001, its Vantrel.ini lets in the pages on the ports
// below and refuses the others (CAUSES_SETTINGS in tests/integration/test_web_kit.py); a stopped
// service is a port where nothing listens, as the browser sees one. Prints one JSON line:
// [{ row, expected, told, ms }].
//
//   node causes_in_browsers.mjs --browser chromium|firefox [--cert CERT --key KEY] [--path PATH]
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import https from 'node:https';
import os from 'node:os';
import path from 'node:path';
import { parseArgs } from 'node:util';

const { values: args } = parseArgs({
  options: {
    browser: { type: 'string', default: 'chromium' },
    cert: { type: 'string' },
    key: { type: 'string' },
    path: { type: 'string' }, // the browser's executable
  },
});

const CLIENT = fs.readFileSync(new URL('../../web/vantrel.js', import.meta.url));
const DOCS = fs.readFileSync(new URL('../../docs/protocol.md', import.meta.url), 'utf8');
const RUNNING = 'ws://127.0.0.1:12001';
const STOPPED = 'ws://127.0.0.1:12009'; // nothing listens there
const INTRANET = '127.0.0.2';
const PUBLIC = '127.0.0.3';

// The rows of the table: browser | page | service | clerk | told | what to do.
function tableOfCases(text = DOCS) {
  const start = text.indexOf('<!-- cases:');
  const end = text.indexOf('<!-- end of cases -->');
  if (start < 0 || end < start) throw new Error('docs/protocol.md has no table of cases');
  return text.slice(start, end).split('\n')
    .filter((line) => line.startsWith('| ') && !line.startsWith('| browser') && !line.startsWith('|---'))
    .map((line) => {
      const [browser, page, service, clerk, told] = line.slice(1, -1).split(' | ').map((cell) => cell.trim());
      return { browser, page, service, clerk, told: told.replaceAll('`', '') };
    });
}

// A counter page: connects with the bundled client to the address in its query, and records what
// it was told. `?first=` connects there first (a page that has connected before).
const COUNTER = `<!doctype html><meta charset="utf-8"><title>counter</title>
<script type="module">
import { connect } from './vantrel.js';
const query = new URLSearchParams(location.search);
const attempt = async (url) => {
  const started = performance.now();
  try {
    const client = await connect({ url, connectTimeoutMs: 8000 });
    client.close();
    return { told: 'connects', ms: Math.round(performance.now() - started) };
  } catch (error) {
    return { told: [error.name, error.reason].filter(Boolean).join(' '), message: error.message, ms: Math.round(performance.now() - started) };
  }
};
window.outcome = (async () => {
  if (query.get('first')) await attempt(query.get('first'));
  const seen = await attempt(query.get('ws'));
  if (query.get('report')) await fetch('/seen', { method: 'POST', body: JSON.stringify(seen) }).then((r) => r.text()).then((next) => { if (next) location.href = next; });
  return seen;
})();
</script>`;
const portal = (src, allow) => `<!doctype html><meta charset="utf-8"><title>portal</title>
<iframe src="${src}" ${allow ? `allow="${allow}"` : ''}></iframe>`;

function handler(onSeen) {
  return (request, response) => {
    const url = new URL(request.url, 'http://x');
    if (url.pathname === '/vantrel.js') {
      response.writeHead(200, { 'content-type': 'text/javascript' });
      response.end(CLIENT);
    } else if (url.pathname === '/portal.html') {
      response.writeHead(200, { 'content-type': 'text/html' });
      response.end(portal(url.searchParams.get('src'), url.searchParams.get('allow')));
    } else if (url.pathname === '/seen') {
      let body = '';
      request.on('data', (chunk) => { body += chunk; });
      request.on('end', () => response.end(onSeen(JSON.parse(body)) ?? ''));
    } else {
      response.writeHead(200, { 'content-type': 'text/html' });
      response.end(COUNTER);
    }
  };
}

const listen = (server, host, port) => new Promise((resolve, reject) => {
  server.once('error', reject);
  server.listen(port, host, () => resolve(server));
});

// Where each page of the table lives in this test: its address when the service lets it in (the
// refused one is on the next port), and whether it is a frame of the portal and with which allow.
const CHROMIUM_PAGES = {
  '`http://localhost`': { url: 'http://localhost:8000/' },
  '`http://127.0.0.1`': { url: 'http://127.0.0.1:8000/' },
  '`http://counter` (intranet, a name without a dot)': { url: 'http://counter:8080/' },
  '`http://intranet.example` (intranet), connected before': { url: 'http://intranet.example:8080/', before: true },
  '`http://intranet.example` (intranet), never connected': { url: 'http://intranet.example:8080/' },
  '`https://intranet.example` (intranet)': { url: 'https://intranet.example:8443/' },
  '`https://intranet.example` (intranet), never connected': { url: 'https://intranet.example:8443/' },
  '`https://counter` (intranet, a name without a dot)': { url: 'https://counter:8443/' },
  '`http://counter.public.example` (public)': { url: 'http://counter.public.example:8080/' },
  '`https://counter.public.example` (public)': { url: 'https://counter.public.example:8443/' },
  'frame without `allow`': { url: 'https://counter.public.example:8443/', frame: '' },
  'frame with `allow="local-network-access"`': { url: 'https://counter.public.example:8443/', frame: 'local-network-access' },
  'frame with `allow="loopback-network"`': { url: 'https://counter.public.example:8443/', frame: 'loopback-network' },
};
const FIREFOX_PAGES = {
  '`http://127.0.0.1`': { url: 'http://127.0.0.1:8000/' },
  '`http://counter.public.example` (public)': { url: `http://${PUBLIC}:8080/` },
};

// The page's address for a row: the refused page is the same one on the next port.
function addressOf(place, service) {
  const url = new URL(place.url);
  if (service === 'refuses the page') url.port = String(Number(url.port) + 1);
  url.searchParams.set('ws', service === 'stopped' ? STOPPED : RUNNING);
  if (place.before) url.searchParams.set('first', RUNNING);
  return url;
}

async function servePages(tls, onSeen = () => '') {
  const serve = handler(onSeen);
  const servers = [await listen(http.createServer(serve), '127.0.0.1', 8000)];
  for (const host of [INTRANET, PUBLIC]) {
    for (const port of [8080, 8081]) servers.push(await listen(http.createServer(serve), host, port));
    if (tls) for (const port of [8443, 8444, 9443, 9444]) servers.push(await listen(https.createServer(tls, serve), host, port));
  }
  return servers;
}

async function inChromium(rows) {
  const { chromium } = await import('playwright-core');
  const tls = { cert: fs.readFileSync(args.cert), key: fs.readFileSync(args.key) };
  const servers = await servePages(tls);
  const overrides = [];
  for (const port of [8080, 8081, 8443, 8444]) overrides.push(`${INTRANET}:${port}=local`);
  for (const port of [8080, 8081, 8443, 8444, 9443, 9444]) overrides.push(`${PUBLIC}:${port}=public`);
  const browser = await chromium.launch({
    executablePath: args.path ?? '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync',
      `--host-resolver-rules=MAP counter ${INTRANET}, MAP intranet.example ${INTRANET}, MAP *.public.example ${PUBLIC}`,
      `--ip-address-space-overrides=${overrides.join(',')}`],
  });
  const results = [];
  try {
    for (const row of rows) {
      const place = CHROMIUM_PAGES[row.page];
      if (!place) throw new Error(`the test cannot place the page of this row: ${row.page}`);
      const counter = addressOf(place, row.service);
      let top = counter;
      if (place.frame !== undefined) {
        top = new URL(`https://portal.public.example:${row.service === 'refuses the page' ? 9444 : 9443}/portal.html`);
        top.searchParams.set('src', counter.href);
        if (place.frame) top.searchParams.set('allow', place.frame);
      }
      // Each row in a context of its own: no permission or storage of another row counts.
      const context = await browser.newContext({ ignoreHTTPSErrors: true });
      try {
        // The clerk's Allow, as the browser keeps it for the top-level site. Block needs nothing:
        // a headless browser answers its question with Block by itself.
        if (row.clerk === 'Allow') await context.grantPermissions(['local-network-access'], { origin: top.origin });
        const page = await context.newPage();
        await page.goto(top.href);
        const target = place.frame !== undefined ? page.frames()[1] : page;
        await target.waitForFunction(() => window.outcome !== undefined, null, { timeout: 20000 });
        const seen = await target.evaluate(() => window.outcome);
        results.push({ row: `${row.page} | ${row.service} | ${row.clerk}`, expected: row.told, ...seen });
      } finally {
        await context.close();
      }
    }
  } finally {
    await browser.close();
    for (const server of servers) server.close();
  }
  return results;
}

// Firefox runs one page after another in one window: each page reports what it was told to its
// server, which answers with the next page's address.
async function inFirefox(rows) {
  const pages = rows.map((row) => {
    const place = FIREFOX_PAGES[row.page];
    if (!place) throw new Error(`the test cannot place the page of this row: ${row.page}`);
    const url = addressOf(place, row.service);
    url.searchParams.set('report', '1');
    return url.href;
  });
  const results = [];
  let finished;
  const done = new Promise((resolve) => { finished = resolve; });
  const servers = await servePages(null, (seen) => {
    const row = rows[results.length];
    results.push({ row: `${row.page} | ${row.service} | ${row.clerk}`, expected: row.told, ...seen });
    if (results.length === rows.length) finished();
    return pages[results.length] ?? '';
  });
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'vantrel-firefox-'));
  const profile = path.join(home, 'profile');
  fs.mkdirSync(profile);
  const prefs = {
    'network.lna.address_space.public.override': `${PUBLIC}:8080,${PUBLIC}:8081`,
    'network.lna.enabled': true,
    'network.lna.blocking': true,
    'browser.shell.checkDefaultBrowser': false,
    'datareporting.policy.dataSubmissionEnabled': false,
    'app.update.enabled': false,
    'browser.startup.homepage_override.mstone': 'ignore',
  };
  fs.writeFileSync(path.join(profile, 'user.js'),
    Object.entries(prefs).map(([name, value]) => `user_pref(${JSON.stringify(name)}, ${JSON.stringify(value)});`).join('\n'));
  const firefox = spawn(args.path ?? '/usr/bin/firefox-esr', ['--headless', '--no-remote', '--profile', profile, pages[0]],
    { stdio: 'ignore', env: { ...process.env, HOME: home } });
  const ended = new Promise((resolve) => firefox.on('exit', resolve));
  let timer;
  try {
    await Promise.race([
      done,
      ended.then((code) => { throw new Error(`firefox ended (${code}) after ${results.length} of ${rows.length} pages`); }),
      new Promise((_, reject) => { timer = setTimeout(() => reject(new Error(`${results.length} of ${rows.length} pages reported within 120 s`)), 120000); }),
    ]);
  } finally {
    clearTimeout(timer);
    firefox.kill('SIGKILL');
    await ended;
    for (const server of servers) server.close();
    fs.rmSync(home, { recursive: true, force: true });
  }
  return results;
}

async function main() {
  const name = args.browser === 'firefox' ? 'Firefox ESR' : 'Chromium';
  const rows = tableOfCases().filter((row) => row.browser === name);
  if (!rows.length) throw new Error(`no row of the table is for ${name}`);
  const results = args.browser === 'firefox' ? await inFirefox(rows) : await inChromium(rows);
  process.stdout.write(`${JSON.stringify(results)}\n`);
  process.exit(0);
}

main().catch((error) => {
  process.stderr.write(`${error.stack || error}\n`);
  process.exit(1);
});
