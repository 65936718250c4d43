// End to end: the real program's page follows the desktop's light or dark preference while it
// runs. A private session bus stands in for the desktop; the test speaks there as the desktop
// portal does when the user switches the appearance, and reads the page's prefers-color-scheme
// through QtWebEngine's remote debugging.
import assert from 'node:assert/strict';
import { after, test } from 'node:test';

import CDP from 'chrome-remote-interface';

import {
  Program, SKIP, Sandbox, announceColorScheme, assertNoRunningInstance, freePort, requireDisplay, run, startBus,
  waitFor,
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

test('the page\'s prefers-color-scheme follows the portal\'s colour-scheme setting', async () => {
  await assertNoRunningInstance();
  const bus = await startBus(children);
  const [apiPort, debugPort] = [await freePort(), await freePort()];
  program = new Program([], sandbox.env({
    CORVANE_PORT: String(apiPort),
    QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${debugPort}`,
    LANG: 'C.UTF-8',
    DBUS_SESSION_BUS_ADDRESS: bus,
  }));

  const target = await waitFor('the page target', async () => {
    if (!program.running) throw new Error(`the program exited with ${program.code}\n${program.output}`);
    const targets = await CDP.List({ host: '127.0.0.1', port: debugPort });
    return targets.find((t) => t.type === 'page' && t.url === 'corvane://app/index.html');
  });
  client = await CDP({ host: '127.0.0.1', port: debugPort, target });
  const prefersDark = async () => {
    const { result } = await client.Runtime.evaluate({
      expression: "matchMedia('(prefers-color-scheme: dark)').matches", returnByValue: true,
    });
    return result.value;
  };
  const background = async () => {
    const { result } = await client.Runtime.evaluate({
      expression: 'getComputedStyle(document.body).backgroundColor', returnByValue: true,
    });
    return result.value;
  };

  // No portal answers at start and the display's palette is light.
  await waitFor('the page loaded', async () => (await prefersDark()) === false);
  const lightBackground = await background();

  await announceColorScheme(bus, 1);
  await waitFor('the page to prefer dark', async () => (await prefersDark()) === true);
  assert.notEqual(await background(), lightBackground, 'the page\'s own dark style applies');

  await announceColorScheme(bus, 2);
  await waitFor('the page to prefer light again', async () => (await prefersDark()) === false);
  assert.equal(await background(), lightBackground);

  await announceColorScheme(bus, 1);
  await waitFor('the page to prefer dark again', async () => (await prefersDark()) === true);
});
