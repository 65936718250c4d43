// End to end: the page's status reads while the window sits hidden in the tray. The web engine
// throttles the timers of hidden pages to one wake-up a minute once they have been hidden for five
// minutes (it offers no switch to shorten that grace period), so this test keeps the window hidden
// a little longer than that; it mostly sleeps.
import assert from 'node:assert/strict';
import { after, test } from 'node:test';

import { mainWindow, requestClose, requireDisplay, sleep, startWithPage, stopAll, waitFor } from './harness.mjs';

requireDisplay();

after(stopAll);

const HIDDEN_MS = 320000;

test('hidden window: the page goes on reading the status every 2000 ms', async (t) => {
  const page = await startWithPage('en_US.UTF-8');
  t.after(async () => {
    await page.client.close().catch(() => {});
    await page.program.stop();
  });
  await waitFor('the first render', async () => (await page.text('version')) === 'Version 0.2.0');
  // Every bridge call leaves the page as one message on Qt's web channel transport: its sends of
  // cmd_status time the reads.
  await page.evaluate(`(() => {
    const transport = qt.webChannelTransport;
    const send = transport.send;
    window.__reads = [];
    transport.send = function (message) {
      if (String(message).includes('"cmd_status"')) window.__reads.push(Date.now());
      return send.call(this, message);
    };
  })()`);

  const main = await waitFor('the main window', async () => {
    const w = await mainWindow(page.program.pid);
    return w?.viewable ? w : null;
  });
  let hiddenFrom;
  let hiddenUntil;
  await page.detachedFor(async () => {
    await requestClose(main);
    await waitFor('the main window to hide', async () => (await mainWindow(page.program.pid))?.viewable === false);
    hiddenFrom = Date.now();
    await sleep(HIDDEN_MS);
    hiddenUntil = Date.now();
  });

  assert.equal(await page.evaluate('document.visibilityState'), 'hidden', 'the engine treats the page as hidden');
  const reads = (await page.evaluate('window.__reads')).filter((at) => at >= hiddenFrom && at <= hiddenUntil);
  // The time from hiding to the first read and from the last read to the end count as gaps too:
  // a throttled page stops reading for most of a minute.
  const marks = [hiddenFrom, ...reads, hiddenUntil];
  const gaps = marks.slice(1).map((at, i) => at - marks[i]);
  // Generous bounds for a loaded machine; throttled reads come a minute apart.
  assert.ok(reads.length >= HIDDEN_MS / 2000 - 10, `${reads.length} reads in ${HIDDEN_MS} ms hidden`);
  assert.ok(Math.max(...gaps) < 5000, `gaps between reads while hidden: ${gaps.join(', ')} ms`);
  assert.ok(page.program.running);
});
