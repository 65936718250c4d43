// End to end: the real program's page follows the desktop's light or dark preference while it
// runs. A private session bus stands in for the desktop; the test speaks there as the desktop
// portal does when the user switches the appearance, and reads the scheme the program names on
// the page's root element, and the style it gives, through QtWebEngine's remote debugging.
import assert from 'node:assert/strict';
import { after, test } from 'node:test';

import CDP from 'chrome-remote-interface';

import {
  Program, SKIP, Sandbox, announceColorScheme, assertNoRunningInstance, descendants, freePort, requireDisplay, run,
  startBus, waitFor,
} from './harness.mjs';

requireDisplay();

for (const tool of ['dbus-daemon', '/usr/bin/python3']) {
  if ((await run('sh', ['-c', `command -v ${tool}`])) === null) {
    console.log(`skipped: ${tool} is not installed (scripts/install-deps installs it)`);
    process.exit(SKIP);
  }
}

const children = [];
const sandbox = new Sandbox();
let program;
let client;

after(async () => {
  await client?.close().catch(() => {});
  await program?.stop();
  for (const c of children.reverse()) c.kill();
  sandbox.remove();
});

test('the page follows the portal\'s colour-scheme setting, with no helper page or process', async () => {
  await assertNoRunningInstance();
  const bus = await startBus(children);
  const [apiPort, debugPort] = [await freePort(), await freePort()];
  program = new Program([], sandbox.env({
    CORVANE_PORT: String(apiPort),
    QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${debugPort}`,
    LANG: 'C.UTF-8',
    DBUS_SESSION_BUS_ADDRESS: bus,
  }));

  const targets = () => CDP.List({ host: '127.0.0.1', port: debugPort });
  const target = await waitFor('the page target', async () => {
    if (!program.running) throw new Error(`the program exited with ${program.code}\n${program.output}`);
    return (await targets()).find((t) => t.type === 'page' && t.url === 'corvane://app/index.html');
  });
  client = await CDP({ host: '127.0.0.1', port: debugPort, target });
  const evaluate = async (expression) => {
    const { result } = await client.Runtime.evaluate({ expression, returnByValue: true });
    return result.value;
  };
  const scheme = () => evaluate('document.documentElement.dataset.colorScheme');
  const background = () => evaluate('getComputedStyle(document.body).backgroundColor');

  // No portal answers at start and the display's palette is light.
  await waitFor('the page loaded', async () => (await scheme()) === 'light');
  const lightBackground = await background();
  const processes = descendants(program.pid).length;
  const output = program.output;

  await announceColorScheme(bus, 1);
  await waitFor('the page to be dark', async () => (await scheme()) === 'dark');
  assert.notEqual(await background(), lightBackground, 'the page\'s own dark style applies');

  await announceColorScheme(bus, 2);
  await waitFor('the page to be light again', async () => (await scheme()) === 'light');
  assert.equal(await background(), lightBackground);

  // A burst of changes ends where its last one says, quietly.
  await announceColorScheme(bus, ...Array.from({ length: 301 }, (_, i) => (i % 2 === 0 ? 1 : 2)));
  await waitFor('the page to be dark after the burst', async () => (await scheme()) === 'dark');
  await announceColorScheme(bus, 2, 1);
  await waitFor('the page to be dark again', async () => (await scheme()) === 'dark');
  assert.notEqual(await background(), lightBackground);

  // The scheme reached the page with no helper page, no extra process and nothing said.
  assert.deepEqual((await targets()).map((t) => t.url), ['corvane://app/index.html'], 'the page is the only target');
  assert.equal(descendants(program.pid).length, processes, 'as many processes as before the changes');
  assert.equal(program.output.slice(output.length), '', 'nothing on stdout or stderr');
});
