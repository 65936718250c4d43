// The page's language: chosen from the browser's preferred language, every text in English or
// Chinese exactly as the product words it.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { fail, ok, startHarness, status } from './harness.mjs';

let h;
before(async () => {
  h = await startHarness();
});
after(() => h.stop());

const TEXTS = {
  en: {
    lang: 'en',
    statics: {
      pairingTitle: 'Pairing',
      pendingHint: 'Enter this code in the cloud console to finish pairing:',
      sessionTitle: 'Session',
      updateTitle: 'Updates',
      updateHint:
        'Updates are checked automatically at startup and every hour. An active session is never interrupted.',
      settingsTitle: 'Settings',
      autostartLabel: 'Start Corvane when I sign in',
      autostartHint:
        'When on, Corvane starts quietly in the system tray after you sign in. You can turn this off at any time.',
      closeHint: 'Closing the window keeps Corvane running in the system tray.',
    },
    begin: 'Start pairing',
    unbind: 'Unbind this computer',
    endSession: 'End current session (this computer only)',
    exit: 'Quit Corvane',
    paired: 'This computer is paired.',
    notPaired: 'This computer is not paired yet.',
    badgePaired: 'Paired',
    badgeNotPaired: 'Not paired',
    sessionActive: 'A control session is active on this computer.',
    sessionIdle: 'No active session.',
    pendingExpires: (when) => `Code expires at ${when}.`,
    version: (v) => `Version ${v}`,
    verdicts: {
      not_checked: 'Not checked yet.',
      up_to_date: 'You are on the latest version.',
      available: 'A new version is available.',
      forced: 'An update is required before new sessions can start.',
      ahead: 'This version is newer than the published one.',
    },
    errorPrefix: 'Something went wrong: ',
  },
  zh: {
    lang: 'zh-CN',
    statics: {
      pairingTitle: '配对',
      pendingHint: '把这个短码填到云端控制台，即可完成配对：',
      sessionTitle: '会话',
      updateTitle: '更新',
      updateHint: '启动时和每小时自动检查更新；进行中的会话绝不会被更新打断。',
      settingsTitle: '设置',
      autostartLabel: '登录时自动启动 Corvane',
      autostartHint: '打开后，每次登录电脑 Corvane 会安静地在系统托盘里运行；随时可以关掉。',
      closeHint: '关掉窗口不会退出，Corvane 会继续在系统托盘里运行。',
    },
    begin: '发起配对',
    unbind: '解绑这台电脑',
    endSession: '结束当前会话（只结束本机）',
    exit: '退出 Corvane',
    paired: '这台电脑已配对。',
    notPaired: '这台电脑还没有配对。',
    badgePaired: '已配对',
    badgeNotPaired: '未配对',
    sessionActive: '当前有一个接管会话正在这台电脑上进行。',
    sessionIdle: '当前没有进行中的会话。',
    pendingExpires: (when) => `短码过期时间：${when}\u3002`,
    version: (v) => `版本 ${v}`,
    verdicts: {
      not_checked: '还没有检查过更新。',
      up_to_date: '已经是最新版本。',
      available: '有新版本可用。',
      forced: '需要先更新，才能开始新会话。',
      ahead: '本机版本比已发布版本更新。',
    },
    errorPrefix: '出错了：',
  },
};

// locale: the browser context's locale; language: the preferred language the browser reports
// (null: none at all).
const CASES = [
  { name: 'zh-TW', locale: 'zh-TW', table: 'zh' },
  { name: 'ZH-cn', locale: 'ZH-cn', table: 'zh' },
  { name: 'zh-Hant-HK', locale: 'zh-Hant-HK', table: 'zh' },
  { name: 'en-GB', locale: 'en-GB', table: 'en' },
  { name: 'fr', locale: 'fr', table: 'en' },
  { name: 'no preferred language', language: null, table: 'en' },
  { name: 'empty preferred language', language: '', table: 'en' },
];

describe('language', () => {
  for (const c of CASES) {
    test(`${c.name} gives the ${c.table} texts`, async () => {
      const want = TEXTS[c.table];
      const p = await h.openPage({
        locale: c.locale,
        language: c.language,
        replies: { cmd_status: [ok(status({ version: '0.2.0' }))] },
      });
      let got = await p.read();
      assert.equal(got.lang, want.lang);
      assert.deepEqual(got.statics, want.statics);
      assert.equal(got.begin.text, want.begin);
      assert.equal(got.unbind.text, want.unbind);
      assert.equal(got.endSession.text, want.endSession);
      assert.equal(got.exit.text, want.exit);
      assert.equal(got.version, want.version('0.2.0'));
      assert.equal(got.badge, want.badgeNotPaired);
      assert.equal(got.pairingState, want.notPaired);
      assert.equal(got.sessionState, want.sessionIdle);
      assert.equal(got.updateState, want.verdicts.not_checked);

      const expiresAt = 1772359500;
      await p.script(
        'cmd_status',
        ok(
          status({
            version: '0.3.1',
            paired: true,
            pending_code: '204611',
            pending_expires_at: expiresAt,
            session_active: true,
          }),
        ),
      );
      await p.tick(2000);
      got = await p.read();
      const when = await p.page.evaluate((t) => new Date(t * 1000).toLocaleString(), expiresAt);
      assert.equal(got.version, want.version('0.3.1'));
      assert.equal(got.badge, want.badgePaired);
      assert.equal(got.pairingState, want.paired);
      assert.equal(got.pendingExpiry, want.pendingExpires(when));
      assert.equal(got.sessionState, want.sessionActive);

      for (const [verdict, line] of Object.entries(want.verdicts)) {
        await p.script('cmd_status', ok(status({ update_verdict: verdict })));
        await p.tick(2000);
        assert.equal((await p.read()).updateState, line, verdict);
      }

      await p.script('cmd_status', fail('web state poisoned'));
      await p.tick(2000);
      got = await p.read();
      assert.equal(got.error, `${want.errorPrefix}web state poisoned`);
      assert.deepEqual(p.errors, []);
    });
  }
});
