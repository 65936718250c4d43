// Main-window page: draws the status that the desktop shell reports and drives its commands.
// Everything shown comes from a command reply; the page keeps no state beyond what it has drawn.
// The shell injects window.corvaneBridge before this script runs; invoke(name, args) is the only
// thing the page uses of it. Texts are always written as plain text, never parsed as markup.
(function () {
  'use strict';

  const POLL_INTERVAL_MS = 2000;

  const I18N = {
    en: {
      pairingTitle: 'Pairing',
      paired: 'This computer is paired.',
      notPaired: 'This computer is not paired yet.',
      pendingHint: 'Enter this code in the cloud console to finish pairing:',
      pendingExpires: (when) => 'Code expires at ' + when + '.',
      begin: 'Start pairing',
      unbind: 'Unbind this computer',
      sessionTitle: 'Session',
      sessionActive: 'A control session is active on this computer.',
      sessionIdle: 'No active session.',
      endSession: 'End current session (this computer only)',
      updateTitle: 'Updates',
      updateNotChecked: 'Not checked yet.',
      updateUpToDate: 'You are on the latest version.',
      updateAvailable: 'A new version is available.',
      updateForced: 'An update is required before new sessions can start.',
      updateAhead: 'This version is newer than the published one.',
      updateHint:
        'Updates are checked automatically at startup and every hour. An active session is never interrupted.',
      settingsTitle: 'Settings',
      autostartLabel: 'Start Corvane when I sign in',
      autostartHint:
        'When on, Corvane starts quietly in the system tray after you sign in. You can turn this off at any time.',
      exit: 'Quit Corvane',
      closeHint: 'Closing the window keeps Corvane running in the system tray.',
      badgePaired: 'Paired',
      badgeNotPaired: 'Not paired',
      version: (v) => 'Version ' + v,
      errorPrefix: 'Something went wrong: ',
    },
    zh: {
      pairingTitle: '配对',
      paired: '这台电脑已配对。',
      notPaired: '这台电脑还没有配对。',
      pendingHint: '把这个短码填到云端控制台，即可完成配对：',
      pendingExpires: (when) => '短码过期时间：' + when + '。',
      begin: '发起配对',
      unbind: '解绑这台电脑',
      sessionTitle: '会话',
      sessionActive: '当前有一个接管会话正在这台电脑上进行。',
      sessionIdle: '当前没有进行中的会话。',
      endSession: '结束当前会话（只结束本机）',
      updateTitle: '更新',
      updateNotChecked: '还没有检查过更新。',
      updateUpToDate: '已经是最新版本。',
      updateAvailable: '有新版本可用。',
      updateForced: '需要先更新，才能开始新会话。',
      updateAhead: '本机版本比已发布版本更新。',
      updateHint: '启动时和每小时自动检查更新；进行中的会话绝不会被更新打断。',
      settingsTitle: '设置',
      autostartLabel: '登录时自动启动 Corvane',
      autostartHint: '打开后，每次登录电脑 Corvane 会安静地在系统托盘里运行；随时可以关掉。',
      exit: '退出 Corvane',
      closeHint: '关掉窗口不会退出，Corvane 会继续在系统托盘里运行。',
      badgePaired: '已配对',
      badgeNotPaired: '未配对',
      version: (v) => '版本 ' + v,
      errorPrefix: '出错了：',
    },
  };

  // Verdict wire codes of the status record; anything else is shown as it comes.
  const VERDICT_KEYS = {
    not_checked: 'updateNotChecked',
    up_to_date: 'updateUpToDate',
    available: 'updateAvailable',
    forced: 'updateForced',
    ahead: 'updateAhead',
  };

  // Chosen once per load: every tag that begins with "zh", in any letter case, gets the one
  // Chinese table.
  const preferred = String(navigator.language || 'en').toLowerCase();
  const lang = preferred.startsWith('zh') ? 'zh' : 'en';
  const T = I18N[lang];
  document.documentElement.lang = lang === 'zh' ? 'zh-CN' : 'en';

  const $ = (id) => document.getElementById(id);

  // A bridge that throws instead of rejecting (or is missing) still ends up in the error box.
  function call(name, args) {
    try {
      return Promise.resolve(window.corvaneBridge.invoke(name, args));
    } catch (e) {
      return Promise.reject(e);
    }
  }

  function applyStaticText() {
    for (const el of document.querySelectorAll('[data-i18n]')) {
      const text = T[el.dataset.i18n];
      el.textContent = typeof text === 'string' ? text : '';
    }
    $('btnBegin').textContent = T.begin;
    $('btnUnbind').textContent = T.unbind;
    $('btnEndSession').textContent = T.endSession;
    $('btnExit').textContent = T.exit;
  }

  // Own keys only: a verdict such as "constructor" or "__proto__" names no entry of the table,
  // however every object answers to it.
  function updateText(verdict) {
    const known = Object.prototype.hasOwnProperty.call(VERDICT_KEYS, verdict);
    return known ? T[VERDICT_KEYS[verdict]] : verdict;
  }

  function render(s) {
    const paired = Boolean(s.paired);
    const pending = Boolean(s.pending_code);

    $('version').textContent = T.version(s.version);

    const badge = $('pairBadge');
    badge.textContent = paired ? T.badgePaired : T.badgeNotPaired;
    badge.classList.toggle('on', paired);

    $('pairingState').textContent = paired ? T.paired : T.notPaired;

    $('pendingBox').hidden = !pending;
    if (pending) {
      $('pendingCode').textContent = s.pending_code;
      $('pendingExpiry').textContent = s.pending_expires_at
        ? T.pendingExpires(new Date(s.pending_expires_at * 1000).toLocaleString())
        : '';
    }

    $('btnBegin').disabled = pending || paired;
    // Unbinding also drops a code that is still pending before pairing has finished.
    $('btnUnbind').disabled = !paired && !pending;

    const active = Boolean(s.session_active);
    $('sessionState').textContent = active ? T.sessionActive : T.sessionIdle;
    $('btnEndSession').disabled = !active;

    $('updateState').textContent = updateText(s.update_verdict);
  }

  // A falsy failure value (absent, null, empty text) hides the box; anything else replaces
  // whatever error was shown, verbatim after the prefix.
  function showError(e) {
    const box = $('errorBox');
    if (!e) {
      box.hidden = true;
      box.textContent = '';
      return;
    }
    box.textContent = T.errorPrefix + String(e);
    box.hidden = false;
  }

  function drawStatus(s) {
    render(s);
    showError(null);
  }

  // Resolves once the read has been drawn or its failure shown; never rejects on a failed read.
  function refresh() {
    return call('cmd_status').then(drawStatus, showError);
  }

  // After a failed action the page re-reads at once, so it shows the true state, not the
  // state it drew before the click.
  function act(name) {
    return call(name).then(drawStatus, (e) => {
      showError(e);
      refresh();
    });
  }

  function quit() {
    // The program ends; a reply or failure, if one arrives, changes nothing on the page.
    call('cmd_exit_app').catch(() => {});
  }

  // The system's start-at-login entry is the truth: the box only ever settles on a state
  // that a command reported.
  function onAutostartChange() {
    const box = $('chkAutostart');
    call('cmd_set_autostart', { on: box.checked }).then(
      (now) => {
        box.checked = Boolean(now);
        showError(null);
      },
      (e) => {
        showError(e);
        // A failed re-read leaves the box as clicked and the change's error shown.
        call('cmd_get_autostart').then(
          (now) => {
            box.checked = Boolean(now);
          },
          () => {},
        );
      },
    );
  }

  function initAutostart() {
    const box = $('chkAutostart');
    // The change handler comes only after the first read, so a click before it sends nothing.
    return call('cmd_get_autostart')
      .then(
        (now) => {
          box.checked = Boolean(now);
        },
        (e) => {
          // No state was reported: a click made before the read came back does not stand.
          box.checked = false;
          showError(e);
        },
      )
      .then(() => {
        box.addEventListener('change', onAutostartChange);
      });
  }

  function init() {
    applyStaticText();
    $('btnBegin').addEventListener('click', () => act('cmd_begin_pairing'));
    $('btnUnbind').addEventListener('click', () => act('cmd_unbind'));
    $('btnEndSession').addEventListener('click', () => act('cmd_end_session'));
    $('btnExit').addEventListener('click', quit);
    initAutostart();
    // Reads run every interval whether or not the previous one has completed; the reply that
    // arrives last decides what is shown.
    const startPolling = () => setInterval(refresh, POLL_INTERVAL_MS);
    refresh().then(startPolling, startPolling);
  }

  init();
})();
