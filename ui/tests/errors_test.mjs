// Failures: the error box, plain text only, the three actions and quit.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { fail, hold, ok, startHarness, status } from './harness.mjs';

let h;
before(async () => {
  h = await startHarness();
});
after(() => h.stop());

describe('error box', () => {
  const prefixes = [
    { locale: 'en-US', prefix: 'Something went wrong: ', paired: 'This computer is paired.' },
    { locale: 'zh-CN', prefix: '出错了：', paired: '这台电脑已配对。' },
  ];
  for (const { locale, prefix, paired } of prefixes) {
    test(`a failed status read (${locale}) shows the error and keeps the last status`, async () => {
      const p = await h.openPage({
        locale,
        replies: { cmd_status: [ok(status({ paired: true, pending_code: '777001' }))] },
      });
      const before = await p.read();
      await p.script('cmd_status', fail('store error: disk I/O error'));
      await p.tick(2000);
      const got = await p.read();
      assert.equal(got.errorShown, true);
      assert.equal(got.error, `${prefix}store error: disk I/O error`);
      assert.equal(got.pairingState, paired);
      const { error, errorShown, ...drawn } = got;
      const { error: e0, errorShown: s0, ...drawnBefore } = before;
      assert.deepEqual(drawn, drawnBefore);

      // The next successful read hides it again.
      await p.script('cmd_status', ok(status()));
      await p.tick(2000);
      const healed = await p.read();
      assert.equal(healed.errorShown, false);
      assert.equal(healed.error, '');
    });
  }

  test('a newer error replaces the older one', async () => {
    const p = await h.openPage({ replies: { cmd_status: [fail('first'), fail('second')] } });
    assert.equal((await p.read()).error, 'Something went wrong: first');
    await p.tick(2000);
    assert.equal((await p.read()).error, 'Something went wrong: second');
  });

  for (const empty of ['', null]) {
    test(`a failure whose value is ${JSON.stringify(empty)} leaves the box hidden and empty`, async () => {
      const p = await h.openPage({ replies: { cmd_status: [fail('KVR-LINK-OFFLINE: LinkOffline'), fail(empty)] } });
      assert.equal((await p.read()).errorShown, true);
      await p.tick(2000);
      const got = await p.read();
      assert.equal(got.errorShown, false);
      assert.equal(got.error, '');
    });
  }

  test('an error text with line breaks is shown over several lines', async () => {
    const text = 'store error:\n  permission denied\n  (os error 13)';
    const p = await h.openPage({ replies: { cmd_status: [fail(text)] } });
    assert.equal((await p.read()).error, `Something went wrong: ${text}`);
    const lines = await p.page.evaluate(() => {
      const range = document.createRange();
      range.selectNodeContents(document.getElementById('errorBox'));
      return new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size;
    });
    assert.equal(lines, 3);
  });

  test('markup in a version, a code or an error is shown literally', async () => {
    const markup = '<img src=x onerror="window.__owned=1"><b>0.2.0</b>';
    const p = await h.openPage({
      replies: { cmd_status: [ok(status({ version: markup, pending_code: '<i>12</i>' })), fail('<b>bad</b> &amp;')] },
    });
    let got = await p.read();
    assert.equal(got.version, `Version ${markup}`);
    assert.equal(got.pendingCode, '<i>12</i>');
    await p.tick(2000);
    got = await p.read();
    assert.equal(got.error, 'Something went wrong: <b>bad</b> &amp;');
    const injected = await p.page.evaluate(() => ({
      elements: ['version', 'pendingCode', 'errorBox'].map((id) => document.getElementById(id).childElementCount),
      owned: window.__owned,
    }));
    assert.deepEqual(injected, { elements: [0, 0, 0], owned: undefined });
  });
});

// Each action with a status under which its button is enabled.
const ACTIONS = [
  { button: 'btnBegin', command: 'cmd_begin_pairing', s: { paired: false }, after: { pending_code: '318275' } },
  { button: 'btnUnbind', command: 'cmd_unbind', s: { paired: true }, after: { paired: false } },
  { button: 'btnEndSession', command: 'cmd_end_session', s: { session_active: true }, after: { session_active: false } },
];

describe('actions', () => {
  for (const a of ACTIONS) {
    test(`${a.command} draws the status it returns and hides a shown error`, async () => {
      // What the page shows when it reads that status directly.
      const { statics, ...wanted } = await (await h.openPage({ replies: { cmd_status: [ok(status(a.after))] } })).read();

      const p = await h.openPage({
        replies: {
          cmd_status: [ok(status(a.s)), fail('earlier failure')],
          [a.command]: [ok(status(a.after))],
        },
      });
      await p.tick(2000);
      assert.equal((await p.read()).errorShown, true);
      await p.page.click(`#${a.button}`);
      const got = await p.read();
      assert.equal(got.errorShown, false);
      const calls = await p.calls();
      assert.deepEqual(calls.at(-1), { name: a.command, args: null });
      const { statics: drawnStatics, ...drawn } = got;
      assert.deepEqual(drawn, wanted);
      assert.deepEqual(drawnStatics, statics);
    });

    test(`a failed ${a.command} shows its error and reads the status at once`, async () => {
      const p = await h.openPage({
        replies: {
          cmd_status: [ok(status(a.s)), hold()],
          [a.command]: [fail('store error: permission denied')],
        },
      });
      await p.page.click(`#${a.button}`);
      assert.deepEqual(await p.callNames(), ['cmd_get_autostart', 'cmd_status', a.command, 'cmd_status']);
      let got = await p.read();
      assert.equal(got.error, 'Something went wrong: store error: permission denied');

      // The error stays until that read has succeeded; then the true state is drawn.
      await p.settle('cmd_status', 1, ok(status(a.after)));
      got = await p.read();
      assert.equal(got.errorShown, false);
      const after = status(a.after);
      assert.equal(got.pendingShown, Boolean(after.pending_code));
      assert.equal(got.badgeOn, after.paired);
      assert.equal(got.endSession.disabled, !after.session_active);
    });
  }

  test('a failed action whose status read fails too keeps the read error', async () => {
    const p = await h.openPage({
      replies: { cmd_status: [ok(status({ paired: true })), fail('web state poisoned')], cmd_unbind: [fail('unbind failed')] },
    });
    await p.page.click('#btnUnbind');
    const got = await p.read();
    assert.equal(got.error, 'Something went wrong: web state poisoned');
    assert.equal(got.badgeOn, true);
  });

  const exits = [
    { name: 'succeeds', reply: ok(null) },
    { name: 'fails', reply: fail('exit refused') },
  ];
  for (const { name, reply } of exits) {
    test(`quit that ${name} shows nothing and starts nothing else`, async () => {
      const p = await h.openPage({ replies: { cmd_exit_app: [reply] } });
      const before = await p.read();
      await p.page.click('#btnExit');
      assert.deepEqual((await p.calls()).at(-1), { name: 'cmd_exit_app', args: null });
      assert.deepEqual(await p.callNames(), ['cmd_get_autostart', 'cmd_status', 'cmd_exit_app']);
      assert.deepEqual(await p.read(), before);
      assert.deepEqual(p.errors, []);
    });
  }
});
