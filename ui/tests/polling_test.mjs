// The status is read once at start and then every 2000 ms for the life of the page.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { fail, hold, ok, startHarness, status } from './harness.mjs';

let h;
before(async () => {
  h = await startHarness();
});
after(() => h.stop());

const statusReads = async (p) => (await p.callNames()).filter((n) => n === 'cmd_status').length;

test('periodic reads start once the first read is drawn and repeat every 2000 ms', async () => {
  const p = await h.openPage({ replies: { cmd_status: [hold(), ok(status({ paired: true }))] } });
  assert.equal(await statusReads(p), 1);
  await p.tick(6000);
  assert.equal(await statusReads(p), 1, 'no periodic read before the first one has completed');

  await p.settle('cmd_status', 0, ok(status()));
  assert.equal((await p.read()).badge, 'Not paired');
  await p.tick(1999);
  assert.equal(await statusReads(p), 1);
  await p.tick(1);
  assert.equal(await statusReads(p), 2);
  assert.equal((await p.read()).badge, 'Paired');
  await p.tick(2000 * 5);
  assert.equal(await statusReads(p), 7);
});

test('polling goes on after the first read failed', async () => {
  const p = await h.openPage({ replies: { cmd_status: [fail('web state poisoned'), ok(status())] } });
  assert.equal((await p.read()).errorShown, true);
  await p.tick(2000);
  assert.equal(await statusReads(p), 2);
  assert.equal((await p.read()).errorShown, false);
});

test('reads overlap when replies are slow, and the reply that arrives last is drawn', async () => {
  const p = await h.openPage();
  await p.script('cmd_status', hold());
  await p.tick(2000);
  await p.tick(2000);
  assert.equal(await statusReads(p), 3, 'a read fires while the previous one is still in flight');

  // A click starts its command at once, in flight reads notwithstanding.
  await p.script('cmd_begin_pairing', hold());
  await p.page.click('#btnBegin');
  assert.equal((await p.callNames()).at(-1), 'cmd_begin_pairing');

  await p.settle('cmd_status', 2, ok(status({ paired: true })));
  assert.equal((await p.read()).badge, 'Paired');
  await p.settle('cmd_begin_pairing', 0, ok(status({ pending_code: '660021' })));
  assert.equal((await p.read()).pendingCode, '660021');
  await p.settle('cmd_status', 1, ok(status({ update_verdict: 'forced' })));
  const got = await p.read();
  assert.equal(got.pendingShown, false);
  assert.equal(got.badge, 'Not paired');
  assert.equal(got.updateState, 'An update is required before new sessions can start.');
});
