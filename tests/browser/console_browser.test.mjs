// The web console in Debian's headless chromium (driven by the pinned playwright-core) against a
// real `zelt-agent serve` on loopback, a scripted model and a loopback stand-in for the CDN that
// serves the pinned packages' files: the page loads clean under its policy with every integrity
// check passing, unlocks itself on loopback, chats (Markdown replies, confirmations, steering,
// stop, resuming after a reload, topics), switches language and theme, and on a password server
// (main and remote listener) logs in, and after a restart asks for the login once.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import * as h from './console_harness.mjs';

const CDN_ROOT = process.env.ZELT_CONSOLE_CDN_DIR || `${h.sourceRoot}/build/third_party/console-cdn`;
// Chromium's own notice for a policy given in a meta element: frame-ancestors only works as a
// header, which both servers send as well.
const META_NOTICE = "The Content Security Policy directive 'frame-ancestors' is ignored when delivered via a <meta> element.";

let browser = null;
let model;
let cdn;

before(async () => {
  browser = await h.launchBrowser();
  if (!browser) return;
  model = await h.startModel();
  cdn = await h.startCdn(CDN_ROOT);
});
after(async () => {
  if (browser) await browser.close();
  if (model) model.close();
  if (cdn) cdn.close();
});

// A console page in a fresh browser context, with every console error, page error, policy
// violation and failed response collected.
async function openConsole(url) {
  const context = await browser.newContext({ locale: 'zh-CN', viewport: { width: 1280, height: 900 } });
  const page = await context.newPage();
  const problems = [];
  page.on('console', (m) => { if (m.type() === 'error' && m.text() !== META_NOTICE) problems.push('console: ' + m.text()); });
  page.on('pageerror', (e) => problems.push('page error: ' + e.message));
  page.on('requestfailed', (r) => problems.push('request failed: ' + r.url()));
  page.on('dialog', (d) => d.accept());
  await page.addInitScript(() => {
    window.__violations = [];
    document.addEventListener('securitypolicyviolation', (e) => window.__violations.push(e.violatedDirective + ' ' + e.blockedURI));
  });
  await page.goto(url);
  await page.waitForFunction(() => typeof window.openTab === 'function' && document.querySelector('#sidebar-nav .nav-item'));
  return { context, page, problems };
}

async function openChat(page) {
  await page.click('#sidebar-nav [data-tab="chat"]');
  await page.waitForSelector('#chat-input');
  await page.waitForFunction(() => document.querySelector('#chat-agent option'));
}

async function send(page, text) {
  await page.fill('#chat-input', text);
  await page.press('#chat-input', 'Enter');
}

// Waits until an agent bubble shows `text`. A reply that never shows fails with what the chat
// showed and what the scripted model was asked last, so a failure on a loaded machine says which
// side stopped.
async function waitForReply(page, text) {
  try {
    await page.waitForFunction((t) => [...document.querySelectorAll('#cm .msg.agent .msg-body')].some((b) => b.textContent.includes(t)), text, { timeout: 30000 });
  } catch (e) {
    const shown = await page.evaluate(() => (document.getElementById('cm') || {}).innerText || '(no chat list)').catch((why) => String(why));
    const asked = model.requests.slice(-4).map((r) => {
      const user = (Array.isArray(r.messages) ? r.messages : []).filter((m) => m.role === 'user').pop();
      return { stream: r.stream === true, tools: Array.isArray(r.tools) ? r.tools.length : 0, user: String((user && user.content) || '').slice(0, 80) };
    });
    throw new Error(`"${text}" was not shown: ${e.message}\nchat: ${String(shown).slice(-600)}\nqueued replies: ${model.queue.length}\nlast model requests: ${JSON.stringify(asked)}`);
  }
}

// Sends `text` for a scripted `reply` and waits until the chat screen tracks its job; the job's id.
async function startTrackedJob(page, text, reply) {
  model.queue.push(reply);
  await send(page, text);
  await page.waitForFunction(() => !document.getElementById('chat-stop').disabled);
  return page.evaluate(() => JSON.parse(sessionStorage.getItem('za_chat_state')).jobId);
}

// Waits until the chat screen no longer tracks a job (call once its bubble shows the job running).
const jobEnded = (page) => page.waitForFunction(() => JSON.parse(sessionStorage.getItem('za_chat_state') || '{}').jobId === '', null, { timeout: 30000 });

describe('the console on a loopback server without a password', () => {
  let serve;
  let dataDir;
  before(async () => {
    if (!browser) return;
    dataDir = h.makeDataDir(model.url, {}, (config) => {
      config.task.non_shell_container = 'off';
    });
    serve = await h.startServe(h.agentEnv(dataDir, cdn.origin), await h.freePort());
  });
  after(async () => {
    if (serve) await serve.stop();
    if (dataDir) h.removeDir(dataDir);
  });

  test('loads clean under its policy, every integrity check passes, and it unlocks itself', async (t) => {
    if (!browser) { t.skip('chromium or playwright-core (bash scripts/setup-browser.sh) is missing'); return; }
    const { context, page, problems } = await openConsole(serve.base + '/admin');
    await page.waitForFunction(() => document.getElementById('auth-pill').classList.contains('ok'));
    const loaded = await page.evaluate(() => [typeof marked, typeof DOMPurify, typeof hljs, typeof katex, typeof renderMathInElement,
      sessionStorage.getItem('za_admin_token'), window.__violations]);
    assert.deepEqual(loaded, ['object', 'function', 'object', 'object', 'function', 'no-password', []]);
    for (const f of h.cdnFiles()) assert.ok(cdn.served.includes(f.path), `${f.path} was not fetched`);
    assert.deepEqual(problems, []);
    await context.close();
  });

  test('"hi" shows the model\'s Markdown reply, highlighted, with no reasoning block when it repeats the answer', async (t) => {
    if (!browser) { t.skip('no browser'); return; }
    const { context, page, problems } = await openConsole(serve.base + '/admin');
    await openChat(page);
    model.queue.push(h.textReply('**粗体**和 `code`\n\n```js\nlet a = 1;\n```\n\n$x^2$', { reasoning: '**粗体**和 `code`\n\n```js\nlet a = 1;\n```\n\n$x^2$' }));
    await send(page, 'hi');
    await page.waitForSelector('#cm .msg.agent .msg-body strong');
    await jobEnded(page);
    const drawn = await page.evaluate(() => {
      const row = [...document.querySelectorAll('#cm .msg.agent')].pop();
      return { strong: row.querySelector('.msg-body strong').textContent, code: !!row.querySelector('pre code.hljs'),
        math: !!row.querySelector('.katex'), reasoningHidden: row.querySelector('.reasoning').hidden };
    });
    assert.deepEqual(drawn, { strong: '粗体', code: true, math: true, reasoningHidden: true });
    // Reasoning that differs from the answer is shown.
    model.queue.push(h.textReply('答案是四。', { reasoning: '先算二加二。' }));
    await send(page, '二加二');
    await waitForReply(page, '答案是四。');
    await jobEnded(page);
    const reasoning = await page.evaluate(() => {
      const block = [...document.querySelectorAll('#cm .msg.agent')].pop().querySelector('.reasoning');
      return { hidden: block.hidden, text: block.querySelector('.reasoning-body').textContent.trim() };
    });
    assert.deepEqual(reasoning, { hidden: false, text: '先算二加二。' });
    assert.deepEqual(problems, []);
    await context.close();
  });

  test('a reply that carries markup or a script is shown as text, never run', async (t) => {
    if (!browser) { t.skip('no browser'); return; }
    const { context, page, problems } = await openConsole(serve.base + '/admin');
    await openChat(page);
    model.queue.push(h.textReply('<img src=x onerror="window.__pwned=1"><script>window.__pwned=2</script>[a](javascript:window.__pwned=3) ![p](https://example.org/p.png)'));
    await send(page, 'markup please');
    await page.waitForSelector('#cm .msg.agent a');
    await jobEnded(page);
    const result = await page.evaluate(() => ({
      pwned: window.__pwned || 0,
      href: document.querySelector('#cm .msg.agent a').getAttribute('href'),
      imgs: [...document.querySelectorAll('#cm .msg.agent img')].map((i) => i.getAttribute('src')),
    }));
    assert.equal(result.pwned, 0);
    assert.equal(result.href, null);
    assert.ok(result.imgs.every((src) => src === null), JSON.stringify(result.imgs));
    assert.deepEqual(problems, []);
    await context.close();
  });

  test('the page\'s own rules: confirmation commands, the tracking limit, time stamps and values in handlers', async (t) => {
    if (!browser) { t.skip('no browser'); return; }
    const { context, page, problems } = await openConsole(serve.base + '/admin');
    const commands = await page.evaluate(() => ['1', ' OK ', 'yes', '同意', 'no', '取消', 'approve all', '都允许', 'no all', 'always', '信任', '/abort', '中止', '7',
      'Trust All', '全部信任', 'approve write_file', 'Allow  Shell', '信任 读文件', 'approved', 'hello', '允许吗', ''].map(confirmCommand));
    assert.deepEqual(commands, ['1', '1', '1', '1', '2', '2', '3', '3', '4', '5', '5', '6', '6', 'trust all',
      'trust all', 'trust all', 'approve write_file', 'allow  shell', '信任 读文件', null, null, null, null]);
    const limits = await page.evaluate(() => [[{ reply_timeout_secs: 100 }], [{ confirm_timeout_secs: 10 }], [{ reply_timeout_secs: 30, confirm_timeout_secs: 20 }], [{}]]
      .map(([meta]) => chatTrackingLimitSecs(meta, 540)));
    assert.deepEqual(limits, [460, 250, 110, 540]);
    assert.equal(await page.evaluate(() => { CHAT_REPLY_TIMEOUT_SECS = 460; const n = chatTrackingLimitPolls(); CHAT_REPLY_TIMEOUT_SECS = 540; return n; }), 2300);
    const stamps = await page.evaluate(() => {
      const at = new Date(2026, 0, 5, 7, 3).getTime() / 1000;
      return [fmtTime(at), fmtTime(null), fmtTime('x'), fmtTime(0)];
    });
    assert.deepEqual(stamps, ['1-5 07:03', '—', '—', '—']);
    // A value with both quotes, markup and an ampersand reaches its handler unchanged.
    const value = `it's "q" <b>&amp;</b>`;
    const received = await page.evaluate((v) => {
      const holder = document.createElement('div');
      holder.innerHTML = '<button type="button" onclick=\'window.__got=' + jattr(v) + '\'>' + esc(v) + '</button>';
      document.body.appendChild(holder);
      holder.querySelector('button').click();
      return [window.__got, holder.querySelector('button').textContent];
    }, value);
    assert.deepEqual(received, [value, value]);
    assert.deepEqual(problems, []);
    await context.close();
  });

  test('"ok" with no job running posts the message "1"', async (t) => {
    if (!browser) { t.skip('no browser'); return; }
    const { context, page } = await openConsole(serve.base + '/admin');
    await openChat(page);
    const posted = page.waitForRequest((r) => r.url().endsWith('/api/chat/web') && r.method() === 'POST');
    await send(page, 'ok');
    assert.equal(JSON.parse((await posted).postData()).message, '1');
    await context.close();
  });

  test('a write_file call shows the confirmation panel and "✓ 允许 (1)" continues to the reply', async (t) => {
    if (!browser) { t.skip('no browser'); return; }
    const { context, page, problems } = await openConsole(serve.base + '/admin');
    await openChat(page);
    model.queue.push(h.toolReply('call_w1', 'write_file', { path: 'console-note.txt', content: 'from the console' }));
    model.queue.push(h.textReply('文件已写好。'));
    await send(page, '写一个文件');
    await page.waitForSelector('#cm .confirm-panel');
    const buttons = await page.$$eval('#cm .confirm-panel .btns button', (bs) => bs.map((b) => b.textContent));
    assert.deepEqual(buttons, ['✓ 允许 (1)', '✗ 拒绝 (2)', '全部允许 (3)', '全部拒绝 (4)', '始终允许 (5)', '全部信任 (7)', '中断 (6)']);
    await page.click('#cm .confirm-panel .btns button:first-child');
    await waitForReply(page, '文件已写好。');
    assert.deepEqual(problems, []);
    await context.close();
  });

  test('a second message while the job runs steers it, and 停止 aborts the job', async (t) => {
    if (!browser) { t.skip('no browser'); return; }
    const { context, page } = await openConsole(serve.base + '/admin');
    await openChat(page);
    const slow = h.textReply('一段很慢的回答，分成好几块慢慢说完。', { pieces: 10, delayMs: 1500 });
    const jobId = await startTrackedJob(page, '慢慢回答', slow);
    // Steered and stopped while the model streams: a loaded server may not have asked yet, and a
    // job stopped before it asks leaves its reply queued for the next test's turn.
    await model.taken(slow);
    const steering = page.waitForResponse((r) => r.url().endsWith('/api/chat/web'));
    await send(page, '换个说法');
    const reply = await (await steering).json();
    assert.ok(['steering_accepted', 'queued', 'busy'].includes(reply.status), JSON.stringify(reply));
    if (reply.notice) await page.waitForFunction((n) => [...document.querySelectorAll('#cm .msg.system')].some((b) => b.textContent.includes(n)), reply.notice);
    const aborted = page.waitForResponse((r) => r.url().endsWith('/api/chat/abort'));
    await page.click('#chat-stop');
    assert.equal((await (await aborted).json()).ok, true);
    await page.waitForFunction(() => [...document.querySelectorAll('#toast-root .toast')].some((n) => n.textContent === t('chat.abort_sent')));
    // The job ends through polling: the tracked job is cleared.
    await jobEnded(page);
    const job = await (await fetch(`${serve.base}/api/chat/job?id=${encodeURIComponent(jobId)}`)).json();
    assert.ok(['done', 'error'].includes(job.status), JSON.stringify(job));
    assert.ok(!String(job.reply || job.stream || '').includes('慢慢说完'), 'the slow answer did not run to its end');
    assert.equal(model.queue.length, 0, 'no scripted reply is left for the next test');
    await context.close();
  });

  test('a reload resumes tracking the running job', async (t) => {
    if (!browser) { t.skip('no browser'); return; }
    const { context, page } = await openConsole(serve.base + '/admin');
    await openChat(page);
    const jobId = await startTrackedJob(page, '慢一点', h.textReply('重新载入后也能看到的回答。', { pieces: 4, delayMs: 700 }));
    assert.ok(jobId);
    await page.reload();
    await page.waitForFunction(() => typeof window.openTab === 'function');
    await openChat(page);
    await waitForReply(page, '重新载入后也能看到的回答。');
    await context.close();
  });

  test('a new topic and a deleted topic', async (t) => {
    if (!browser) { t.skip('no browser'); return; }
    const { context, page } = await openConsole(serve.base + '/admin');
    await openChat(page);
    const created = page.waitForResponse((r) => r.url().endsWith('/api/conversation/new'));
    await page.click('#chat-new');
    const id = (await (await created).json()).id;
    assert.ok(id);
    await page.waitForFunction((i) => document.getElementById('chat-conv').value === i, id);
    const deleted = page.waitForResponse((r) => r.url().endsWith('/api/conversation/delete'));
    await page.click('#chat-delete');
    assert.equal((await (await deleted).json()).ok, true);
    await page.waitForFunction((i) => ![...document.querySelectorAll('#chat-conv option')].some((o) => o.value === i), id);
    await context.close();
  });

  test('the menu filter shows only the matching items, clearing it restores the "more" block, and a menu click opens its screen', async (t) => {
    if (!browser) { t.skip('no browser'); return; }
    const { context, page, problems } = await openConsole(serve.base + '/admin');
    const visible = () => page.$$eval('#sidebar-nav .nav-item', (items) => items.filter((i) => i.offsetParent !== null).map((i) => i.dataset.tab));
    const moreShown = () => page.$eval('#nav-more', (b) => b.offsetParent !== null);
    assert.equal(await moreShown(), false);
    await page.fill('#nav-search', await page.evaluate(() => t('nav.vault')));
    assert.deepEqual(await visible(), ['vault']);
    assert.equal(await moreShown(), true);
    await page.fill('#nav-search', '');
    assert.deepEqual(await visible(), ['dashboard', 'chat', 'tasks', 'model']);
    assert.equal(await moreShown(), false);
    await page.click('#sidebar-nav [data-tab="dashboard"]');
    await page.click('#nav-more-btn');
    assert.equal(await moreShown(), true);
    assert.equal(await page.evaluate(() => localStorage.getItem('za-nav-more')), '1');
    await page.click('#sidebar-nav [data-tab="vault"]');
    await page.waitForFunction(() => document.getElementById('main').textContent.includes('🗝️ 保险箱'));
    assert.deepEqual(problems, []);
    await context.close();
  });

  test('the keys open the menu search and the help drawer with its account panel, and Esc closes it', async (t) => {
    if (!browser) { t.skip('no browser'); return; }
    const { context, page, problems } = await openConsole(serve.base + '/admin');
    await page.waitForFunction(() => document.getElementById('auth-pill').classList.contains('ok'));
    await page.click('#main');
    await page.keyboard.press('/');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'nav-search');
    await page.click('#main');
    await page.keyboard.press('?');
    await page.waitForSelector('#help-drawer:not([hidden])');
    const help = await page.evaluate(() => ({
      title: document.getElementById('help-title').textContent,
      next: document.getElementById('help-next').textContent,
      expected: [t('nav.dashboard') + ' · ' + t('help.title'), t('help.next.dashboard'), t('help.account_loading')],
    }));
    assert.deepEqual([help.title, help.next], help.expected.slice(0, 2));
    // The account panel leaves its loading text for the account or the unreachable notice.
    await page.waitForFunction((loading) => { const p = document.getElementById('help-account'); return p.textContent && !p.textContent.includes(loading); }, help.expected[2]);
    await page.keyboard.press('Escape');
    assert.equal(await page.evaluate(() => document.getElementById('help-drawer').hidden), true);
    assert.deepEqual(problems, []);
    await context.close();
  });

  test('switching to en-us re-renders in English, and the theme cycles auto, light, dark', async (t) => {
    if (!browser) { t.skip('no browser'); return; }
    const { context, page, problems } = await openConsole(serve.base + '/admin');
    await page.selectOption('#locale-select', 'en-us');
    await page.waitForFunction(() => document.getElementById('page-title').textContent === 'Overview');
    assert.equal(await page.evaluate(() => [document.documentElement.lang, localStorage.getItem('za-locale')].join()), 'en,en-us');
    const modes = [];
    for (let i = 0; i < 3; i++) {
      await page.click('#theme-btn');
      modes.push(await page.evaluate(() => [localStorage.getItem('za-theme'), document.documentElement.getAttribute('data-theme')].join(':')));
    }
    assert.deepEqual(modes, ['light:light', 'dark:dark', 'auto:']);
    await page.selectOption('#locale-select', 'zh-cn');
    await page.waitForFunction(() => document.getElementById('page-title').textContent === '概览');
    assert.deepEqual(problems, []);
    await context.close();
  });
});

describe('the console on servers with an admin password', () => {
  let serve;
  let dataDir;
  let remote;
  let env;
  before(async () => {
    if (!browser) return;
    const remotePort = await h.freePort();
    remote = `http://127.0.0.1:${remotePort}`;
    dataDir = h.makeDataDir(model.url, {}, (config) => {
      Object.assign(config, { admin_password: 'console-pw-1', remote_enabled: true, http_enabled: true, remote_port: remotePort });
    });
    // With an admin token the main server asks loopback requests for credentials too.
    env = { ...h.agentEnv(dataDir, cdn.origin), ZELT_AGENT_ADMIN_TOKEN: 'console-admin-token-1' };
    serve = await h.startServe(env, await h.freePort());
    for (let i = 0; i < 200; i++) {
      try { if ((await fetch(remote + '/ping')).ok) break; } catch (e) { /* not yet */ }
      await new Promise((r) => setTimeout(r, 25));
    }
  });
  after(async () => {
    if (serve) await serve.stop();
    if (dataDir) h.removeDir(dataDir);
  });

  async function login(page) {
    await page.click('#unlock-btn');
    await page.waitForSelector('#login:not([hidden])');
    await page.click('#pwd');
    await page.keyboard.type('console-pw-1');
    await page.click('#login-submit');
    await page.waitForFunction(() => document.getElementById('auth-pill').classList.contains('ok'));
  }

  test('a password login on the remote listener, then a chat there', async (t) => {
    if (!browser) { t.skip('no browser'); return; }
    const context = await browser.newContext({ locale: 'zh-CN' });
    const page = await context.newPage();
    const autoUnlock = page.waitForResponse((r) => r.url().endsWith('/api/auth'));
    await page.goto(remote + '/admin');
    assert.equal((await (await autoUnlock).json()).ok, false);
    assert.equal(await page.evaluate(() => sessionStorage.getItem('za_admin_token')), null, 'no automatic unlock with a password');
    await login(page);
    const token = await page.evaluate(() => sessionStorage.getItem('za_admin_token'));
    assert.match(token, /^[0-9a-f]{64}$/);
    // The listener lacks the main server's /health: the badge shows offline, and chat still works.
    await page.waitForFunction(() => document.getElementById('health-pill').classList.contains('err'));
    await openChat(page);
    model.queue.push(h.textReply('来自监听端口的回答。'));
    await send(page, 'hi');
    await waitForReply(page, '来自监听端口的回答。');
    await context.close();
  });

  test('after a server restart the next request answers 401 and the login dialog opens once', async (t) => {
    if (!browser) { t.skip('no browser'); return; }
    const { context, page } = await openConsole(serve.base + '/admin');
    await login(page);
    const port = Number(new URL(serve.base).port);
    await serve.stop();
    serve = await h.startServe(env, port);
    let opened = 0;
    await page.exposeFunction('__loginOpened', () => { opened++; });
    await page.evaluate(() => {
      const dialog = document.getElementById('login');
      new MutationObserver(() => { if (!dialog.hidden) window.__loginOpened(); }).observe(dialog, { attributes: true, attributeFilter: ['hidden'] });
    });
    // The chat screen's requests: the first 401 drops the token; the later ones (sent without it)
    // answer 401 too, after the typing has begun.
    const lastOfScreen = page.waitForResponse((r) => r.url().endsWith('/api/task-board'));
    await page.click('#sidebar-nav [data-tab="chat"]');
    await page.waitForSelector('#login:not([hidden])');
    await page.click('#pwd');
    await page.keyboard.type('typed');
    assert.equal((await lastOfScreen).status(), 401);
    assert.equal(await page.inputValue('#pwd'), 'typed', 'the parallel 401s left the typing alone');
    assert.equal(opened, 1);
    assert.equal(await page.evaluate(() => sessionStorage.getItem('za_admin_token')), null);
    await context.close();
  });
});
