// Colours of the light and dark schemes and the layout rules the page relies on.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { fail, ok, startHarness, status } from './harness.mjs';

let h;
before(async () => {
  h = await startHarness();
});
after(() => h.stop());

// [what, selector, property, light, dark]; accent, accent2 and danger do not change.
const COLOURS = [
  ['page background', 'body', 'background-color', 'rgb(246, 246, 248)', 'rgb(23, 23, 28)'],
  ['body text', 'body', 'color', 'rgb(28, 28, 34)', 'rgb(240, 240, 244)'],
  ['card', '.card', 'background-color', 'rgb(255, 255, 255)', 'rgb(34, 34, 42)'],
  ['card border', '.card', 'border-top-color', 'rgb(227, 227, 234)', 'rgb(52, 52, 63)'],
  ['caption', '.card h2', 'color', 'rgb(107, 107, 118)', 'rgb(154, 154, 166)'],
  ['muted line', '#version', 'color', 'rgb(107, 107, 118)', 'rgb(154, 154, 166)'],
  ['plain button', '#btnExit', 'background-color', 'rgb(255, 255, 255)', 'rgb(34, 34, 42)'],
  ['plain button text', '#btnExit', 'color', 'rgb(28, 28, 34)', 'rgb(240, 240, 244)'],
  ['plain button border', '#btnExit', 'border-top-color', 'rgb(227, 227, 234)', 'rgb(52, 52, 63)'],
  ['pairing code', '#pendingCode', 'color', 'rgb(109, 75, 216)', 'rgb(109, 75, 216)'],
  ['primary button', '#btnBegin', 'background-color', 'rgb(109, 75, 216)', 'rgb(109, 75, 216)'],
  ['primary button text', '#btnBegin', 'color', 'rgb(255, 255, 255)', 'rgb(255, 255, 255)'],
  ['paired badge', '#pairBadge', 'background-color', 'rgb(26, 166, 160)', 'rgb(26, 166, 160)'],
  ['paired badge text', '#pairBadge', 'color', 'rgb(255, 255, 255)', 'rgb(255, 255, 255)'],
  ['unbind button text', '#btnUnbind', 'color', 'rgb(198, 47, 59)', 'rgb(198, 47, 59)'],
  ['checkbox accent', '#chkAutostart', 'accent-color', 'rgb(109, 75, 216)', 'rgb(109, 75, 216)'],
  ['error background', '#errorBox', 'background-color', 'rgb(253, 236, 236)', 'rgb(58, 34, 38)'],
  ['error text', '#errorBox', 'color', 'rgb(143, 29, 38)', 'rgb(255, 185, 191)'],
  ['error border', '#errorBox', 'border-top-color', 'rgb(243, 194, 198)', 'rgb(92, 53, 60)'],
];

const computed = (p, rows) =>
  p.page.evaluate(
    (r) => r.map(([, sel, prop]) => getComputedStyle(document.querySelector(sel)).getPropertyValue(prop)),
    rows,
  );

describe('colour schemes', () => {
  // [browser's preference, the program's data-color-scheme on the root element (none in a plain
  // browser), the colours that apply]: the program's word wins over the browser's.
  const CASES = [
    ['light', null, 'light'],
    ['dark', null, 'dark'],
    ['light', 'dark', 'dark'],
    ['dark', 'light', 'light'],
  ];
  for (const [browser, attribute, scheme] of CASES) {
    test(`${scheme} scheme colours: browser ${browser}, program ${attribute ?? 'silent'}`, async () => {
      const p = await h.openPage({
        colorScheme: browser,
        replies: { cmd_status: [ok(status({ paired: true, pending_code: '123456' }))] },
      });
      if (attribute) {
        await p.page.evaluate((a) => document.documentElement.setAttribute('data-color-scheme', a), attribute);
      }
      const got = await computed(p, COLOURS);
      const index = scheme === 'light' ? 3 : 4;
      COLOURS.forEach((row, i) => assert.equal(got[i], row[index], `${row[0]} (${row[1]} ${row[2]})`));
    });
  }

  test('the badge is muted and outlined when not paired', async () => {
    const p = await h.openPage();
    const got = await p.page.evaluate(() => {
      const s = getComputedStyle(document.getElementById('pairBadge'));
      return [s.color, s.borderTopColor, s.backgroundColor, s.borderTopLeftRadius];
    });
    assert.deepEqual(got, ['rgb(107, 107, 118)', 'rgb(227, 227, 234)', 'rgba(0, 0, 0, 0)', '999px']);
  });
});

describe('layout', () => {
  test('hidden boxes take no room', async () => {
    const p = await h.openPage();
    const heights = await p.page.evaluate(() =>
      ['pendingBox', 'errorBox'].map((id) => document.getElementById(id).getBoundingClientRect().height),
    );
    assert.deepEqual(heights, [0, 0]);
  });

  test('the badge sits at the right end of the header and the box at the right end of its row', async () => {
    const p = await h.openPage();
    const got = await p.page.evaluate(() => {
      const right = (el) => el.getBoundingClientRect().right;
      const header = document.querySelector('header');
      const pad = parseFloat(getComputedStyle(header).paddingRight);
      const row = document.querySelector('.switch-row');
      return {
        badgeGap: right(header) - pad - right(document.getElementById('pairBadge')),
        boxGap: right(row) - right(document.getElementById('chkAutostart')),
        labelLeft: document.querySelector('.switch-row span').getBoundingClientRect().left - row.getBoundingClientRect().left,
        icon: [document.querySelector('.mark').width, document.querySelector('.mark').height],
      };
    });
    assert.ok(Math.abs(got.badgeGap) < 1, `badge ${got.badgeGap}px from the right end`);
    // The checkbox keeps the browser's small outer margin.
    assert.ok(got.boxGap >= 0 && got.boxGap < 6, `box ${got.boxGap}px from the right end`);
    assert.ok(Math.abs(got.labelLeft) < 1);
    assert.deepEqual(got.icon, [44, 44]);
  });

  test('a long error text stays inside the window', async () => {
    const p = await h.openPage({ replies: { cmd_status: [fail(`store error: ${'x'.repeat(300)}`)] } });
    const overflow = await p.page.evaluate(
      () => document.documentElement.scrollWidth - document.documentElement.clientWidth,
    );
    assert.equal(overflow, 0);
  });
});
