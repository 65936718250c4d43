// End to end: the real desktop program on the test display, with trayer as tray host, driven with
// xdotool. Start-up log lines, single instance, start at login, window and tray behaviour.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import net from 'node:net';
import { after, before, test } from 'node:test';

import {
  Program, Sandbox, assertNoRunningInstance, clickCentre, clickTrayIcon, freePort, holdInstanceSocket, holdsFor,
  mainWindow, pressTrayIcon, releaseTrayIcon, requestClose, requireDisplay, shownMainWindow, startTray, trayIcon,
  trayMenu, waitFor,
} from './harness.mjs';

requireDisplay();

let tray;
const sandbox = new Sandbox();
const programs = [];
let port;

function launch(args = [], extraEnv = {}) {
  const program = new Program(args, sandbox.env({ CORVANE_PORT: String(port), LANG: 'C.UTF-8', ...extraEnv }));
  programs.push(program);
  return program;
}


async function hiddenMain(program) {
  return waitFor('the main window to be hidden', async () => {
    const w = await mainWindow(program.pid);
    return w && !w.viewable ? w : null;
  });
}

// `beforeClick` runs with the menu open, just before "quit" is chosen.
async function quitFromTray(program, { exitWithinMs = 30000, beforeClick = async () => {} } = {}) {
  const icon = await waitFor('the tray icon', () => trayIcon(program.pid));
  await clickTrayIcon(icon, 3);
  const menu = await waitFor('the tray menu', () => trayMenu(program.pid));
  await beforeClick();
  // Two items of equal height, "open" then "quit": the lower quarter is "quit".
  await clickCentre({ ...menu, y: menu.y + Math.floor(menu.height / 2), height: Math.floor(menu.height / 2) });
  assert.equal(await program.waitExit(exitWithinMs), 0, 'quit from the tray menu exits with code 0');
}

before(async () => {
  await assertNoRunningInstance();
  port = await freePort();
  tray = await startTray();
});

after(async () => {
  for (const p of programs) await p.stop();
  tray?.kill();
  sandbox.remove();
});

test('first start: window shown, start at login enabled, single instance, close and tray', async (t) => {
  const first = launch();
  t.after(() => first.stop());

  await t.test('a plain start shows the window and logs it', async () => {
    const w = await shownMainWindow(first);
    assert.equal(w.width, 520);
    assert.equal(w.height, 700);
    await waitFor('the start line', () => sandbox.log.includes('start mode=gui minimized=false'));
  });

  await t.test('the first start writes the start-at-login entry', async () => {
    await waitFor('the autostart line', () => sandbox.log.includes('autostart init EnabledOnFirstRun'));
    const entry = fs.readFileSync(sandbox.autostartEntry, 'utf8');
    assert.match(entry, /^Exec=.*corvane.* --minimized$/m);
    // A desktop skips the entry once the program is gone.
    assert.match(entry, new RegExp(`^TryExec=${fs.realpathSync(process.env.CORVANE_BIN)}$`, 'm'));
  });

  await t.test('closing the window hides it and the process lives', async () => {
    await requestClose(await shownMainWindow(first));
    await hiddenMain(first);
    assert.ok(first.running, 'the program still runs');
    await waitFor('the tray icon', () => trayIcon(first.pid));
  });

  await t.test('a second launch exits 0, logs nothing and brings the window forward', async () => {
    const logBefore = sandbox.log;
    const second = launch();
    assert.equal(await second.waitExit(), 0);
    await shownMainWindow(first);
    assert.equal(sandbox.log, logBefore, 'the second launch wrote no log line');
    assert.ok(first.running);
  });

  await t.test('a second launch with arguments too long for its message still brings the window forward',
               async () => {
    await requestClose(await shownMainWindow(first));
    await hiddenMain(first);
    // 300 KiB in all, no argument longer than the system takes.
    const second = launch(Array.from({ length: 3 }, () => 'a'.repeat(100 * 1024)));
    assert.equal(await second.waitExit(), 0);
    await shownMainWindow(first);
    assert.equal(second.output, '', 'the second launch says nothing');
    assert.ok(first.running);
  });

  await t.test('a tray click hides the shown window and shows the hidden one', async () => {
    const icon = await waitFor('the tray icon', () => trayIcon(first.pid));
    await clickTrayIcon(icon);
    await hiddenMain(first);
    await clickTrayIcon(icon);
    await shownMainWindow(first);
    await requestClose(await shownMainWindow(first));
    await hiddenMain(first);
    await clickTrayIcon(icon);
    await shownMainWindow(first);
  });

  await t.test('the tray acts on the button release, not on the press', async () => {
    const icon = await waitFor('the tray icon', () => trayIcon(first.pid));
    await shownMainWindow(first);
    await pressTrayIcon(icon);
    try {
      await holdsFor('the window stays shown while the button is held', async () => (await mainWindow(first.pid))?.viewable,
                     1500);
    } finally {
      await releaseTrayIcon();
    }
    await hiddenMain(first);
    await pressTrayIcon(icon);
    try {
      await holdsFor('the window stays hidden while the button is held',
                     async () => (await mainWindow(first.pid))?.viewable === false, 1500);
    } finally {
      await releaseTrayIcon();
    }
    await shownMainWindow(first);
  });

  await t.test('"quit" in the tray menu exits with code 0', () => quitFromTray(first));

  await t.test('the terminal shows none of the web engine\'s chatter', () => {
    // What this test's environment itself asks for: no sandbox. (Whatever its runtime folder: Qt
    // gets a private one when the session's is missing or not private.)
    const expected = [/^Sandboxing disabled by user\.$/];
    const other = first.output.split('\n').filter((line) => line && !expected.some((e) => e.test(line)));
    assert.deepEqual(other, [], 'a normal start prints nothing else');
  });
});

test('next start: --minimized stays in the tray, start at login left as is', async (t) => {
  const program = launch(['--minimized']);
  t.after(() => program.stop());

  await t.test('only the tray icon is shown', async () => {
    await waitFor('the start line', () => sandbox.log.includes('start mode=gui minimized=true'));
    await waitFor('the tray icon', () => trayIcon(program.pid));
    const w = await mainWindow(program.pid);
    assert.ok(!w || !w.viewable, 'the main window stays hidden');
  });

  await t.test('the rule leaves the existing entry', async () => {
    await waitFor('the autostart line', () => sandbox.log.includes('autostart init LeftAsIs(true)'));
    assert.ok(fs.existsSync(sandbox.autostartEntry));
  });

  await t.test('the tray shows the window; quit exits 0', async () => {
    await clickTrayIcon(await waitFor('the tray icon', () => trayIcon(program.pid)));
    await shownMainWindow(program);
    await quitFromTray(program);
  });
});

test('the API port taken: the bind failure is logged and the window still works', async (t) => {
  const blocker = net.createServer();
  await new Promise((resolve, reject) => {
    blocker.once('error', reject);
    blocker.listen(port, '127.0.0.1', resolve);
  });
  try {
    const program = launch();
    t.after(() => program.stop());
    await waitFor('the bind failure line', () => /^\d+ debug web bind failed: \S/m.test(sandbox.log));
    await requestClose(await shownMainWindow(program));
    await hiddenMain(program);
    await clickTrayIcon(await waitFor('the tray icon', () => trayIcon(program.pid)));
    await shownMainWindow(program);
    await quitFromTray(program);
  } finally {
    blocker.close();
  }
});

test('peers that hold the instance socket open delay neither a second launch nor quit', async (t) => {
  const program = launch(['--minimized']);
  t.after(() => program.stop());
  await waitFor('the tray icon', () => trayIcon(program.pid));
  const held = [];
  t.after(() => held.forEach((socket) => socket.destroy()));

  await t.test('a second launch shows the window while another peer stalls', async () => {
    held.push(await holdInstanceSocket());
    held.push(await holdInstanceSocket(Buffer.from('/home/other\0\0corv')));
    const second = launch();
    assert.equal(await second.waitExit(), 0);
    await shownMainWindow(program);
    await requestClose(await shownMainWindow(program));
    await hiddenMain(program);
  });

  await t.test('quit ends the process within a second while a peer stalls', async () => {
    // The peer connects with the menu already open, well inside its two seconds' allowance.
    await quitFromTray(program, {
      exitWithinMs: 1000,
      beforeClick: async () => held.push(await holdInstanceSocket(Buffer.from('/home/other\0\0'))),
    });
  });
});
