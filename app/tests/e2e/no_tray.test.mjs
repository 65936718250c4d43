// End to end: the real program on a desktop with a window manager but no tray (no tray manager
// and no StatusNotifierItem watcher), as a stock GNOME session is. Closing the window and starting
// with --minimized put it in the task bar (iconic), never out of reach; a tray that comes later
// gets the icon, and a close hides into it again; a tray that goes puts the hidden window back in
// the task bar.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import CDP from 'chrome-remote-interface';

import {
  Program, Sandbox, assertNoRunningInstance, freePort, mainWindow, requestClose, requireDisplay, requireTools,
  run, startTray, startWindowManager, trayIcon, waitFor, wmState,
} from './harness.mjs';

requireDisplay();

await requireTools(['openbox']);

const kNoTrayLine = 'tray unavailable: closing the window minimizes it';
const sandbox = new Sandbox();
const programs = [];
let wm;
let tray;

before(async () => {
  await assertNoRunningInstance();
  wm = await startWindowManager(sandbox.env());
});

after(async () => {
  for (const p of programs) await p.stop();
  tray?.kill();
  // Gone before the next test, which expects a display without a window manager.
  if (wm && wm.exitCode === null && wm.signalCode === null) {
    const gone = new Promise((resolve) => wm.once('exit', resolve));
    wm.kill();
    await gone;
  }
  sandbox.remove();
});

async function launch(args, debugPort) {
  const env = { CORVANE_PORT: String(await freePort()), LANG: 'C.UTF-8' };
  if (debugPort) env.QTWEBENGINE_REMOTE_DEBUGGING = `127.0.0.1:${debugPort}`;
  const program = new Program(args, sandbox.env(env));
  programs.push(program);
  return program;
}

const countOf = (text, line) => text.split('\n').filter((l) => l.endsWith(` ${line}`)).length;

async function mainIn(program, want, what) {
  return waitFor(what, async () => {
    if (!program.running) throw new Error(`the program exited with ${program.code}\n${program.output}`);
    const w = await mainWindow(program.pid);
    if (!w) return null;
    const state = await wmState(w.id);
    return want(w, state) ? w : null;
  });
}
const iconic = (w, s) => !w.viewable && s.state === 'iconic' && s.hidden;
const shown = (w, s) => w.viewable && s.state === 'normal' && !s.hidden;
const withdrawn = (w, s) => !w.viewable && s.state === 'withdrawn';

test('--minimized with no tray starts in the task bar, and the task bar brings it back', async (t) => {
  const program = await launch(['--minimized']);
  t.after(() => program.stop());
  const w = await mainIn(program, iconic, 'the main window, iconic');
  await waitFor('the no-tray line', () => countOf(sandbox.log, kNoTrayLine) === 1);
  assert.equal(await trayIcon(program.pid), undefined, 'no icon without a tray');

  await run('xdotool', ['windowactivate', w.id]);
  await mainIn(program, shown, 'the main window, shown');
});

test('with no tray a close minimizes; a tray that comes gets the icon and a close hides again',
  async (t) => {
    const debugPort = await freePort();
    const program = await launch([], debugPort);
    t.after(() => program.stop());
    const before = countOf(sandbox.log, kNoTrayLine);
    let w = await mainIn(program, shown, 'the main window, shown');
    await waitFor('the no-tray line', () => countOf(sandbox.log, kNoTrayLine) === before + 1);

    await t.test('a close puts the window in the task bar, and activating it shows the page', async () => {
      await requestClose(w);
      w = await mainIn(program, iconic, 'the main window, iconic after the close');
      assert.ok(program.running);
      await run('xdotool', ['windowactivate', w.id]);
      await mainIn(program, shown, 'the main window, shown again');
      const target = await waitFor('the page target', async () =>
        (await CDP.List({ host: '127.0.0.1', port: debugPort }))
          .find((t) => t.type === 'page' && t.url === 'corvane://app/index.html'));
      const client = await CDP({ host: '127.0.0.1', port: debugPort, target });
      try {
        const visible = async () => (await client.Runtime.evaluate({
          expression: 'document.visibilityState', returnByValue: true })).result.value === 'visible';
        await waitFor('the page visible', visible);
      } finally {
        await client.close();
      }
    });

    await t.test('a tray that comes shows the icon, and a close hides into it', async () => {
      tray = await startTray();
      await waitFor('the tray icon', () => trayIcon(program.pid));
      await waitFor('the tray line', () => sandbox.log.includes(' tray available\n'));
      await requestClose(w);
      await mainIn(program, withdrawn, 'the main window, hidden into the tray');
    });

    await t.test('a tray that goes puts the hidden window in the task bar', async () => {
      tray.kill();
      tray = undefined;
      await mainIn(program, iconic, 'the main window, iconic once the tray is gone');
      await waitFor('the no-tray line again', () => countOf(sandbox.log, kNoTrayLine) === before + 2);
    });
  });
