// End to end: the launch and the end of the real desktop program as a session sees them. A display
// that never answers ends the launch in time without taking the single-instance guard; SIGTERM,
// SIGINT and SIGHUP end it as "Quit" does; engine switches meant for the engine's own processes do
// not crash it; and whatever the runtime folder or the Wayland setup, the terminal shows only the
// program's own words.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { after, before, test } from 'node:test';

import {
  Program, Sandbox, assertNoRunningInstance, descendants, freePort, instanceSocketPath, requireDisplay, requireTools,
  shownMainWindow, startTray, waitFor,
} from './harness.mjs';

requireDisplay();
await requireTools(['/usr/bin/python3']);

const sandbox = new Sandbox();
const children = [];
let port;
let tray;

// What this test's environment itself asks for: no sandbox.
const expectedLines = [/^Sandboxing disabled by user\.$/];
// Where the launches below, which have no runtime folder, keep the single-instance files.
const socketPath = instanceSocketPath(null);
const lockPath = socketPath.replace(/\.sock$/, '.lock');
const otherUser = 4242;

// The program with the sandbox's environment and `extra`; a variable given as null is removed. The
// runtime folder is left out unless given, so that the single-instance files go to /tmp.
function launch(extra = {}, args = []) {
  const env = sandbox.env({ CORVANE_PORT: String(port), LANG: 'C.UTF-8' });
  for (const name of ['XDG_RUNTIME_DIR', 'WAYLAND_DISPLAY', 'XDG_SESSION_TYPE']) delete env[name];
  for (const [name, value] of Object.entries(extra)) {
    if (value === null) delete env[name];
    else env[name] = value;
  }
  const program = new Program(args, env);
  children.push(program);
  return program;
}

function otherLines(program) {
  return program.output.split('\n').filter((line) => line && !expectedLines.some((e) => e.test(line)));
}

// Ends `program` with `signal` (sent to it and, with `group`, to its helper processes too, as a
// terminal's Ctrl+C reaches the whole foreground group) and checks that it went as "Quit" goes.
async function endWith(program, signal, { group = false, socket = socketPath } = {}) {
  assert.ok(fs.existsSync(socket), `the single-instance socket ${socket} is there while the program runs`);
  const targets = [program.pid, ...(group ? descendants(program.pid).map((p) => p.pid) : [])];
  for (const pid of targets) {
    try {
      process.kill(pid, signal);
    } catch {
      // a helper that ended meanwhile
    }
  }
  assert.equal(await program.waitExit(20000), 0, `${signal} ends the program with code 0\n${program.output}`);
  assert.ok(!fs.existsSync(socket), `${signal}: the single-instance socket is removed`);
}

// A stand-in display server on its own process: an X server in the abstract namespace at a free
// display number, or a Wayland compositor at a socket path. `mode`: "silent" accepts and never
// writes; "random" answers every connection with random bytes; "backlog" never accepts and its
// listen backlog is full; "answers" (Wayland only) answers as a compositor does. Resolves with the
// display number (X) or the path (Wayland).
const fakeServer = `
import os, random, socket, struct, sys, time
kind, mode = sys.argv[1], sys.argv[2]
server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
if kind == 'x':
    for n in range(5100, 5900):
        if os.path.exists('/tmp/.X11-unix/X%d' % n):
            continue
        try:
            address = '\\0/tmp/.X11-unix/X%d' % n
            server.bind(address)
            break
        except OSError:
            pass
    name = str(n)
else:
    address = name = sys.argv[3]
    server.bind(address)
server.listen(0 if mode == 'backlog' else 8)
held = []
if mode == 'backlog':
    while True:
        c = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        c.setblocking(False)
        try:
            c.connect(address)
        except BlockingIOError:
            break
        held.append(c)
print(name, flush=True)
while True:
    if mode == 'backlog':
        time.sleep(1)
        continue
    c, _ = server.accept()
    held.append(c)
    if mode == 'random':
        c.sendall(random.Random(23).randbytes(4096))
    elif mode == 'answers':
        c.recv(64)
        c.sendall(struct.pack('=IIII', 3, (12 << 16) | 0, 1, 0)[:12])
`;

async function startFakeServer(kind, mode, where = '') {
  const server = spawn('/usr/bin/python3', ['-c', fakeServer, kind, mode, where], { stdio: ['ignore', 'pipe', 'inherit'] });
  children.push({ stop: async () => { server.kill('SIGKILL'); } });
  return new Promise((resolve, reject) => {
    createInterface({ input: server.stdout }).once('line', (line) => resolve(line.trim()));
    server.once('exit', (code) => reject(new Error(`the stand-in display server exited with ${code}`)));
  });
}

function clearInstanceFiles() {
  for (const file of [socketPath, lockPath]) fs.rmSync(file, { force: true });
}

before(async () => {
  await assertNoRunningInstance();
  port = await freePort();
  tray = await startTray();
});

after(async () => {
  for (const child of children) await child.stop();
  tray?.kill();
  sandbox.remove();
});

test('a display that never answers ends the launch in time and holds nothing', async (t) => {
  const rows = [
    { kind: 'x', mode: 'silent', said: /the X display ":\d+" that DISPLAY names did not answer within 5 seconds/ },
    { kind: 'x', mode: 'random', said: /the X display ":\d+" that DISPLAY names did not answer as a display server does/ },
    { kind: 'x', mode: 'backlog', said: /the X display ":\d+" that DISPLAY names did not answer within 5 seconds/ },
    { kind: 'wayland', mode: 'silent', said: /the Wayland display ".*wayland-silent" that WAYLAND_DISPLAY names did not answer within 5 seconds/ },
  ];
  for (const row of rows) {
    await t.test(`${row.kind} ${row.mode}`, async () => {
      clearInstanceFiles();
      let extra;
      if (row.kind === 'x') {
        extra = { DISPLAY: `:${await startFakeServer('x', row.mode)}` };
      } else {
        const socket = path.join(sandbox.root, `wayland-${row.mode}`);
        extra = { DISPLAY: null, WAYLAND_DISPLAY: await startFakeServer('wayland', row.mode, socket) };
      }
      const program = launch(extra);
      // The bound only keeps a hang from holding the run; the deadline itself is 5 seconds.
      assert.equal(await program.waitExit(30000), 1);
      const lines = otherLines(program);
      assert.equal(lines.length, 1, program.output);
      assert.ok(lines[0].startsWith('error while running Corvane: '), lines[0]);
      assert.match(lines[0], row.said);
      assert.match(lines[0], /CORVANE_HEADLESS=1$/);
      assert.ok(!fs.existsSync(socketPath) && !fs.existsSync(lockPath), 'the guard was never taken');
    });
  }

  await t.test('a launch on the real display right after runs and shows its window', async () => {
    const program = launch();
    await shownMainWindow(program);
    await endWith(program, 'SIGTERM');
    assert.deepEqual(otherLines(program), []);
  });
});

test('SIGTERM, SIGINT and SIGHUP end the program as "Quit" does', async (t) => {
  const rows = [
    { signal: 'SIGTERM' },
    { signal: 'SIGINT', group: true },  // Ctrl+C in the terminal
    { signal: 'SIGHUP' },
    { signal: 'SIGTERM', args: ['--minimized'] },  // before the window was ever shown
  ];
  for (const row of rows) {
    await t.test(`${row.signal}${row.group ? ' to the whole group' : ''} ${row.args?.join(' ') ?? ''}`, async () => {
      const logBefore = sandbox.log;
      const program = launch({}, row.args ?? []);
      if (row.args) {
        await waitFor('the start line', () => sandbox.log.length > logBefore.length &&
                                               sandbox.log.includes('start mode=gui minimized=true'));
      } else {
        await shownMainWindow(program);
      }
      await waitFor('start-up to finish', () => sandbox.log.slice(logBefore.length).includes('autostart init'));
      await endWith(program, row.signal, { group: row.group });
      assert.deepEqual(otherLines(program), [], 'nothing but the program\'s own words');
    });
  }
});

test('engine switches from the environment never crash the program', async (t) => {
  for (const flags of ['--type=renderer', '-type=zygote --force-dark-mode', '--type=gpu-process']) {
    await t.test(flags, async () => {
      const program = launch({ QTWEBENGINE_CHROMIUM_FLAGS: flags });
      await shownMainWindow(program);
      await endWith(program, 'SIGTERM');
      assert.deepEqual(otherLines(program), []);
    });
  }
});

test('whatever the runtime folder, Qt prints nothing of its own', async (t) => {
  const folder = (name, mode) => {
    const dir = path.join(sandbox.root, name);
    fs.mkdirSync(dir, { mode });
    fs.chmodSync(dir, mode);
    return dir;
  };
  const privateDir = folder('run-private', 0o700);
  fs.symlinkSync(privateDir, path.join(sandbox.root, 'run-link'));
  const rows = [
    { name: 'unset', value: null },
    { name: 'open to others (0755)', value: folder('run-open', 0o755) },
    { name: 'a link', value: path.join(sandbox.root, 'run-link') },
    { name: 'missing', value: path.join(sandbox.root, 'run-missing') },
  ];
  if (process.getuid() === 0) {
    const theirs = folder('run-theirs', 0o700);
    fs.chownSync(theirs, otherUser, otherUser);
    rows.push({ name: 'another user\'s', value: theirs });
  }
  for (const row of rows) {
    await t.test(row.name, async () => {
      const program = launch({ XDG_RUNTIME_DIR: row.value });
      await shownMainWindow(program);
      await endWith(program, 'SIGTERM');
      assert.deepEqual(otherLines(program), []);
    });
  }
});

test('a Wayland display without Qt\'s Wayland plugin: X11 when it answers, else one line', async (t) => {
  const platforms = process.env.CORVANE_E2E_QT_PLATFORMS;
  if (!platforms || fs.readdirSync(platforms).some((f) => f.startsWith('libqwayland'))) {
    t.skip('Qt\'s Wayland platform plugin is installed here (or its folder is not known)');
    return;
  }
  const runtime = fs.mkdtempSync(path.join(sandbox.root, 'run-wayland-'));
  const compositor = await startFakeServer('wayland', 'answers', path.join(runtime, 'wayland-7'));
  const session = { XDG_RUNTIME_DIR: runtime, WAYLAND_DISPLAY: path.basename(compositor) };

  await t.test('with DISPLAY reachable the program runs on X11 and says nothing', async () => {
    const program = launch(session);
    await shownMainWindow(program);
    // The runtime folder is a private one: the single-instance socket lives there.
    const socket = path.join(runtime, path.basename(socketPath));
    assert.ok(fs.existsSync(socket));
    await endWith(program, 'SIGTERM', { socket });
    assert.deepEqual(otherLines(program), []);
  });

  await t.test('with no X display it refuses with one line', async () => {
    const program = launch({ ...session, DISPLAY: null });
    assert.equal(await program.waitExit(30000), 1);
    const lines = otherLines(program);
    assert.equal(lines.length, 1, program.output);
    assert.match(lines[0], /^error while running Corvane: the Wayland display "wayland-7" that WAYLAND_DISPLAY names cannot be used: Qt's Wayland platform plugin is not installed/);
  });
});

test('root without a display is pointed at the headless mode', { skip: process.getuid() !== 0 && 'needs root' },
  async () => {
    const program = launch({ DISPLAY: null, QTWEBENGINE_DISABLE_SANDBOX: null });
    assert.equal(await program.waitExit(30000), 1);
    assert.deepEqual(program.output.split('\n').filter(Boolean), [
      'error while running Corvane: the desktop program does not run as root, and there is no display to show its ' +
      'window on; run the local HTTP API alone with CORVANE_HEADLESS=1 (or run Corvane as your own user in your ' +
      'desktop session)',
    ]);
  });
