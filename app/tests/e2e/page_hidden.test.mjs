// End to end: the page lives only while the window is shown. Hiding the window (closing it into
// the tray) ends the page's renderer process; showing it again brings the page back, which reads
// the status at once and polls it again over the web channel.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import {
  Program, mainWindow, renderers, requestClose, requireDisplay, shownMainWindow, startTray, startWithPage, stopAll,
  waitFor,
} from './harness.mjs';

requireDisplay();

// A close hides the window only where a tray can bring it back.
let tray;
before(async () => { tray = await startTray(); });
after(async () => {
  await stopAll();
  tray?.kill();
});

// Counts the page's status reads from now on: every bridge call leaves the page as one message on
// Qt's web channel transport.
const countReads = `(() => {
  const transport = qt.webChannelTransport;
  const send = transport.send;
  window.__reads = 0;
  transport.send = function (message) {
    if (String(message).includes('"cmd_status"')) window.__reads += 1;
    return send.call(this, message);
  };
})()`;

test('hiding the window ends the renderer; showing it brings the page back with its polling', async (t) => {
  const page = await startWithPage('en_US.UTF-8');
  t.after(async () => {
    await page.client.close().catch(() => {});
    await page.program.stop();
  });
  const pid = page.program.pid;
  await waitFor('the first render', async () => (await page.text('version')) === 'Version 0.2.0');
  const shownRenderers = renderers(pid);
  assert.ok(shownRenderers.length > 0, 'the shown page has a renderer process');

  const main = await shownMainWindow(page.program);
  await page.detachedFor(async () => {
    await requestClose(main);
    await waitFor('the main window to hide', async () => (await mainWindow(pid))?.viewable === false);
    await waitFor('the renderer to end', async () => renderers(pid).length === 0);
    assert.ok(page.program.running, 'the program goes on in the tray');
    // A second launch shows the running instance's window.
    const again = new Program([], page.env);
    assert.equal(await again.waitExit(), 0);
    await waitFor('the main window shown again', async () => (await mainWindow(pid))?.viewable);
  });

  // Brought back: a new document with its own renderer, which read the status to render at once.
  assert.ok(renderers(pid).length > 0, 'the page has a renderer again');
  await waitFor('the page rendered again', async () => (await page.text('version')) === 'Version 0.2.0');
  await page.evaluate(countReads);
  await waitFor('two more status reads of the polling', async () => (await page.evaluate('window.__reads')) >= 2);
});
