// The client's types (web/vantrel.d.ts) as a page's TypeScript sees them, under the strict checker:
// types/usage.ts must compile with its expected errors, and so must the TypeScript of
// docs/protocol.md (the quick start and the error handling) as it stands, importing 'vantrel'.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { test } from 'node:test';

const here = fileURLToPath(new URL('.', import.meta.url));
const tsc = fileURLToPath(new URL('node_modules/typescript/bin/tsc', import.meta.url));
const client = fileURLToPath(new URL('../../web/vantrel.d.ts', import.meta.url));
const OPTIONS = { strict: true, noEmit: true, target: 'es2022', module: 'es2022', moduleResolution: 'bundler', lib: ['es2022', 'dom'] };

// tsc's complaints, '' when it has none.
function check(cwd, args) {
  try {
    execFileSync(process.execPath, [tsc, ...args], { cwd, encoding: 'utf8' });
    return '';
  } catch (error) {
    return `${error.stdout}${error.stderr}`;
  }
}

test('the types take what the client takes', () => {
  assert.equal(check(here, ['--noEmit', '--strict', '--target', 'es2022', '--module', 'es2022',
    '--moduleResolution', 'bundler', '--lib', 'es2022,dom', 'types/usage.ts']), '');
});

test('the TypeScript of docs/protocol.md compiles as it stands', () => {
  const docs = fs.readFileSync(new URL('../../docs/protocol.md', import.meta.url), 'utf8');
  const blocks = [...docs.matchAll(/```ts\n([\s\S]*?)```/g)].map((match) => match[1]);
  assert.ok(blocks.length >= 2, 'the quick start and the error handling');
  assert.match(blocks[0], /^import \{ connect, isVantrelError \} from 'vantrel';/);
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vantrel-docs-'));
  try {
    // The functions the snippets name as the page's own.
    const own = 'declare function showUpdatePrompt(version: string): void;\ndeclare function showInstallPrompt(): void;\n' +
      'declare function showBrowserHelp(reason: string | undefined): void;\ndeclare function showAskTheAdministrator(): void;\n';
    const files = blocks.map((block, i) => {
      const name = `block${i}.ts`;
      fs.writeFileSync(path.join(dir, name), i === 0 ? block : `${block}\n${own}`);
      return name;
    });
    fs.writeFileSync(path.join(dir, 'tsconfig.json'), JSON.stringify({
      compilerOptions: { ...OPTIONS, paths: { vantrel: [client] } }, files }));
    assert.equal(check(dir, ['-p', 'tsconfig.json']), '');
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
