// Shared pieces of the desktop end-to-end tests: a private home for each run, the real program as a
// child process, polling with timeouts, and the X11 tools (xdotool, xwininfo, trayer) that drive
// and inspect the windows on the test display.
import { execFile, spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { freePort, scratchDir } from '../../../tests/support/helpers.mjs';

export { freePort };

import CDP from 'chrome-remote-interface';

export const SKIP = 77;

// The tests need the X display that scripts/test provides; without one they are skipped.
export function requireDisplay() {
  if (!process.env.DISPLAY) {
    console.log('skipped: no DISPLAY (scripts/test starts Xvfb for the desktop tests)');
    process.exit(SKIP);
  }
  for (const name of ['CORVANE_BIN', 'CORVANE_E2E_XCLOSE', 'CORVANE_E2E_OUT']) {
    if (!process.env[name]) throw new Error(`${name} is not set (run the test through ctest)`);
  }
}

// Skips the test unless every one of `tools` (names looked up on PATH, or paths) is there.
export async function requireTools(tools) {
  for (const tool of tools) {
    if ((await run('sh', ['-c', `command -v ${tool}`])) === null) {
      console.log(`skipped: ${tool} is not installed (scripts/install-deps installs it)`);
      process.exit(SKIP);
    }
  }
}

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Polls `probe` until it returns a truthy value, which is returned; fails after `timeoutMs`.
export async function waitFor(what, probe, timeoutMs = 30000, intervalMs = 100) {
  const deadline = Date.now() + timeoutMs;
  let lastError;
  for (;;) {
    try {
      const value = await probe();
      if (value) return value;
    } catch (e) {
      lastError = e;
    }
    if (Date.now() > deadline) {
      throw new Error(`timed out after ${timeoutMs} ms waiting for ${what}` +
                      (lastError ? ` (last error: ${lastError.message})` : ''));
    }
    await sleep(intervalMs);
  }
}

// Checks `probe` repeatedly for `durationMs` and fails as soon as it is false: for things that must
// not happen, whose absence has no event to wait for.
export async function holdsFor(what, probe, durationMs, intervalMs = 100) {
  const end = Date.now() + durationMs;
  do {
    if (!(await probe())) throw new Error(`${what}: no longer true`);
    await sleep(intervalMs);
  } while (Date.now() < end);
}

// Output of a command, or null when it fails (xdotool search fails when nothing matches).
export function run(file, args) {
  return new Promise((resolve) => {
    execFile(file, args, { timeout: 10000 }, (error, stdout) => resolve(error ? null : stdout));
  });
}

// A private user: home, configuration folder and the program's home directory, all temporary.
export class Sandbox {
  constructor() {
    this.root = scratchDir('corvane-e2e-');
    this.home = path.join(this.root, 'home');
    this.config = path.join(this.root, 'config');
    this.corvaneHome = path.join(this.root, 'corvane');
    for (const dir of [this.home, this.config]) fs.mkdirSync(dir, { recursive: true });
  }

  get log() {
    try {
      return fs.readFileSync(path.join(this.corvaneHome, 'logs', 'corvane.log'), 'utf8');
    } catch {
      return '';
    }
  }

  get autostartEntry() {
    return path.join(this.config, 'autostart', 'Corvane.desktop');
  }

  // The program's environment: no session bus (so the tray is the X11 one that trayer hosts), no
  // language settings except those given.
  env(extra = {}) {
    const env = { ...process.env };
    for (const name of ['DBUS_SESSION_BUS_ADDRESS', 'LC_ALL', 'LC_MESSAGES', 'LANG', 'LANGUAGE',
                        'CORVANE_HEADLESS', 'QTWEBENGINE_REMOTE_DEBUGGING', 'QTWEBENGINE_CHROMIUM_FLAGS']) {
      delete env[name];
    }
    return {
      ...env,
      HOME: this.home,
      XDG_CONFIG_HOME: this.config,
      CORVANE_HOME: this.corvaneHome,
      QTWEBENGINE_DISABLE_SANDBOX: '1',
      ...extra,
    };
  }

  remove() {
    fs.rmSync(this.root, { recursive: true, force: true });
  }
}

// The real program as a child process; `exited` settles with its exit code (or signal name).
export class Program {
  constructor(args, env) {
    this.output = '';
    this.child = spawn(process.env.CORVANE_BIN, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
    this.child.stdout.on('data', (d) => { this.output += d; });
    this.child.stderr.on('data', (d) => { this.output += d; });
    this.exited = new Promise((resolve) => {
      this.child.once('exit', (code, signal) => resolve(code ?? signal));
    });
    this.code = undefined;
    this.exited.then((code) => { this.code = code; });
  }

  get pid() {
    return this.child.pid;
  }

  get running() {
    return this.code === undefined;
  }

  async waitExit(timeoutMs = 30000) {
    let timer;
    const timeout = new Promise((_, reject) => {
      timer = setTimeout(() => reject(new Error(`the program did not exit within ${timeoutMs} ms\n${this.output}`)),
                         timeoutMs);
    });
    try {
      return await Promise.race([this.exited, timeout]);
    } finally {
      clearTimeout(timer);
    }
  }

  async stop() {
    if (this.running) {
      this.child.kill('SIGKILL');
      await this.exited;
    }
  }
}

// The X11 windows that belong to `pid` and carry the program's name, with their geometry.
export async function windowsOf(pid) {
  const ids = (await run('xdotool', ['search', '--pid', String(pid), '--name', '^Corvane$'])) ?? '';
  const windows = [];
  for (const id of ids.split('\n').filter(Boolean)) {
    const info = await run('xwininfo', ['-id', id]);
    if (!info) continue;
    const field = (name) => Number((info.match(new RegExp(`${name}:\\s+(-?\\d+)`)) ?? [])[1]);
    const type = (await run('xprop', ['-id', id, '_NET_WM_WINDOW_TYPE'])) ?? '';
    windows.push({
      id,
      tooltip: type.includes('_NET_WM_WINDOW_TYPE_TOOLTIP'),
      x: field('Absolute upper-left X'),
      y: field('Absolute upper-left Y'),
      width: field('Width'),
      height: field('Height'),
      viewable: /Map State:\s+IsViewable/.test(info),
    });
  }
  return windows;
}

const isMain = (w) => w.width >= 400 && w.height >= 560;
const isTrayIcon = (w) => w.width <= 64 && w.height <= 64;

export async function mainWindow(pid) {
  return (await windowsOf(pid)).find(isMain);
}

// Waits until `program`'s main window is shown (viewable), and returns it; fails at once when the
// program has ended.
export async function shownMainWindow(program) {
  return waitFor('the main window to be shown', async () => {
    if (!program.running) throw new Error(`the program exited with ${program.code}\n${program.output}`);
    const w = await mainWindow(program.pid);
    return w?.viewable ? w : null;
  });
}

export async function trayIcon(pid) {
  return (await windowsOf(pid)).find((w) => isTrayIcon(w) && w.viewable);
}

// The tray menu: the one other viewable window of the program (the icon's tooltip aside).
export async function trayMenu(pid) {
  return (await windowsOf(pid)).find((w) => w.viewable && !w.tooltip && !isMain(w) && !isTrayIcon(w));
}

export async function clickAt(x, y, button = 1) {
  const out = await run('xdotool', ['mousemove', String(x), String(y), 'click', String(button)]);
  if (out === null) throw new Error(`xdotool could not click at ${x},${y}`);
}

export async function clickCentre(w, button = 1) {
  await clickAt(w.x + Math.floor(w.width / 2), w.y + Math.floor(w.height / 2), button);
}

// Two clicks closer together than the double-click interval (Qt's default 400 ms) are a double
// click, which the tray ignores; single clicks on the icon are spaced out beyond it.
let lastTrayClick = 0;
export async function clickTrayIcon(icon, button = 1) {
  const wait = lastTrayClick + 600 - Date.now();
  if (wait > 0) await sleep(wait);
  await clickCentre(icon, button);
  lastTrayClick = Date.now();
  // A left click leaves nothing open: move off the icon so that no tooltip comes up.
  if (button === 1) await run('xdotool', ['mousemove', '0', '0']);
}

// The left button pressed on the icon and held; releaseTrayIcon lets it go. The press counts
// towards the double-click spacing like a click.
export async function pressTrayIcon(icon) {
  const wait = lastTrayClick + 600 - Date.now();
  if (wait > 0) await sleep(wait);
  const out = await run('xdotool', ['mousemove', String(icon.x + Math.floor(icon.width / 2)),
                                    String(icon.y + Math.floor(icon.height / 2)), 'mousedown', '1']);
  if (out === null) throw new Error('xdotool could not press on the tray icon');
  lastTrayClick = Date.now();
}

export async function releaseTrayIcon() {
  if ((await run('xdotool', ['mouseup', '1'])) === null) throw new Error('xdotool could not release the button');
  lastTrayClick = Date.now();
  await run('xdotool', ['mousemove', '0', '0']);
}

// A close request, as a window manager's close button sends it.
export async function requestClose(w) {
  if ((await run(process.env.CORVANE_E2E_XCLOSE, [w.id])) === null) throw new Error('close request failed');
}

// Starts trayer as the tray host of the display and waits for its panel; `extra` adds options
// (its colour: --transparent true --alpha 0 --tint 0xRRGGBB). The previous test's tray host may
// still hold the tray selection while it ends, and trayer then exits at once: it is started again
// until its panel shows.
export async function startTray(extra = []) {
  const spawnTray = () => spawn('trayer', ['--edge', 'top', '--align', 'right', '--widthtype', 'request',
                                           '--height', '32', '--SetDockType', 'true', ...extra], { stdio: 'ignore' });
  let tray = spawnTray();
  await waitFor('the trayer panel', async () => {
    if (tray.exitCode !== null) {
      const status = tray.exitCode;
      tray = spawnTray();
      throw new Error(`trayer exited with ${status}`);
    }
    return run('xdotool', ['search', '--onlyvisible', '--class', 'trayer']);
  }, 15000);
  return tray;
}

// Starts openbox as the display's window manager (one with no tray and no panel) and waits until
// it manages the screen; the caller kills it at the end, so that the other tests find the bare
// display they expect.
export async function startWindowManager(env) {
  const wm = spawn('openbox', ['--sm-disable'], { env, stdio: 'ignore' });
  await waitFor('the window manager', async () => {
    if (wm.exitCode !== null) throw new Error(`openbox exited with ${wm.exitCode}`);
    const check = (await run('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'])) ?? '';
    const id = (check.match(/window id # (0x[0-9a-f]+)/) ?? [])[1];
    return id && (await run('xprop', ['-id', id, '_NET_WM_NAME']))?.includes('"Openbox"');
  }, 15000);
  return wm;
}

// What the window manager says of window `id`: its WM_STATE ('normal', 'iconic', or 'withdrawn'
// when it has none, as a window that is not managed) and whether _NET_WM_STATE holds
// _NET_WM_STATE_HIDDEN.
export async function wmState(id) {
  const out = (await run('xprop', ['-id', id, 'WM_STATE', '_NET_WM_STATE'])) ?? '';
  const state = (out.match(/window state: (\w+)/) ?? [])[1]?.toLowerCase() ?? 'withdrawn';
  return { state, hidden: out.includes('_NET_WM_STATE_HIDDEN') };
}

// The contrast ratio of two [r, g, b] colours (0-255) by their relative luminance: 1 to 21.
export function contrast(a, b) {
  const luminance = (c) => {
    const [r, g, bl] = c.map((v) => {
      const f = v / 255;
      return f <= 0.03928 ? f / 12.92 : ((f + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * bl;
  };
  const [la, lb] = [luminance(a), luminance(b)];
  return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05);
}

// The screen's pixels in a rectangle: saved as a PNG named `name` under CORVANE_E2E_OUT for a
// person to look at, and returned as { width, height, at(x, y) -> [r, g, b] }.
export async function screenshot(name, x, y, width, height) {
  fs.mkdirSync(process.env.CORVANE_E2E_OUT, { recursive: true });
  const file = path.join(process.env.CORVANE_E2E_OUT, `${name}.png`);
  const crop = `${width}x${height}+${x}+${y}`;
  if ((await run('import', ['-window', 'root', '-crop', crop, '+repage', file])) === null) {
    throw new Error(`no screenshot of ${crop}`);
  }
  const rgb = await new Promise((resolve, reject) => {
    execFile('convert', [file, '-depth', '8', 'rgb:-'], { encoding: 'buffer', maxBuffer: 1 << 26 },
             (error, stdout) => (error ? reject(error) : resolve(stdout)));
  });
  if (rgb.length !== width * height * 3) throw new Error(`${name}: ${rgb.length} bytes for ${crop}`);
  return {
    file, width, height,
    at: (px, py) => [...rgb.subarray((py * width + px) * 3, (py * width + px) * 3 + 3)],
  };
}

// How the tray icon stands out from its panel in `shot`: the panel's colour is the commonest
// colour of the pixels outside `icon` (a rectangle inside the shot), and `strong` counts the
// pixels inside it whose contrast with the panel is 3:1 or more. Without `icon` (a shot of a bar
// that holds nothing but the icon), the panel is the commonest colour of the whole shot and every
// pixel counts.
export function iconContrast(shot, icon = null) {
  const inIcon = (px, py) =>
    !icon || (px >= icon.x && px < icon.x + icon.width && py >= icon.y && py < icon.y + icon.height);
  const counts = new Map();
  for (let py = 0; py < shot.height; py++) {
    for (let px = 0; px < shot.width; px++) {
      if (icon && inIcon(px, py)) continue;
      const key = shot.at(px, py).join(',');
      counts.set(key, (counts.get(key) ?? 0) + 1);
    }
  }
  const panel = [...counts.entries()].sort((a, b) => b[1] - a[1])[0][0].split(',').map(Number);
  let strong = 0;
  for (let py = 0; py < shot.height; py++) {
    for (let px = 0; px < shot.width; px++) {
      if (inIcon(px, py) && contrast(shot.at(px, py), panel) >= 3) strong++;
    }
  }
  return { panel, strong };
}

// GET on the local HTTP API; resolves with the status code and the parsed JSON body.
export function getJson(port, route) {
  return new Promise((resolve, reject) => {
    const req = http.get({ host: '127.0.0.1', port, path: route, timeout: 5000 }, (res) => {
      let body = '';
      res.setEncoding('utf8');
      res.on('data', (d) => { body += d; });
      res.on('end', () => {
        try {
          resolve({ status: res.statusCode, body: JSON.parse(body) });
        } catch (e) {
          reject(e);
        }
      });
    });
    req.on('timeout', () => req.destroy(new Error('timeout')));
    req.on('error', reject);
  });
}

// The running instance's socket, where the program puts it when its XDG_RUNTIME_DIR is `runtime`
// (null: none): in that folder when it is the user's private one, else in the user's own folder in
// /tmp.
export function instanceSocketPath(runtime = process.env.XDG_RUNTIME_DIR) {
  const name = 'app_corvane_desktop_si.sock';
  if (runtime?.startsWith('/')) {
    try {
      const info = fs.lstatSync(runtime);
      if (info.isDirectory() && info.uid === process.getuid() && (info.mode & 0o7777) === 0o700) {
        return path.join(runtime, name);
      }
    } catch {
      // missing: as not private
    }
  }
  return path.join('/tmp', `app_corvane_desktop_si_${process.getuid()}`, name);
}

// A connection to the running instance's socket that sends `bytes` (if any) and stays open until
// destroyed: a peer that stalls.
export function holdInstanceSocket(bytes) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(instanceSocketPath());
    socket.once('error', reject);
    socket.once('connect', () => {
      socket.removeListener('error', reject);
      socket.on('error', () => {});  // dropped by the instance: expected
      if (bytes) socket.write(bytes);
      resolve(socket);
    });
  });
}

// The single-instance socket is per user and shared by every launch: a Corvane already running for
// this user would receive the tests' launches.
export async function assertNoRunningInstance() {
  const reached = await new Promise((resolve) => {
    const socket = net.connect(instanceSocketPath());
    socket.once('connect', () => { socket.destroy(); resolve(true); });
    socket.once('error', () => resolve(false));
  });
  if (reached) throw new Error('a Corvane instance is already running for this user; quit it before the tests');
}

// A D-Bus session bus of the test's own; resolves with its address. The daemon is added to
// `children`, which the caller kills at the end.
export async function startBus(children) {
  const daemon = spawn('dbus-daemon', ['--session', '--nofork', '--nopidfile', '--print-address=1'],
                       { stdio: ['ignore', 'pipe', 'ignore'] });
  children.push(daemon);
  const line = await new Promise((resolve, reject) => {
    createInterface({ input: daemon.stdout }).once('line', resolve);
    daemon.once('exit', (code) => reject(new Error(`dbus-daemon exited with ${code}`)));
  });
  return line.trim();
}

// The desktop portal's signal that the appearance's colour scheme changed (1 dark, 2 light), sent
// on the bus at `address` as the portal sends it, once for each of `schemes` in order. Python's D-Bus binding, as gdbus emit and
// dbus-send send before their connection is registered and the bus then routes the signal to nobody.
export async function announceColorScheme(address, ...schemes) {
  const script = `
import sys, dbus
bus = dbus.bus.BusConnection(sys.argv[1])
for scheme in sys.argv[2:]:
    msg = dbus.lowlevel.SignalMessage('/org/freedesktop/portal/desktop', 'org.freedesktop.portal.Settings',
                                      'SettingChanged')
    msg.append('org.freedesktop.appearance', 'color-scheme', dbus.UInt32(int(scheme), variant_level=1))
    bus.send_message(msg)
bus.flush()
`;
  if ((await run('/usr/bin/python3', ['-c', script, address, ...schemes.map(String)])) === null) {
    throw new Error('the colour-scheme signal could not be sent (python3-dbus missing?)');
  }
}

// The process ids of `pid`'s descendants, each with its command line's --type= (the web engine's
// helpers; '' for none).
export function descendants(pid) {
  const parents = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      parents.set(Number(entry), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch {
      // ended meanwhile
    }
  }
  const found = [];
  const queue = [pid];
  while (queue.length) {
    const parent = queue.shift();
    for (const [child, of] of parents) {
      if (of !== parent) continue;
      queue.push(child);
      let type = '';
      try {
        const args = fs.readFileSync(`/proc/${child}/cmdline`, 'utf8').split('\0');
        type = args.find((a) => a.startsWith('--type='))?.slice(7) ?? '';
      } catch {
        continue;
      }
      found.push({ pid: child, parent, type });
    }
  }
  return found;
}

// The page's renderer processes under `pid`. Without the sandbox a renderer is forked from the
// zygote and keeps the zygote's command line: a zygote's child is a renderer too.
export function renderers(pid) {
  const all = descendants(pid);
  const zygotes = new Set(all.filter((p) => p.type === 'zygote').map((p) => p.pid));
  return all.filter((p) => p.type === 'renderer' || zygotes.has(p.parent)).map((p) => p.pid);
}

// The programs and sandboxes that startWithPage made; stopAll ends and removes them.
const pagePrograms = [];
const pageSandboxes = [];

export async function stopAll() {
  for (const p of pagePrograms) await p.stop();
  for (const s of pageSandboxes) s.remove();
}

// Starts the program with remote debugging and attaches to its page once the page has loaded.
export async function startWithPage(lang, extraEnv = {}) {
  await assertNoRunningInstance();
  const sandbox = new Sandbox();
  pageSandboxes.push(sandbox);
  const [apiPort, debugPort] = [await freePort(), await freePort()];
  const env = sandbox.env({
    CORVANE_PORT: String(apiPort),
    QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${debugPort}`,
    LANG: lang,
    ...extraEnv,
  });
  const program = new Program([], env);
  pagePrograms.push(program);

  // The page's target changes when the page is discarded and brought back: each attach looks it up.
  const attach = async () => {
    const target = await waitFor('the page target', async () => {
      if (!program.running) throw new Error(`the program exited with ${program.code}\n${program.output}`);
      const targets = await CDP.List({ host: '127.0.0.1', port: debugPort });
      return targets.find((t) => t.type === 'page' && t.url === 'corvane://app/index.html');
    });
    return CDP({ host: '127.0.0.1', port: debugPort, target });
  };
  let client = await attach();

  const evaluate = async (expression) => {
    const { result, exceptionDetails } = await client.Runtime.evaluate({
      expression, awaitPromise: true, returnByValue: true,
    });
    if (exceptionDetails) throw new Error(`${expression}: ${JSON.stringify(exceptionDetails.exception)}`);
    return result.value;
  };
  const text = (id) => evaluate(`document.getElementById(${JSON.stringify(id)}).textContent`);
  const status = async () => {
    const { status: code, body } = await getJson(apiPort, '/api/local/status');
    if (code !== 200) throw new Error(`GET /api/local/status answered ${code}`);
    return body;
  };
  // Detaches the DevTools client for the time of `body`, so that no attached client keeps the
  // engine from treating the page as it treats any hidden page.
  const detachedFor = async (body) => {
    await client.close();
    try {
      await body();
    } finally {
      client = await attach();
    }
  };
  return {
    program, env, debugPort, get client() { return client; }, evaluate, text, status, detachedFor,
  };
}
