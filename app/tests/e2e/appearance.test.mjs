// End to end: the real program's page follows the desktop's light or dark preference while it
// runs. A private session bus stands in for the desktop; the test speaks there as the desktop
// portal does when the user switches the appearance, and reads the scheme the program names on
// the page's root element, and the style it gives, through QtWebEngine's remote debugging.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { after, test } from 'node:test';

import CDP from 'chrome-remote-interface';

import {
  Program, Sandbox, announceColorScheme, assertNoRunningInstance, descendants, freePort, renderers, requestClose,
  requireDisplay, requireTools, shownMainWindow, sleep, startBus, startTray, waitFor,
} from './harness.mjs';

requireDisplay();

await requireTools(['dbus-daemon', '/usr/bin/python3']);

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

// The main process's resident memory, in KiB.
const residentKib = (pid) => Number(fs.readFileSync(`/proc/${pid}/status`, 'utf8').match(/^VmRSS:\s+(\d+)/m)[1]);

// Waits until the process has used no CPU time for a second: what was sent to it is handled.
async function settled(pid) {
  const cpu = () => {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2).split(' ').slice(11, 13).join(' ');  // utime stime
  };
  let last = cpu();
  await waitFor('the program to settle', async () => {
    await sleep(1000);
    const now = cpu();
    const still = now === last;
    last = now;
    return still;
  }, 120000, 0);
}

test('scheme changes while the window is hidden cost nothing, and the page comes back in the last one',
  async (t) => {
    await program?.stop();
    await assertNoRunningInstance();
    const hiddenSandbox = new Sandbox();
    const tray = await startTray();
    let hidden;
    let page;
    t.after(async () => {
      await page?.close().catch(() => {});
      await hidden?.stop();
      tray.kill();
      hiddenSandbox.remove();
    });
    const bus = await startBus(children);
    const debugPort = await freePort();
    hidden = new Program([], hiddenSandbox.env({
      CORVANE_PORT: String(await freePort()),
      QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${debugPort}`,
      LANG: 'C.UTF-8',
      DBUS_SESSION_BUS_ADDRESS: bus,
    }));
    const main = await shownMainWindow(hidden);
    await waitFor('the page target', async () => (await CDP.List({ host: '127.0.0.1', port: debugPort }))
      .some((p) => p.type === 'page'));
    await requestClose(main);
    await waitFor('the renderer to end', async () => renderers(hidden.pid).length === 0);
    const burst = 2000;
    const changes = async (count) => {
      for (let sent = 0; sent < count; sent += burst) {
        await announceColorScheme(bus, ...Array.from({ length: burst }, (_, i) => (i % 2 === 0 ? 1 : 2)));
      }
      await settled(hidden.pid);
    };
    // The first bursts take the memory that handling a burst needs at most (the queued messages,
    // the heap's own growth); it is kept for the next ones, whatever their number.
    await changes(2 * burst);
    const start = residentKib(hidden.pid);

    // Each change used to keep about 2.6 KB that was never given back: 50 MiB for these. A wide
    // bound: redrawing the tray icon for each change still keeps about 0.8 KB (in Qt's X11 tray
    // icon).
    const count = 20000;
    await changes(count);
    await announceColorScheme(bus, 1);
    await settled(hidden.pid);
    const grown = (residentKib(hidden.pid) - start) / 1024;
    console.log(`the main process: ${start} KiB resident, ${grown.toFixed(1)} MiB more after ${count} changes`);
    assert.ok(grown < 32, `the main process grew by ${grown.toFixed(1)} MiB over ${count} changes`);
    assert.equal(renderers(hidden.pid).length, 0, 'the hidden page stays discarded');

    // Shown again, the page has the scheme of the last change.
    // A second launch brings the window back (there is no window manager to activate it).
    const again = new Program([], hiddenSandbox.env({ DBUS_SESSION_BUS_ADDRESS: bus }));
    assert.equal(await again.waitExit(), 0);
    const target = await waitFor('the page target again', async () =>
      (await CDP.List({ host: '127.0.0.1', port: debugPort })).find((p) => p.type === 'page'));
    page = await CDP({ host: '127.0.0.1', port: debugPort, target });
    await waitFor('the page to be dark', async () => (await page.Runtime.evaluate({
      expression: 'document.documentElement.dataset.colorScheme', returnByValue: true })).result.value === 'dark');
  });
