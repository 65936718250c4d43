// Shared set-up of the page tests: the page files served on 127.0.0.1 under the window's
// content-security policy, Debian's chromium driven headless, and a stand-in for the desktop
// shell's bridge that each test scripts and inspects.
import { readFile } from 'node:fs/promises';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

export const POLICY =
  "default-src 'self'; style-src 'self' 'unsafe-inline'; script-src 'self'; img-src 'self'";

const UI_DIR = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');

// The same four files, under the same keys, that the desktop program embeds.
const PAGE_FILES = {
  '/index.html': 'text/html; charset=utf-8',
  '/app.js': 'text/javascript; charset=utf-8',
  '/styles.css': 'text/css; charset=utf-8',
  '/icon.png': 'image/png',
};

function startServer() {
  const server = http.createServer(async (req, res) => {
    const key = new URL(req.url, 'http://127.0.0.1').pathname;
    const type = PAGE_FILES[key];
    if (!type) {
      res.writeHead(404, { 'content-security-policy': POLICY });
      res.end();
      return;
    }
    try {
      const body = await readFile(path.join(UI_DIR, key));
      res.writeHead(200, {
        'content-type': type,
        'content-security-policy': POLICY,
        'cache-control': 'no-store',
      });
      res.end(body);
    } catch (e) {
      res.writeHead(500);
      res.end(String(e));
    }
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => resolve(server));
  });
}

export const CHROMIUM_ARGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

// Runs in every document of a test page before app.js: the shell's bridge as the page sees it.
// The test's script comes in the query of the page's address (the served files ignore it).
// Every call is recorded; its reply comes from the queue scripted for its command name (the last
// entry of a queue repeats). A reply { hold: true } leaves the call pending until the test
// settles it. Also collects content-security-policy violations and, when asked, replaces the
// preferred language the browser reports.
function installBridge() {
  const config = JSON.parse(new URLSearchParams(location.search).get('bridge') || '{}');
  if ('language' in config) {
    const value = config.language === null ? undefined : config.language;
    Object.defineProperty(Navigator.prototype, 'language', { get: () => value, configurable: true });
  }
  const state = { calls: [], replies: config.replies || {} };
  window.__violations = [];
  document.addEventListener('securitypolicyviolation', (e) => {
    window.__violations.push({ directive: e.effectiveDirective, blocked: e.blockedURI });
  });
  window.__bridge = state;
  window.corvaneBridge = {
    invoke(name, args) {
      const call = { name, args: args === undefined ? null : JSON.parse(JSON.stringify(args)) };
      call.hasArgs = args !== undefined;
      state.calls.push(call);
      const queue = state.replies[name] || [];
      const reply = queue.length > 1 ? queue.shift() : queue[0];
      if (!reply || reply.hold) {
        return new Promise((resolve, reject) => {
          call.resolve = resolve;
          call.reject = reject;
        });
      }
      return 'error' in reply ? Promise.reject(reply.error) : Promise.resolve(reply.value);
    },
  };
}

// Everything the page shows that the tests look at, read in one round trip.
function readPage() {
  const $ = (id) => document.getElementById(id);
  const button = (id) => ({ text: $(id).textContent, disabled: $(id).disabled });
  const statics = {};
  for (const el of document.querySelectorAll('[data-i18n]')) statics[el.dataset.i18n] = el.textContent;
  return {
    lang: document.documentElement.lang,
    version: $('version').textContent,
    badge: $('pairBadge').textContent,
    badgeOn: $('pairBadge').classList.contains('on'),
    pairingState: $('pairingState').textContent,
    pendingShown: !$('pendingBox').hidden,
    pendingCode: $('pendingCode').textContent,
    pendingExpiry: $('pendingExpiry').textContent,
    sessionState: $('sessionState').textContent,
    updateState: $('updateState').textContent,
    begin: button('btnBegin'),
    unbind: button('btnUnbind'),
    endSession: button('btnEndSession'),
    exit: button('btnExit'),
    autostart: $('chkAutostart').checked,
    errorShown: !$('errorBox').hidden,
    error: $('errorBox').textContent,
    statics,
  };
}

export const STATUS = Object.freeze({
  version: '0.2.0',
  paired: false,
  link_id: null,
  pending_code: null,
  pending_expires_at: null,
  session_active: false,
  update_verdict: 'not_checked',
});

export function status(fields = {}) {
  return { ...STATUS, ...fields };
}

export const ok = (value) => ({ value });
export const fail = (error) => ({ error });
export const hold = () => ({ hold: true });

const CLOCK_START = new Date('2026-03-01T10:00:00Z').getTime();

// One browser and one server per test file. Starting a renderer is slow, so tests of a file
// share one tab per locale and colour scheme, each test loading the page afresh into it: a new
// document, a new bridge and no timers left from the test before.
export async function startHarness() {
  const server = await startServer();
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: CHROMIUM_ARGS });
  const origin = `http://127.0.0.1:${server.address().port}`;
  const tabs = new Map();

  async function tab(locale, colorScheme) {
    const key = `${locale}|${colorScheme}`;
    if (!tabs.has(key)) {
      const context = await browser.newContext({
        locale,
        colorScheme,
        timezoneId: 'UTC',
        viewport: { width: 520, height: 700 },
      });
      const page = await context.newPage();
      const entry = { page, errors: [] };
      page.on('pageerror', (e) => entry.errors.push(e));
      // Fake time that stands still: the 2000 ms reads happen only when a test moves it.
      await page.clock.install({ time: CLOCK_START });
      await page.clock.pauseAt(CLOCK_START + 3_600_000);
      await page.addInitScript(installBridge);
      tabs.set(key, entry);
    }
    return tabs.get(key);
  }

  // Loads the page. replies: command name -> list of replies (defaults: an unpaired status,
  // start at login off); language replaces the preferred language the browser reports (null:
  // none at all). The browser runs in the time zone UTC.
  async function openPage({ replies = {}, locale = 'en-US', language, colorScheme = 'light' } = {}) {
    const entry = await tab(locale, colorScheme);
    entry.errors = [];
    const config = {
      replies: { cmd_status: [ok(status())], cmd_get_autostart: [ok(false)], cmd_exit_app: [ok(null)], ...replies },
    };
    if (language !== undefined) config.language = language;
    await entry.page.goto(`${origin}/index.html?bridge=${encodeURIComponent(JSON.stringify(config))}`);
    return new PageDriver(entry.page, entry.errors);
  }

  async function stop() {
    await browser.close();
    await new Promise((resolve) => server.close(resolve));
  }

  return { openPage, stop, origin };
}

class PageDriver {
  constructor(page, errors) {
    this.page = page;
    this.errors = errors;
  }

  read() {
    return this.page.evaluate(readPage);
  }

  // [{ name, args }] of every bridge call so far, in call order; args null when none was given.
  async calls() {
    const calls = await this.page.evaluate(() =>
      window.__bridge.calls.map((c) => ({ name: c.name, args: c.hasArgs ? c.args : null })),
    );
    return calls;
  }

  async callNames() {
    return (await this.calls()).map((c) => c.name);
  }

  // Replaces the scripted replies of one command.
  script(name, ...replies) {
    return this.page.evaluate(([n, r]) => {
      window.__bridge.replies[n] = r;
    }, [name, replies]);
  }

  // Settles the index-th held call of a command (0 = its first call) with ok(v) or fail(e).
  settle(name, index, reply) {
    return this.page.evaluate(
      ([n, i, r]) => {
        const call = window.__bridge.calls.filter((c) => c.name === n)[i];
        if (!call || !call.resolve) throw new Error(`no held call ${n}#${i}`);
        if ('error' in r) call.reject(r.error);
        else call.resolve(r.value);
      },
      [name, index, reply],
    );
  }

  tick(ms) {
    return this.page.clock.runFor(ms);
  }

  violations() {
    return this.page.evaluate(() => window.__violations);
  }
}
