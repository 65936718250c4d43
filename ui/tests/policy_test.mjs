// The page under the window's content-security policy, and the markup the shell's code and the
// end-to-end tests rely on.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { POLICY, startHarness } from './harness.mjs';

let h;
before(async () => {
  h = await startHarness();
});
after(() => h.stop());

test('the page loads its own script, style sheet and icon under the policy without a violation', async () => {
  const p = await h.openPage();
  const response = await p.page.request.get(`${h.origin}/index.html`);
  assert.equal(response.headers()['content-security-policy'], POLICY);
  const got = await p.page.evaluate(() => ({
    ranScript: document.querySelector('[data-i18n="pairingTitle"]').textContent,
    styled: getComputedStyle(document.body).margin,
    icon: [document.querySelector('.mark').complete, document.querySelector('.mark').naturalWidth],
  }));
  assert.deepEqual(got, { ranScript: 'Pairing', styled: '0px', icon: [true, 128] });
  assert.deepEqual(await p.violations(), []);
  assert.deepEqual(p.errors, []);
});

test('the policy refuses an inline script and accepts inline style', async () => {
  const p = await h.openPage();
  const got = await p.page.evaluate(async () => {
    const refused = new Promise((resolve) => {
      document.addEventListener('securitypolicyviolation', resolve, { once: true });
    });
    const script = document.createElement('script');
    script.textContent = 'window.__inlineRan = true;';
    document.body.append(script);
    const probe = document.createElement('div');
    probe.setAttribute('style', 'width: 123px');
    document.body.append(probe);
    // An inline script that is let through runs at once; only a refused one reports.
    if (window.__inlineRan !== true) await refused;
    return { ran: window.__inlineRan === true, width: probe.getBoundingClientRect().width };
  });
  assert.deepEqual(got, { ran: false, width: 123 });
  const violations = await p.violations();
  assert.deepEqual(violations.map((v) => [v.directive, v.blocked]), [['script-src-elem', 'inline']]);
});

test('the markup has no inline script, no style attribute and one script, last in the body', async () => {
  const p = await h.openPage();
  const html = await (await p.page.request.get(`${h.origin}/index.html`)).text();
  assert.doesNotMatch(html, /\sstyle\s*=/i);
  assert.doesNotMatch(html, /\son[a-z]+\s*=/i, 'no event handler attributes');
  const got = await p.page.evaluate(() => ({
    inline: document.querySelectorAll('script:not([src])').length,
    scripts: [...document.scripts].map((s) => s.getAttribute('src')),
    last: document.body.lastElementChild.outerHTML,
  }));
  assert.deepEqual(got, { inline: 0, scripts: ['app.js'], last: '<script src="app.js"></script>' });
});

test('elements, ids, classes and text keys in document order', async () => {
  const p = await h.openPage({ replies: { cmd_status: [{ hold: true }] } });
  const html = await (await p.page.request.get(`${h.origin}/index.html`)).text();
  // Read the served markup as parsed, before the script touched it.
  const got = await p.page.evaluate((source) => {
    const doc = new DOMParser().parseFromString(source, 'text/html');
    const describe = (el) =>
      el.tagName.toLowerCase() +
      (el.id ? `#${el.id}` : '') +
      [...el.classList].map((c) => `.${c}`).join('') +
      (el.dataset.i18n ? `[${el.dataset.i18n}]` : '') +
      (el.hidden ? ' hidden' : '') +
      (el.disabled ? ' disabled' : '') +
      (el.checked ? ' checked' : '');
    return {
      lang: doc.documentElement.lang,
      title: doc.title,
      charset: doc.characterSet,
      viewport: doc.querySelector('meta[name="viewport"]').content,
      sheets: [...doc.querySelectorAll('link[rel="stylesheet"]')].map((l) => l.getAttribute('href')),
      body: [...doc.body.querySelectorAll('*')].map(describe),
      heading: doc.querySelector('h1').textContent,
      iconAlt: doc.querySelector('.mark').getAttribute('alt'),
      h2: doc.querySelectorAll('.card > h2').length,
    };
  }, html);
  assert.deepEqual(got, {
    lang: 'en',
    title: 'Corvane',
    charset: 'UTF-8',
    viewport: 'width=device-width, initial-scale=1',
    sheets: ['styles.css'],
    heading: 'Corvane',
    iconAlt: '',
    h2: 4,
    body: [
      'header',
      'img.mark',
      'div',
      'h1',
      'p#version.muted',
      'span#pairBadge.badge',
      'main',
      'section.card',
      'h2[pairingTitle]',
      'p#pairingState.state',
      'div#pendingBox hidden',
      'p.muted[pendingHint]',
      'p#pendingCode.code',
      'p#pendingExpiry.muted',
      'div.row',
      'button#btnBegin.primary',
      'button#btnUnbind.danger',
      'section.card',
      'h2[sessionTitle]',
      'p#sessionState.state',
      'div.row',
      'button#btnEndSession',
      'section.card',
      'h2[updateTitle]',
      'p#updateState.state',
      'p.muted[updateHint]',
      'section.card',
      'h2[settingsTitle]',
      'label.switch-row',
      'span[autostartLabel]',
      'input#chkAutostart',
      'p.muted[autostartHint]',
      'div.row',
      'button#btnExit',
      'p.muted[closeHint]',
      'p#errorBox.error hidden',
      'script',
    ],
  });
});
