// The headless program's status page inside a frame of another site: the browser must refuse to
// show it, so that no disguised click can reach its buttons (which post with the page's own origin
// and so pass the loopback rule).
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { chromium } from 'playwright-core';
import { freePort, scratchDir } from '../../tests/support/helpers.mjs';
import { CHROMIUM_ARGS } from './harness.mjs';

const CREDENTIAL = '{"credential":{"link_id":"L1","token":"t"},"session":{}}';
const FRAME = { width: 600, height: 500 };

// The real program in headless mode, paired, in a private home; settles once it listens.
async function startProgram(root) {
  const bin = process.env.CORVANE_BIN;
  if (!bin) throw new Error('CORVANE_BIN is not set (run the page tests through ctest)');
  const home = path.join(root, 'home');
  fs.mkdirSync(home);
  fs.writeFileSync(path.join(home, 'credential.json'), CREDENTIAL, { mode: 0o600 });
  const port = await freePort();
  const child = spawn(bin, [], {
    cwd: root,
    env: { PATH: process.env.PATH, CORVANE_HEADLESS: '1', CORVANE_HOME: home, CORVANE_PORT: String(port) },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let output = '';
  await new Promise((resolve, reject) => {
    child.stdout.on('data', (d) => {
      output += d;
      if (output.includes('local web on ')) resolve();
    });
    child.stderr.on('data', (d) => { output += d; });
    child.once('exit', (code) => reject(new Error(`the program exited with ${code}: ${output}`)));
  });
  return { child, home, port, origin: `http://127.0.0.1:${port}` };
}

// Another site on another loopback port whose one page puts `target` in a borderless frame at the
// page's top left corner.
function startOtherSite(target) {
  const page = '<!DOCTYPE html><html><head><style>body{margin:0}iframe{border:0;display:block}</style>' +
    `</head><body><iframe id="f" src="${target}/" width="${FRAME.width}" height="${FRAME.height}">` +
    '</iframe></body></html>';
  const server = http.createServer((req, res) => {
    res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
    res.end(page);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

let root;
let program;
let site;
let browser;
before(async () => {
  root = scratchDir('corvane-framing-');
  program = await startProgram(root);
  site = await startOtherSite(program.origin);
  browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: CHROMIUM_ARGS });
});
after(async () => {
  await browser?.close();
  await new Promise((resolve) => (site ? site.close(resolve) : resolve()));
  if (program) {
    program.child.kill('SIGKILL');
    await new Promise((resolve) => program.child.once('exit', resolve));
  }
  fs.rmSync(root, { recursive: true, force: true });
});

test('a page of another origin cannot show the status page in a frame or press its buttons', async () => {
  const context = await browser.newContext({ viewport: FRAME });
  try {
    // Where the unbind button sits on the status page at the frame's size, opened on its own.
    const own = await context.newPage();
    await own.goto(`${program.origin}/`);
    const unbind = await own.getByRole('button', { name: 'Unbind this device' }).boundingBox();
    assert.ok(unbind, 'the status page shows its unbind button when opened on its own');
    await own.close();

    const page = await context.newPage();
    await page.goto(`http://127.0.0.1:${site.address().port}/`);
    const framed = page.frames().filter((f) => f !== page.mainFrame());
    assert.equal(framed.length, 1);
    const shown = await framed[0].evaluate(() => document.body?.innerText ?? '').catch(() => '');
    assert.doesNotMatch(shown, /Unbind this device|Corvane/, 'the frame shows the status page');

    // The disguised click lands exactly where the button would be; it must reach nothing.
    await page.mouse.click(unbind.x + unbind.width / 2, unbind.y + unbind.height / 2);
    await page.waitForTimeout(500);
    assert.equal(fs.readFileSync(path.join(program.home, 'credential.json'), 'utf8'), CREDENTIAL,
                 'the click unbound this computer');
  } finally {
    await context.close();
  }
});
