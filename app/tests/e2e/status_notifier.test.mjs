// End to end: the real program's tray on a desktop whose panel speaks StatusNotifierItem over
// D-Bus (KDE Plasma, GNOME's AppIndicator extension, XFCE and most current panels). A private
// session bus carries a real watcher and a real host; the program registers its item there, and
// the test reads and drives the item over the bus with gdbus, as a panel does.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { after, before, test } from 'node:test';

import {
  Program, Sandbox, announceColorScheme, assertNoRunningInstance, contrast, freePort, mainWindow,
  requireDisplay, requireTools, run, startBus, waitFor,
} from './harness.mjs';

requireDisplay();

await requireTools(['dbus-daemon', 'status-notifier-watcher', 'gtk-sni-tray-standalone', 'gdbus', '/usr/bin/python3']);

const children = [];
const sandbox = new Sandbox();
const programs = [];
let bus;
let port;

function start(file, args, env) {
  const child = spawn(file, args, { env, stdio: ['ignore', 'pipe', 'ignore'] });
  children.push(child);
  return child;
}

const gdbus = (args) => run('gdbus', [args[0], '--address', bus, ...args.slice(1)]);

function call(dest, objectPath, method, ...args) {
  return gdbus(['call', '--dest', dest, '--object-path', objectPath, '--method', method, ...args]);
}

const property = (dest, objectPath, iface, name) =>
  call(dest, objectPath, 'org.freedesktop.DBus.Properties.Get', iface, name);

const watcherProperty = (name) =>
  property('org.kde.StatusNotifierWatcher', '/StatusNotifierWatcher', 'org.kde.StatusNotifierWatcher', name);

// The items registered with the watcher: service name and object path of each.
async function registeredItems() {
  const out = (await watcherProperty('RegisteredStatusNotifierItems')) ?? '';
  return [...out.matchAll(/'([^'/]+)(\/[^']*)?'/g)].map((m) => ({ service: m[1], path: m[2] ?? '/StatusNotifierItem' }));
}

// The item of the running program, once it has registered.
async function itemOf(program) {
  return waitFor('the program registered as a StatusNotifierItem', async () => {
    if (!program.running) throw new Error(`the program exited with ${program.code}\n${program.output}`);
    const items = await registeredItems();
    for (const item of items) {
      const pid = await call('org.freedesktop.DBus', '/org/freedesktop/DBus',
                             'org.freedesktop.DBus.GetConnectionUnixProcessID', item.service);
      if (Number(pid?.match(/uint32 (\d+)/)?.[1]) === program.pid) return item;
    }
    return null;
  });
}

const itemProperty = (item, name) => property(item.service, item.path, 'org.kde.StatusNotifierItem', name);

// The top-level entries of the item's menu, read over the dbusmenu interface: id and label.
async function menuOf(item) {
  const menuPath = ((await itemProperty(item, 'Menu')) ?? '').match(/objectpath '([^']+)'/)?.[1];
  assert.ok(menuPath, 'the item names its menu');
  // "int32 -1", not "-1", which gdbus would take for an option.
  const layout = await call(item.service, menuPath, 'com.canonical.dbusmenu.GetLayout', '0', 'int32 -1', '@as []');
  assert.ok(layout, 'the menu answers GetLayout');
  const entries = [...layout.matchAll(/<\((\d+), \{([^}]*)\}, (?:@av )?\[\]\)>/g)].map((m) => ({
    id: Number(m[1]),
    label: m[2].match(/'label': <'([^']*)'>/)?.[1],
    visible: !/'visible': <false>/.test(m[2]),
  }));
  return { path: menuPath, layout, entries: entries.filter((e) => e.visible && e.label !== undefined) };
}

// The item's icon pixmaps as [width, height, ARGB bytes]; gdbus prints the bytes as a byte array.
async function iconPixmaps(item) {
  const out = (await itemProperty(item, 'IconPixmap')) ?? '';
  return [...out.matchAll(/\((\d+), (\d+), (?:\[byte ([^\]]*)\]|b'[^']*')\)/g)].map((m) => ({
    width: Number(m[1]),
    height: Number(m[2]),
    bytes: (m[3] ?? '').split(',').map((b) => Number(b.trim())),
  }));
}

// How the item's icon pixmaps show: `visible` whether every pixmap stands out from both a black
// and a white panel (nine in ten of its opaque pixels, laid over the panel, stand out at 3:1 or
// more or lie within two pixels of one that does), and `ink` "dark" or "light", the colour of the glyph's strokes
// (sampled at the middle of the plug's left prong).
async function iconLook(item) {
  const pixmaps = await iconPixmaps(item);
  assert.ok(pixmaps.length > 0, 'at least one icon pixmap');
  let visible = true;
  const inks = new Set();
  for (const { width, height, bytes } of pixmaps) {
    assert.equal(bytes.length, width * height * 4, 'ARGB, four bytes a pixel');
    const argb = (x, y) => bytes.slice((y * width + x) * 4, (y * width + x) * 4 + 4);
    for (const panel of [[0, 0, 0], [255, 255, 255]]) {
      const over = (x, y) => {
        const [a, ...rgb] = argb(x, y);
        return rgb.map((v, i) => (v * a + panel[i] * (255 - a)) / 255);
      };
      const standsOut = (x, y) => x >= 0 && y >= 0 && x < width && y < height && contrast(over(x, y), panel) >= 3;
      let shapes = 0;
      let shown = 0;
      for (let y = 0; y < height; y++) {
        for (let x = 0; x < width; x++) {
          if (argb(x, y)[0] < 128) continue;
          shapes++;
          let seen = false;
          for (let dy = -2; dy <= 2 && !seen; dy++) for (let dx = -2; dx <= 2 && !seen; dx++) seen = standsOut(x + dx, y + dy);
          if (seen) shown++;
        }
      }
      if (shapes === 0 || shown / shapes < 0.9) visible = false;
    }
    const [, r, g, b] = argb(Math.floor((57 * width) / 128), Math.floor((53 * height) / 128));
    inks.add(Math.max(r, g, b) < 64 ? 'dark' : Math.min(r, g, b) > 200 ? 'light' : 'grey');
  }
  assert.equal(inks.size, 1, `one ink: ${[...inks]}`);
  return { visible, ink: [...inks][0] };
}

function launch(lang) {
  const program = new Program([], sandbox.env({ CORVANE_PORT: String(port), LANG: lang, DBUS_SESSION_BUS_ADDRESS: bus }));
  programs.push(program);
  return program;
}

async function windowShown(program, shown) {
  return waitFor(`the main window to be ${shown ? 'shown' : 'hidden'}`, async () => {
    const w = await mainWindow(program.pid);
    return w && w.viewable === shown;
  });
}

async function quitFromMenu(program, item, menu, quitLabel) {
  const quit = menu.entries.find((e) => e.label === quitLabel);
  assert.ok(quit, `a "${quitLabel}" entry`);
  assert.ok(await call(item.service, menu.path, 'com.canonical.dbusmenu.Event', String(quit.id), 'clicked',
                       '<int32 0>', '0'), 'the menu takes the event');
  assert.equal(await program.waitExit(), 0, 'quit from the tray menu exits with code 0');
}

before(async () => {
  await assertNoRunningInstance();
  port = await freePort();
  bus = await startBus(children);
  // The sandbox's home, and no accessibility bus: nothing of theirs lands outside the sandbox.
  const env = {
    ...process.env, DBUS_SESSION_BUS_ADDRESS: bus, HOME: sandbox.home, XDG_CONFIG_HOME: sandbox.config,
    XDG_CACHE_HOME: sandbox.home, NO_AT_BRIDGE: '1',
  };
  start('status-notifier-watcher', [], env);
  await waitFor('the watcher on the bus', () => watcherProperty('ProtocolVersion'), 15000);
  // Qt keeps the X11 tray until a host has registered with the watcher.
  start('gtk-sni-tray-standalone', ['--bottom'], env);
  await waitFor('the host registered', async () => /true/.test((await watcherProperty('IsStatusNotifierHostRegistered')) ?? ''),
                15000);
});

after(async () => {
  for (const p of programs) await p.stop();
  for (const c of children.reverse()) c.kill();
  sandbox.remove();
});

test('English: the item, its tooltip and icon, its menu, Activate and quit', async (t) => {
  const program = launch('C.UTF-8');
  t.after(() => program.stop());
  const item = await itemOf(program);

  await t.test('the item carries the tooltip "Corvane"', async () => {
    const tooltip = await itemProperty(item, 'ToolTip');
    assert.match(tooltip ?? '', /'Corvane'/);
  });

  await t.test('the item names its symbolic icon and carries pixels that show on any panel', async () => {
    assert.match((await itemProperty(item, 'IconName')) ?? '', /'corvane-symbolic'/);
    assert.deepEqual(await iconLook(item), { visible: true, ink: 'dark' }, 'dark strokes for the light desktop');
  });

  await t.test('the icon follows the portal\'s colour-scheme setting while the program runs', async () => {
    await announceColorScheme(bus, 1);
    await waitFor('light strokes for a dark desktop', async () => (await iconLook(item)).ink === 'light');
    assert.equal((await iconLook(item)).visible, true);
    await announceColorScheme(bus, 2);
    await waitFor('dark strokes for a light desktop', async () => (await iconLook(item)).ink === 'dark');
  });

  await t.test('the menu holds "Open Corvane" then "Quit"', async () => {
    const menu = await menuOf(item);
    assert.deepEqual(menu.entries.map((e) => e.label), ['Open Corvane', 'Quit'], menu.layout);
  });

  await t.test('Activate toggles the window as a left click does', async () => {
    await windowShown(program, true);
    assert.ok(await call(item.service, item.path, 'org.kde.StatusNotifierItem.Activate', '0', '0'));
    await windowShown(program, false);
    assert.ok(await call(item.service, item.path, 'org.kde.StatusNotifierItem.Activate', '0', '0'));
    await windowShown(program, true);
  });

  await t.test('the menu\'s quit ends the program with code 0', async () => {
    await quitFromMenu(program, item, await menuOf(item), 'Quit');
  });
});

test('Chinese: the menu in Chinese, and its quit', async (t) => {
  const program = launch('zh_CN.UTF-8');
  t.after(() => program.stop());
  const item = await itemOf(program);
  const menu = await menuOf(item);
  assert.deepEqual(menu.entries.map((e) => e.label), ['打开主窗口', '退出'], menu.layout);
  await quitFromMenu(program, item, menu, '退出');
});
