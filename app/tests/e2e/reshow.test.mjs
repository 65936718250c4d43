// End to end: a window brought back from the tray shows no white frame. Its page was discarded
// while hidden and is loaded afresh; from the moment the window is mapped until the page has
// painted, every frame's background is the page's own, in the light and the dark scheme alike,
// and once the page (or its last frame, kept from before the window was hidden) is on the window,
// no empty frame follows.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { after, before, test } from 'node:test';

import {
  Program, Sandbox, announceColorScheme, assertNoRunningInstance, clickTrayIcon, freePort, mainWindow, renderers,
  requestClose, requireDisplay, requireTools, shownMainWindow, startBus, startTray, trayIcon, waitFor,
} from './harness.mjs';

requireDisplay();

await requireTools(['dbus-daemon', '/usr/bin/python3']);

const children = [];
const sandbox = new Sandbox();
let tray;
let program;
let bus;

before(async () => {
  await assertNoRunningInstance();
  tray = await startTray();
  bus = await startBus(children);
});

after(async () => {
  await program?.stop();
  tray?.kill();
  for (const c of children.reverse()) c.kill();
  sandbox.remove();
});

// The frames of window `id` from its mapping on, for `watchMs`: [{ colour, count, total }], the
// commonest colour of each and how many of its pixels have it.
function frames(id, watchMs) {
  return new Promise((resolve, reject) => {
    execFile(process.env.CORVANE_E2E_FRAMES, [id, '10000', String(watchMs)], { maxBuffer: 1 << 24 },
      (error, stdout) => (error ? reject(error) : resolve(stdout.trim().split('\n').filter(Boolean).map((line) => {
        const [colour, count, total] = line.split(' ');
        return { colour, count: Number(count), total: Number(total) };
      }))));
  });
}

test('the window comes back from the tray with the page\'s own background, never white', async (t) => {
  program = new Program([], sandbox.env({
    CORVANE_PORT: String(await freePort()), LANG: 'C.UTF-8', DBUS_SESSION_BUS_ADDRESS: bus,
  }));
  let main = await shownMainWindow(program);
  const icon = await waitFor('the tray icon', () => trayIcon(program.pid));

  for (const [scheme, background] of [[2, 'f6f6f8'], [1, '17171c']]) {
    await t.test(scheme === 1 ? 'dark' : 'light', async () => {
      await requestClose(main);
      await waitFor('the renderer to end', async () => renderers(program.pid).length === 0);
      await announceColorScheme(bus, scheme);
      const watching = frames(main.id, 3000);
      await clickTrayIcon(icon);
      const seen = await watching;
      assert.ok(seen.length > 0, 'frames were read');
      // A frame before the page has painted is one colour (nearly all its pixels): it must be the
      // page's background. The painted page has more (its cards are white in the light scheme).
      const blank = seen.filter((f) => f.count >= 0.98 * f.total);
      assert.ok(blank.length < seen.length, 'the page painted while watched');
      for (const [i, frame] of blank.entries()) {
        assert.equal(frame.colour, background, `blank frame ${i} of ${blank.length}`);
      }
      // What stands in for the page until it has painted again gives way to the page itself, never
      // to an empty view.
      const first = seen.findIndex((f) => f.count < 0.98 * f.total);
      const later = seen.slice(first).findIndex((f) => f.count >= 0.98 * f.total);
      assert.equal(later, -1, `frame ${first + later} of ${seen.length} is blank after the page had painted`);
      main = await mainWindow(program.pid);
    });
  }
});
