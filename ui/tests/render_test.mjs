// Drawing one status record: pairing line, badge, pending code, buttons, session and update lines.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { hold, ok, startHarness, status } from './harness.mjs';

let h;
before(async () => {
  h = await startHarness();
});
after(() => h.stop());

const NOT_PAIRED = { badge: 'Not paired', badgeOn: false, pairingState: 'This computer is not paired yet.' };
const PAIRED = { badge: 'Paired', badgeOn: true, pairingState: 'This computer is paired.' };

describe('pairing state and buttons', () => {
  const rows = [
    {
      name: 'not paired, no code pending',
      s: { paired: false, pending_code: null },
      want: { ...NOT_PAIRED, pendingShown: false, beginDisabled: false, unbindDisabled: true },
    },
    {
      name: 'not paired, code pending without expiry',
      s: { paired: false, pending_code: '042917', pending_expires_at: null },
      want: {
        ...NOT_PAIRED,
        pendingShown: true,
        pendingCode: '042917',
        pendingExpiry: '',
        beginDisabled: true,
        unbindDisabled: false,
      },
    },
    {
      name: 'paired, no code pending',
      s: { paired: true, link_id: 'lnk-7f3a', pending_code: null },
      want: { ...PAIRED, pendingShown: false, beginDisabled: true, unbindDisabled: false },
    },
    {
      name: 'paired and code pending at once',
      s: { paired: true, link_id: 'lnk-7f3a', pending_code: '913004' },
      want: { ...PAIRED, pendingShown: true, pendingCode: '913004', beginDisabled: true, unbindDisabled: false },
    },
    {
      name: 'empty pending code counts as none',
      s: { paired: false, pending_code: '' },
      want: { ...NOT_PAIRED, pendingShown: false, beginDisabled: false, unbindDisabled: true },
    },
    {
      name: 'expiry 0 counts as none',
      s: { pending_code: '555123', pending_expires_at: 0 },
      want: { pendingShown: true, pendingCode: '555123', pendingExpiry: '' },
    },
    {
      name: 'expiry shown as local date and time',
      // 2026-03-01 10:05:00 UTC; the page runs in en-US on UTC.
      s: { pending_code: '555123', pending_expires_at: 1772359500 },
      want: { pendingShown: true, pendingExpiry: 'Code expires at 3/1/2026, 10:05:00 AM.' },
    },
    {
      name: 'code shown unchanged',
      s: { pending_code: ' 00 12<b>' },
      want: { pendingShown: true, pendingCode: ' 00 12<b>' },
    },
  ];

  for (const row of rows) {
    test(row.name, async () => {
      const p = await h.openPage({ replies: { cmd_status: [ok(status(row.s))] } });
      const got = await p.read();
      const view = {
        badge: got.badge,
        badgeOn: got.badgeOn,
        pairingState: got.pairingState,
        pendingShown: got.pendingShown,
        pendingCode: got.pendingCode,
        pendingExpiry: got.pendingExpiry,
        beginDisabled: got.begin.disabled,
        unbindDisabled: got.unbind.disabled,
      };
      for (const [field, want] of Object.entries(row.want)) {
        assert.equal(view[field], want, field);
      }
      assert.equal(got.version, 'Version 0.2.0');
      assert.deepEqual(p.errors, []);
    });
  }

  test('the link id is never shown', async () => {
    const p = await h.openPage({ replies: { cmd_status: [ok(status({ paired: true, link_id: 'lnk-secret-4411' }))] } });
    const text = await p.page.evaluate(() => document.body.textContent);
    assert.ok(text.includes('This computer is paired.'));
    assert.ok(!text.includes('lnk-secret-4411'));
  });

  test('a code that goes away keeps its old lines but hides the box', async () => {
    const p = await h.openPage({ replies: { cmd_status: [ok(status({ pending_code: '111222' }))] } });
    assert.equal((await p.read()).pendingShown, true);
    await p.script('cmd_status', ok(status({ paired: true })));
    await p.tick(2000);
    const got = await p.read();
    assert.equal(got.pendingShown, false);
    assert.equal(got.badgeOn, true);
    assert.equal(got.begin.disabled, true);
  });
});

describe('session line', () => {
  const rows = [
    { active: true, line: 'A control session is active on this computer.', endDisabled: false },
    { active: false, line: 'No active session.', endDisabled: true },
  ];
  for (const row of rows) {
    test(`session_active ${row.active}`, async () => {
      const p = await h.openPage({ replies: { cmd_status: [ok(status({ session_active: row.active }))] } });
      const got = await p.read();
      assert.equal(got.sessionState, row.line);
      assert.equal(got.endSession.disabled, row.endDisabled);
    });
  }
});

test('update line for every verdict, and any other value as it comes', async () => {
  const verdicts = [
    ['not_checked', 'Not checked yet.'],
    ['up_to_date', 'You are on the latest version.'],
    ['available', 'A new version is available.'],
    ['forced', 'An update is required before new sessions can start.'],
    ['ahead', 'This version is newer than the published one.'],
    ['Available', 'Available'],
    ['rollout_paused <soon>', 'rollout_paused <soon>'],
    // Names every object answers to are no verdicts of the table either.
    ['constructor', 'constructor'],
    ['toString', 'toString'],
    ['valueOf', 'valueOf'],
    ['__proto__', '__proto__'],
    ['hasOwnProperty', 'hasOwnProperty'],
  ];
  const p = await h.openPage();
  for (const [verdict, line] of verdicts) {
    await p.script('cmd_status', ok(status({ update_verdict: verdict })));
    await p.tick(2000);
    assert.equal((await p.read()).updateState, line, verdict);
  }
});

test('before the first status arrives: empty lines, boxes hidden, every button enabled', async () => {
  const p = await h.openPage({ replies: { cmd_status: [hold()] } });
  const got = await p.read();
  for (const field of ['version', 'badge', 'pairingState', 'sessionState', 'updateState']) {
    assert.equal(got[field], '', field);
  }
  assert.equal(got.pendingShown, false);
  assert.equal(got.errorShown, false);
  assert.equal(got.autostart, false);
  for (const b of ['begin', 'unbind', 'endSession', 'exit']) {
    assert.equal(got[b].disabled, false, b);
  }
});
