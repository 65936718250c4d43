// The start-at-login switch: the box only settles on a state that a command reported.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { fail, hold, ok, startHarness, status } from './harness.mjs';

let h;
before(async () => {
  h = await startHarness();
});
after(() => h.stop());

const setCalls = async (p) => (await p.calls()).filter((c) => c.name === 'cmd_set_autostart');

describe('first read', () => {
  for (const on of [true, false]) {
    test(`sets the box to ${on}`, async () => {
      const p = await h.openPage({ replies: { cmd_get_autostart: [ok(on)] } });
      assert.equal((await p.read()).autostart, on);
    });
  }

  test('a failed first read shows the error and leaves the box unticked', async () => {
    const p = await h.openPage({
      replies: { cmd_get_autostart: [fail('launch agent unreadable')], cmd_status: [hold()] },
    });
    const got = await p.read();
    assert.equal(got.autostart, false);
    assert.equal(got.error, 'Something went wrong: launch agent unreadable');
    // A change after the failed read is sent: the handler is attached either way.
    await p.script('cmd_set_autostart', ok(true));
    await p.page.click('#chkAutostart');
    assert.deepEqual(await setCalls(p), [{ name: 'cmd_set_autostart', args: { on: true } }]);
  });

  const earlyClicks = [
    { name: 'reads false', reply: ok(false), box: false, error: '' },
    { name: 'reads true', reply: ok(true), box: true, error: '' },
    {
      name: 'fails: the box goes back to unticked',
      reply: fail('launch agent unreadable'),
      box: false,
      error: 'Something went wrong: launch agent unreadable',
    },
  ];
  for (const r of earlyClicks) {
    test(`ticking before the first read sends nothing; the read ${r.name}`, async () => {
      const p = await h.openPage({ replies: { cmd_get_autostart: [hold()], cmd_status: [hold()] } });
      await p.page.click('#chkAutostart');
      assert.equal((await p.read()).autostart, true);
      assert.deepEqual(await setCalls(p), []);
      await p.settle('cmd_get_autostart', 0, r.reply);
      const got = await p.read();
      assert.equal(got.autostart, r.box);
      assert.equal(got.error, r.error);
      assert.deepEqual(await setCalls(p), []);
    });
  }

  test('clicking the label text toggles the box', async () => {
    const p = await h.openPage({ replies: { cmd_set_autostart: [ok(true)] } });
    await p.page.click('.switch-row span');
    assert.deepEqual(await setCalls(p), [{ name: 'cmd_set_autostart', args: { on: true } }]);
    assert.equal((await p.read()).autostart, true);
  });
});

describe('change', () => {
  const rows = [
    { name: 'turning on, taken', initial: false, sent: true, readBack: true },
    { name: 'turning on, not taken by the system', initial: false, sent: true, readBack: false },
    { name: 'turning off, taken', initial: true, sent: false, readBack: false },
    { name: 'turning off, not taken by the system', initial: true, sent: false, readBack: true },
  ];
  for (const r of rows) {
    test(`${r.name}: sends the new state, shows the state read back and hides a shown error`, async () => {
      const p = await h.openPage({
        replies: {
          cmd_get_autostart: [ok(r.initial)],
          cmd_status: [ok(status()), fail('earlier failure')],
          cmd_set_autostart: [hold()],
        },
      });
      await p.tick(2000);
      await p.page.click('#chkAutostart');
      assert.deepEqual(await setCalls(p), [{ name: 'cmd_set_autostart', args: { on: r.sent } }]);
      // While the change is in flight the box keeps the user's click.
      let got = await p.read();
      assert.equal(got.autostart, r.sent);
      assert.equal(got.errorShown, true);
      await p.settle('cmd_set_autostart', 0, ok(r.readBack));
      got = await p.read();
      assert.equal(got.autostart, r.readBack);
      assert.equal(got.errorShown, false);
    });
  }

  test('a failed change shows its error and re-reads the real state', async () => {
    const p = await h.openPage({
      replies: {
        cmd_get_autostart: [ok(false), ok(false)],
        cmd_set_autostart: [fail('cannot write the launch agent')],
      },
    });
    await p.page.click('#chkAutostart');
    const calls = await p.calls();
    assert.deepEqual(calls.slice(-2), [
      { name: 'cmd_set_autostart', args: { on: true } },
      { name: 'cmd_get_autostart', args: null },
    ]);
    let got = await p.read();
    assert.equal(got.autostart, false);
    assert.equal(got.error, 'Something went wrong: cannot write the launch agent');

    // The change's error stays until the next successful status read.
    await p.tick(2000);
    got = await p.read();
    assert.equal(got.errorShown, false);
    assert.equal(got.autostart, false);
  });

  test('a failed change whose re-read fails leaves the box as clicked and the change error shown', async () => {
    const p = await h.openPage({
      replies: {
        cmd_get_autostart: [ok(true), fail('service unavailable')],
        cmd_set_autostart: [fail('cannot remove the launch agent')],
      },
    });
    await p.page.click('#chkAutostart');
    const got = await p.read();
    assert.equal(got.autostart, false);
    assert.equal(got.error, 'Something went wrong: cannot remove the launch agent');
    assert.deepEqual((await p.callNames()).slice(-2), ['cmd_set_autostart', 'cmd_get_autostart']);
  });

  test('status reads never touch the box', async () => {
    const p = await h.openPage({ replies: { cmd_get_autostart: [ok(true)] } });
    await p.script('cmd_status', ok(status({ paired: true })));
    await p.tick(4000);
    assert.equal((await p.read()).autostart, true);
    assert.deepEqual(
      (await p.callNames()).filter((n) => n.endsWith('autostart')),
      ['cmd_get_autostart'],
    );
  });
});
