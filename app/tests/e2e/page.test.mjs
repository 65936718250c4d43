// End to end: the real program's window page, reached through QtWebEngine's remote debugging with a
// page-level DevTools client. The page shows the runtime's status, drives pairing and unbinding
// through the bridge, follows the preferred language, and is captured as a screenshot.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, test } from 'node:test';

import {
  clickAt, holdsFor, requireDisplay, run, shownMainWindow, startWithPage, stopAll, waitFor,
} from './harness.mjs';

requireDisplay();

after(stopAll);

// The program's shown top-level windows as the X server lists them. xdotool's search leaves out
// Qt's popup menus (override-redirect windows), so they are found here by their _NET_WM_PID.
async function popupsOf(pid) {
  const tree = (await run('xwininfo', ['-root', '-children'])) ?? '';
  const shown = [];
  for (const [, id] of tree.matchAll(/^\s+(0x[0-9a-f]+) /gm)) {
    const info = (await run('xwininfo', ['-id', id])) ?? '';
    if (!/Map State:\s+IsViewable/.test(info)) continue;
    const owner = (await run('xprop', ['-id', id, '_NET_WM_PID'])) ?? '';
    if (Number((owner.match(/= (\d+)/) ?? [])[1]) !== pid) continue;
    const height = Number((info.match(/Height:\s+(\d+)/) ?? [])[1]);
    shown.push({ id: String(Number(id)), height });
  }
  return shown;
}

async function screenshot(client, name) {
  const { data } = await client.Page.captureScreenshot({ format: 'png' });
  const bytes = Buffer.from(data, 'base64');
  assert.deepEqual([...bytes.subarray(1, 4)], [...Buffer.from('PNG')], 'a PNG image');
  fs.mkdirSync(process.env.CORVANE_E2E_OUT, { recursive: true });
  const file = path.join(process.env.CORVANE_E2E_OUT, name);
  fs.writeFileSync(file, bytes);
  return file;
}

async function quit(page) {
  // Clicked after the evaluation has answered: the program may be gone before it could reply.
  await page.evaluate(`setTimeout(() => document.getElementById('btnExit').click(), 0)`);
  assert.equal(await page.program.waitExit(), 0, 'Quit Corvane ends the program with code 0');
}

test('English page: status, pairing code, unbind, screenshot', async (t) => {
  const page = await startWithPage('en_US.UTF-8');
  t.after(async () => {
    await page.client.close().catch(() => {});
    await page.program.stop();
  });

  await t.test('the page shows the runtime status', async () => {
    await waitFor('the first render', async () => (await page.text('version')) === 'Version 0.2.0');
    const s = await page.status();
    assert.equal(s.paired, false);
    assert.equal(s.version, '0.2.0');
    assert.equal(await page.text('pairingState'), 'This computer is not paired yet.');
    assert.equal(await page.text('pairBadge'), 'Not paired');
    assert.equal(await page.text('btnBegin'), 'Start pairing');
    assert.equal(await page.evaluate('document.documentElement.lang'), 'en');
  });

  await t.test('"Start pairing" shows the six-digit code that the API reports', async () => {
    await page.evaluate(`document.getElementById('btnBegin').click()`);
    const code = await waitFor('a pending code on the page', async () => {
      const shown = await page.evaluate(
        `document.getElementById('pendingBox').hidden ? '' : document.getElementById('pendingCode').textContent`);
      return /^\d{6}$/.test(shown) ? shown : null;
    });
    assert.equal((await page.status()).pending_code, code);
    assert.equal(await page.evaluate(`document.getElementById('btnBegin').disabled`), true);
    await screenshot(page.client, 'page-en.png');
  });

  await t.test('"Unbind this computer" drops the code', async () => {
    await page.evaluate(`document.getElementById('btnUnbind').click()`);
    await waitFor('the pending box to hide', () => page.evaluate(`document.getElementById('pendingBox').hidden`));
    assert.equal((await page.status()).pending_code, null);
    assert.equal(await page.evaluate(`document.getElementById('errorBox').hidden`), true);
  });

  await t.test('the bridge refuses what is not one of the seven commands', async () => {
    const refused = await page.evaluate(
      `window.corvaneBridge.invoke('cmd_Status').then(() => 'resolved', (e) => e)`);
    assert.equal(refused, 'command not found: cmd_Status');
    assert.deepEqual(await page.evaluate(`Object.keys(window.corvaneBridge)`), ['invoke']);
  });

  await t.test('the page policy refuses inline script', async () => {
    const ran = await page.evaluate(`(() => {
      const s = document.createElement('script');
      s.textContent = 'window.__inline = 1';
      document.body.appendChild(s);
      return window.__inline === 1;
    })()`);
    assert.equal(ran, false);
  });

  await t.test('nothing outside the embedded files is reached', async () => {
    let requests = 0;
    const outside = http.createServer((req, res) => {
      requests += 1;
      res.end('<p>outside</p>');
    });
    await new Promise((resolve) => outside.listen(0, '127.0.0.1', resolve));
    const url = `http://127.0.0.1:${outside.address().port}/`;
    try {
      const outcomes = await page.evaluate(`(async () => {
        const image = await new Promise((resolve) => {
          const img = new Image();
          img.onload = () => resolve('loaded');
          img.onerror = () => resolve('refused');
          img.src = ${JSON.stringify(url)} + 'x.png';
        });
        const fetched = await fetch(${JSON.stringify(url)}).then(() => 'loaded', () => 'refused');
        return [image, fetched];
      })()`);
      assert.deepEqual(outcomes, ['refused', 'refused']);
      await page.evaluate(`location.href = ${JSON.stringify(url)}`);
      // A refused navigation leaves no trace to wait for: watch a while for it to happen anyway.
      await holdsFor('the page to stay and the server to stay unasked', async () =>
        requests === 0 && (await page.evaluate('location.href')) === 'corvane://app/index.html', 2000);
      assert.equal((await page.evaluate(`window.corvaneBridge.invoke('cmd_status')`)).version, '0.2.0');
      assert.equal(await page.evaluate('location.href'), 'corvane://app/index.html');
      assert.equal(requests, 0);
    } finally {
      outside.close();
    }
  });

  await t.test('the context menu offers only what works in this window', async () => {
    const main = await shownMainWindow(page.program);
    const popup = async () => (await popupsOf(page.program.pid)).find((w) => w.id !== main.id);

    // Nothing selected: a browser offers back, forward, reload, save page and view page source
    // here, none of which has a place in this window.
    await page.evaluate('getSelection().removeAllRanges()');
    await clickAt(main.x + 260, main.y + 400, 3);
    await holdsFor('no menu to open', async () => !(await popup()), 2000);

    // Text selected: copying it is the one entry.
    const [x, y] = await page.evaluate(`(() => {
      const heading = document.querySelector('h1');
      const range = document.createRange();
      range.selectNodeContents(heading);
      getSelection().removeAllRanges();
      getSelection().addRange(range);
      const box = heading.getBoundingClientRect();
      return [Math.round(box.x + box.width / 2), Math.round(box.y + box.height / 2)];
    })()`);
    await clickAt(main.x + x, main.y + y, 3);
    const menu = await waitFor('the context menu', popup);
    // One entry is one line high; the browser's "Copy", separator, "View page source" is more.
    assert.ok(menu.height < 40, `a menu of one entry (${menu.height} px high)`);
    await run('xdotool', ['key', 'Escape']);
    await waitFor('the menu to close', async () => !(await popup()));
  });

  await quit(page);
});

test('Chinese locale: the Chinese page', async (t) => {
  const page = await startWithPage('zh_CN.UTF-8');
  t.after(async () => {
    await page.client.close().catch(() => {});
    await page.program.stop();
  });

  await waitFor('the first render', async () => (await page.text('version')) === '版本 0.2.0');
  assert.equal(await page.evaluate('document.documentElement.lang'), 'zh-CN');
  assert.equal(await page.text('pairingState'), '这台电脑还没有配对。');
  assert.equal(await page.text('btnBegin'), '发起配对');
  await screenshot(page.client, 'page-zh.png');
  await quit(page);
});
