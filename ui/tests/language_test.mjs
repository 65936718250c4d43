// The page's language: chosen from the browser's preferred language, and every text drawn from the
// chosen table. The two tables are read from the page's own script, so what is checked here is
// that they agree with each other and with the markup, and that the page puts each entry where it
// belongs, not what the entries say.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { fail, ok, startHarness, status } from './harness.mjs';

let h;
before(async () => {
  h = await startHarness();
});
after(() => h.stop());

const UI = new URL('..', import.meta.url);
const SCRIPT = fs.readFileSync(new URL('app.js', UI), 'utf8');
const MARKUP = fs.readFileSync(new URL('index.html', UI), 'utf8');

// The object literal that follows `const NAME = ` in the page's script, evaluated on its own.
function literal(name) {
  const opening = SCRIPT.indexOf(`const ${name} = {`);
  assert.notEqual(opening, -1, `app.js has no ${name} table`);
  const from = SCRIPT.indexOf('{', opening);
  let depth = 0;
  let quote = null;
  for (let i = from; i < SCRIPT.length; i++) {
    const c = SCRIPT[i];
    if (quote) {
      if (c === '\\') i++;
      else if (c === quote) quote = null;
    } else if (c === "'" || c === '"' || c === '`') {
      quote = c;
    } else if (c === '{') {
      depth++;
    } else if (c === '}' && --depth === 0) {
      return new Function(`return (${SCRIPT.slice(from, i + 1)});`)();
    }
  }
  assert.fail(`the ${name} table in app.js does not end`);
}

const I18N = literal('I18N');
const VERDICT_KEYS = literal('VERDICT_KEYS');
const MARKUP_KEYS = [...MARKUP.matchAll(/data-i18n="([^"]*)"/g)].map((m) => m[1]);
const HAN = /\p{Script=Han}/u;

describe('language tables', () => {
  test('there are exactly the two tables, English and Chinese', () => {
    assert.deepEqual(Object.keys(I18N).sort(), ['en', 'zh']);
  });

  test('every entry of either table has one of the same kind in the other', () => {
    for (const [from, to] of [
      ['en', 'zh'],
      ['zh', 'en'],
    ]) {
      for (const [key, entry] of Object.entries(I18N[from])) {
        assert.ok(Object.hasOwn(I18N[to], key), `${key} is in ${from} but not in ${to}`);
        assert.equal(typeof I18N[to][key], typeof entry, `${key} is of another kind in ${to}`);
      }
    }
  });

  test('no entry is empty, and each is worded in its own language', () => {
    for (const [lang, table] of Object.entries(I18N)) {
      for (const [key, entry] of Object.entries(table)) {
        const text = typeof entry === 'function' ? entry('X') : entry;
        assert.equal(typeof text, 'string', `${lang}.${key}`);
        assert.notEqual(text.trim(), '', `${lang}.${key} is empty`);
        assert.equal(HAN.test(text), lang === 'zh', `${lang}.${key} is not in its language: ${text}`);
      }
    }
  });

  test('an entry that takes a value shows it', () => {
    for (const [lang, table] of Object.entries(I18N)) {
      for (const [key, entry] of Object.entries(table)) {
        if (typeof entry === 'function') assert.ok(entry('\u2060probe').includes('\u2060probe'), `${lang}.${key}`);
      }
    }
  });

  test('every key the markup names is a text of both tables', () => {
    assert.ok(MARKUP_KEYS.length > 0, 'index.html names no data-i18n key');
    assert.equal(new Set(MARKUP_KEYS).size, MARKUP_KEYS.length, 'a data-i18n key appears twice');
    for (const key of MARKUP_KEYS) {
      for (const lang of ['en', 'zh']) {
        assert.equal(typeof I18N[lang][key], 'string', `data-i18n="${key}" has no ${lang} text`);
      }
    }
  });

  test('every update verdict names an entry of both tables', () => {
    for (const [verdict, key] of Object.entries(VERDICT_KEYS)) {
      for (const lang of ['en', 'zh']) {
        assert.equal(typeof I18N[lang][key], 'string', `verdict ${verdict}: no ${lang}.${key}`);
      }
    }
  });
});

// What the page should show when it picks `table`, taken from that table.
function expected(table) {
  const t = I18N[table];
  return {
    lang: table === 'zh' ? 'zh-CN' : 'en',
    statics: Object.fromEntries(MARKUP_KEYS.map((key) => [key, t[key]])),
    verdicts: Object.fromEntries(Object.entries(VERDICT_KEYS).map(([v, key]) => [v, t[key]])),
    ...t,
  };
}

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
      const want = expected(c.table);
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
