// A public page over http in headless Firefox ESR, where it differs from Chromium: Firefox's Local
// Network Access guards fetches and imports from this computer but not WebSockets, so the page
// with the bundled client connects. The page is served on 127.0.0.3:8080, which the profile's
// network.lna.address_space.public.override makes public; it posts what it saw to its own server.
// Prints that as one JSON line: { state, states, error, reason }.
// tests/integration/test_web_kit.py runs it against the service and judges the result.
//
//   node lna_in_firefox.mjs [--firefox PATH]
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { parseArgs } from 'node:util';

const { values: args } = parseArgs({
  options: { firefox: { type: 'string', default: process.env.VANTREL_FIREFOX ?? '/usr/bin/firefox-esr' } },
});
const HOST = '127.0.0.3';
const PORT = 8080;
const CLIENT = fs.readFileSync(new URL('../../web/vantrel.js', import.meta.url));
const PAGE = `<!doctype html><meta charset="utf-8"><title>counter</title>
<script type="module">
import { VantrelClient } from './vantrel.js';
const client = new VantrelClient();
const states = [];
client.on('state', ({ state }) => states.push(state));
let seen;
try {
  await client.start().opened();
  seen = { state: client.state, states };
} catch (error) {
  seen = { error: error.name, reason: error.reason ?? null, message: error.message, states };
}
client.close();
await fetch('/seen', { method: 'POST', body: JSON.stringify(seen) });
</script>`;
const PREFS = {
  'network.lna.address_space.public.override': `${HOST}:${PORT}`,
  'network.lna.enabled': true,
  'network.lna.blocking': true,
  'browser.shell.checkDefaultBrowser': false,
  'datareporting.policy.dataSubmissionEnabled': false,
  'app.update.enabled': false,
  'browser.startup.homepage_override.mstone': 'ignore',
};

const home = fs.mkdtempSync(path.join(os.tmpdir(), 'vantrel-firefox-'));
const profile = path.join(home, 'profile');
fs.mkdirSync(profile);
fs.writeFileSync(path.join(profile, 'user.js'),
  Object.entries(PREFS).map(([name, value]) => `user_pref(${JSON.stringify(name)}, ${JSON.stringify(value)});`).join('\n'));

let firefox;
const finish = (code, line) => {
  if (firefox) firefox.kill('SIGKILL');
  server.close();
  fs.rmSync(home, { recursive: true, force: true });
  if (line) process.stdout.write(`${line}\n`);
  process.exit(code);
};
const server = http.createServer((request, response) => {
  if (request.url === '/vantrel.js') {
    response.writeHead(200, { 'content-type': 'text/javascript' });
    response.end(CLIENT);
  } else if (request.url === '/seen') {
    let body = '';
    request.on('data', (chunk) => { body += chunk; });
    request.on('end', () => {
      response.end();
      finish(0, body);
    });
  } else {
    response.writeHead(200, { 'content-type': 'text/html' });
    response.end(PAGE);
  }
});
server.listen(PORT, HOST, () => {
  firefox = spawn(args.firefox, ['--headless', '--no-remote', '--profile', profile, `http://${HOST}:${PORT}/`],
    { stdio: 'ignore', env: { ...process.env, HOME: home } });
  firefox.on('exit', (code) => {
    process.stderr.write(`firefox ended (${code}) before the page reported\n`);
    finish(1);
  });
});
setTimeout(() => {
  process.stderr.write('the page reported nothing within 60 s\n');
  finish(1);
}, 60000);
