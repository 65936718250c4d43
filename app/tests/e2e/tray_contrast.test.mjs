// End to end: the tray icon shows on the panels it meets, light and dark. Each case starts the
// real program with a light desktop (no portal, a light palette: the case where a black icon on a
// dark panel used to vanish), photographs the tray and measures the icon against the panel pixels
// around its shapes. The photographs stay in CORVANE_E2E_OUT.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { after, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import {
  Program, Sandbox, assertNoRunningInstance, contrast, freePort, iconContrast, requireDisplay, requireTools,
  run, screenshot, sleep, startBus, startTray, trayIcon, waitFor,
} from './harness.mjs';

requireDisplay();

await requireTools(['trayer', 'import', 'convert', 'dbus-daemon', 'status-notifier-watcher', 'gtk-sni-tray-standalone']);

const children = [];
const sandbox = new Sandbox();
after(async () => {
  for (const c of children.reverse()) c.kill();
  sandbox.remove();
});

function start(file, args, env = process.env) {
  const child = spawn(file, args, { env, stdio: 'ignore' });
  children.push(child);
  return child;
}

async function stop(child) {
  if (child.exitCode === null && child.signalCode === null) {
    child.kill();
    await new Promise((resolve) => child.once('exit', resolve));
  }
}

// The program on the display's X11 tray; resolves once its icon is embedded and painted.
async function programInTray(t, extraEnv = {}) {
  await assertNoRunningInstance();
  const program = new Program(['--minimized'], sandbox.env({ CORVANE_PORT: String(await freePort()), ...extraEnv }));
  t.after(() => program.stop());
  const icon = await waitFor('the tray icon', async () => {
    if (!program.running) throw new Error(`the program exited with ${program.code}\n${program.output}`);
    return trayIcon(program.pid);
  });
  await sleep(1000);  // painted
  return { program, icon };
}

// The icon's window: its background is the panel's (the tray gives the icon the panel's
// background, or trayer's panel is no larger than its icons), so the panel's colour is the
// commonest colour there.
async function shootIcon(name, icon) {
  return iconContrast(await screenshot(name, icon.x, icon.y, icon.width, icon.height));
}

// Enough pixels to make out the glyph at tray size (its strokes alone cover several dozen).
const MIN_STRONG = 30;

for (const [scheme, tint] of [['light', '0xf2f2f2'], ['dark', '0x1e1e1e']]) {
  test(`trayer, ${scheme} panel: the icon stands out`, async (t) => {
    const tray = await startTray(['--transparent', 'true', '--alpha', '0', '--tint', tint]);
    children.push(tray);
    t.after(() => stop(tray));
    const { icon } = await programInTray(t);
    const { panel, strong } = await shootIcon(`tray-trayer-${scheme}`, icon);
    assert.ok(strong >= MIN_STRONG, `${strong} icon pixels stand out from the panel ${panel}`);
  });
}

test('a tray manager that publishes its colours: the icon takes the panel\'s foreground', async (t) => {
  const panelColour = [0x20, 0x20, 0x28];
  const foreground = [0xff, 0xc0, 0x20];
  const hex = (c) => c.map((v) => v.toString(16).padStart(2, '0')).join('');
  const manager = spawn(process.env.CORVANE_E2E_TRAY_MANAGER, [hex(panelColour), hex(foreground)],
                        { stdio: ['ignore', 'pipe', 'inherit'] });
  children.push(manager);
  t.after(() => stop(manager));
  await new Promise((resolve, reject) => {
    createInterface({ input: manager.stdout }).once('line', resolve);
    manager.once('exit', (code) => reject(new Error(`the tray manager exited with ${code}`)));
  });
  const { icon } = await programInTray(t);
  const shot = await screenshot('tray-colours-manager', icon.x, icon.y, icon.width, icon.height);
  const { panel, strong } = iconContrast(shot);
  assert.deepEqual(panel, panelColour, 'the panel behind the icon');
  assert.ok(strong >= MIN_STRONG, `${strong} icon pixels stand out from the panel`);
  let inForeground = 0;
  for (let y = 0; y < shot.height; y++) {
    for (let x = 0; x < shot.width; x++) if (contrast(shot.at(x, y), foreground) < 1.2) inForeground++;
  }
  assert.ok(inForeground >= MIN_STRONG, `${inForeground} pixels in the panel's foreground colour`);
});

// The StatusNotifierItem host of the tests, in GTK's light and dark Adwaita on a light and a dark
// bar, with the program's symbolic icon installed where a host looks it up by name
// (hicolor/scalable/apps); a host that takes the item's pixmap instead draws that.
const iconData = path.join(sandbox.root, 'share');
const installed = path.join(iconData, 'icons', 'hicolor', 'scalable', 'apps', 'corvane-symbolic.svg');
fs.mkdirSync(path.dirname(installed), { recursive: true });
fs.copyFileSync(fileURLToPath(new URL('../../icons/tray-symbolic.svg', import.meta.url)), installed);

for (const [scheme, theme, colour] of [['light', 'Adwaita', '#f0f0f0'], ['dark', 'Adwaita:dark', '#202020']]) {
  test(`StatusNotifierItem host, ${scheme} theme: the icon stands out`, async (t) => {
    await assertNoRunningInstance();
    const mine = [];
    t.after(async () => { for (const c of mine.reverse()) await stop(c); });
    const bus = await startBus(mine);
    const env = {
      ...process.env, DBUS_SESSION_BUS_ADDRESS: bus, HOME: sandbox.home, XDG_CONFIG_HOME: sandbox.config,
      XDG_CACHE_HOME: sandbox.home, NO_AT_BRIDGE: '1', GTK_THEME: theme,
      XDG_DATA_DIRS: `${iconData}:${process.env.XDG_DATA_DIRS ?? '/usr/local/share:/usr/share'}`,
    };
    mine.push(start('status-notifier-watcher', [], env));
    const gdbus = (...args) => run('gdbus', ['call', '--address', bus, ...args]);
    const watcher = (name) => gdbus('--dest', 'org.kde.StatusNotifierWatcher', '--object-path', '/StatusNotifierWatcher',
                                    '--method', 'org.freedesktop.DBus.Properties.Get', 'org.kde.StatusNotifierWatcher', name);
    await waitFor('the watcher', () => watcher('ProtocolVersion'), 15000);
    const host = start('gtk-sni-tray-standalone', ['--bottom', '--color', colour], env);
    mine.push(host);
    await waitFor('the host registered', async () => /true/.test((await watcher('IsStatusNotifierHostRegistered')) ?? ''), 15000);

    const program = new Program(['--minimized'], sandbox.env({
      CORVANE_PORT: String(await freePort()), DBUS_SESSION_BUS_ADDRESS: bus, XDG_DATA_DIRS: env.XDG_DATA_DIRS,
    }));
    t.after(() => program.stop());
    await waitFor('the item registered', async () => {
      if (!program.running) throw new Error(`the program exited with ${program.code}\n${program.output}`);
      return /'[^']+'/.test((await watcher('RegisteredStatusNotifierItems')) ?? '');
    });
    await sleep(1500);  // drawn by the host

    // The host's bar: its largest viewable window.
    const ids = ((await run('xdotool', ['search', '--onlyvisible', '--pid', String(host.pid)])) ?? '').split('\n').filter(Boolean);
    let bar;
    for (const id of ids) {
      const info = (await run('xdotool', ['getwindowgeometry', '--shell', id])) ?? '';
      const v = Object.fromEntries([...info.matchAll(/(\w+)=(\d+)/g)].map((m) => [m[1], Number(m[2])]));
      if (!bar || v.WIDTH * v.HEIGHT > bar.WIDTH * bar.HEIGHT) bar = v;
    }
    assert.ok(bar, 'the host shows its bar');
    const shot = await screenshot(`tray-sni-${scheme}`, bar.X, bar.Y, bar.WIDTH, bar.HEIGHT);
    // The bar holds nothing but the icon.
    const { panel, strong } = iconContrast(shot);
    assert.ok(strong >= MIN_STRONG, `${strong} pixels stand out from the ${scheme} bar ${panel}`);
  });
}
