// The console's settings and operation screens in Debian's headless chromium against a real
// `zelt-agent serve` on loopback: every save goes through the server's configuration routes and
// is checked in the configuration file it writes, so a field that sends an empty value over a
// stored secret, a binding left in two places or a provider name in its old form shows there.
import assert from 'node:assert/strict';
import { webcrypto } from 'node:crypto';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import vm from 'node:vm';

import * as h from './console_harness.mjs';

const CDN_ROOT = process.env.ZELT_CONSOLE_CDN_DIR || `${h.sourceRoot}/build/third_party/console-cdn`;
const META_NOTICE = "The Content Security Policy directive 'frame-ancestors' is ignored when delivered via a <meta> element.";

let browser = null;
let model;
let cdn;
let serve;
let dataDir;

const configPath = () => join(dataDir, 'ai', 'config.json');
const storedConfig = () => JSON.parse(readFileSync(configPath(), 'utf8'));

before(async () => {
  browser = await h.launchBrowser();
  if (!browser) return;
  model = await h.startModel();
  cdn = await h.startCdn(CDN_ROOT);
  dataDir = h.makeDataDir(model.url, {}, (config) => {
    config.task.non_shell_container = 'off';
  });
  writeFileSync(join(dataDir, 'ai', 'telegram_pairing.json'), JSON.stringify({ approved: [], pending: ['telegram:4242'] }));
  serve = await h.startServe(h.agentEnv(dataDir, cdn.origin), await h.freePort());
});
after(async () => {
  if (serve) await serve.stop();
  if (browser) await browser.close();
  if (model) model.close();
  if (cdn) cdn.close();
  if (dataDir) h.removeDir(dataDir);
});

// A console page, unlocked, with the problems it reports collected and every dialog accepted.
async function openScreens() {
  // The language is the server's preference, which the language test changes.
  await fetch(serve.base + '/api/preferences', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ locale: 'zh-cn' }) });
  const context = await browser.newContext({ locale: 'zh-CN', viewport: { width: 1280, height: 900 } });
  const page = await context.newPage();
  const problems = [];
  page.on('console', (m) => { if (m.type() === 'error' && m.text() !== META_NOTICE && !/status of 40\d/.test(m.text())) problems.push('console: ' + m.text()); });
  page.on('pageerror', (e) => problems.push('page error: ' + e.message));
  page.on('dialog', (d) => d.accept());
  await page.goto(serve.base + '/admin');
  await page.waitForFunction(() => document.getElementById('auth-pill').classList.contains('ok'));
  return { context, page, problems };
}
async function showScreen(page, tab, readySelector) {
  await page.evaluate((id) => openTab(id), tab);
  await page.waitForSelector(readySelector);
}
// The status line still shows the last save's outcome: it is emptied first, so the wait below
// sees this save's own.
async function save(page) {
  await page.evaluate(() => { document.getElementById('cfg-status').textContent = ''; });
  await page.click('#cfg-save');
  await page.waitForFunction(() => /配置已保存|操作失败/.test(document.getElementById('cfg-status').textContent));
  assert.match(await page.textContent('#cfg-status'), /配置已保存/);
}

describe('the settings screens', () => {
  test('the model screen adds a profile and keeps the stored key whose field stayed empty; the last profile offers no delete', async (t) => {
    if (!browser) { t.skip('chromium or playwright-core (bash scripts/setup-browser.sh) is missing'); return; }
    const { context, page, problems } = await openScreens();
    await showScreen(page, 'model', '#model-profiles');
    assert.equal(await page.$$eval('#model-profiles .btn.danger', (b) => b.length), 0);
    // The stored key comes back masked and its field starts empty and read-only.
    assert.deepEqual(await page.$eval('#profile-api-key', (i) => [i.value, i.readOnly, i.type, i.autocomplete]), ['', true, 'password', 'new-password']);
    await page.click('#model-add');
    await page.waitForFunction(() => document.querySelectorAll('#model-profiles .list-row').length === 2);
    assert.equal(await page.$$eval('#model-profiles .btn.danger', (b) => b.length), 2);
    await page.fill('#profile-name', 'Second');
    await page.dispatchEvent('#profile-name', 'change');
    await page.fill('#profile-model', 'model-two');
    await page.dispatchEvent('#profile-model', 'change');
    await page.click('#profile-api-key');
    await page.fill('#profile-api-key', 'sk-second');
    await page.dispatchEvent('#profile-api-key', 'change');
    await save(page);
    // The file holds the keys encrypted.
    const stored = storedConfig().api_profiles;
    assert.equal(stored.length, 2);
    assert.ok(stored[0].api_key && stored[1].api_key && stored[0].api_key !== stored[1].api_key);
    assert.deepEqual([stored[1].id, stored[1].name, stored[1].model, stored[1].priority], ['api_2', 'Second', 'model-two', 1]);
    await page.click('.save-bar .btn:nth-child(2)');
    await page.waitForFunction(() => document.querySelectorAll('#model-profiles .list-row').length === 2 && document.getElementById('model-profiles').textContent.includes('Second'));
    // A second save with both key fields untouched keeps both keys.
    // The test button saves (both key fields untouched), then probes the active profile.
    await page.click('.save-bar >> text=测试');
    await page.waitForFunction(() => /^[✓✗] /.test(document.getElementById('cfg-status').textContent));
    assert.match(await page.textContent('#cfg-status'), /^✓ /);
    // The server masks a stored key as "***" and shows an empty one as empty: both are still kept.
    const full = await (await fetch(serve.base + '/api/config/full')).json();
    assert.deepEqual(full.api_profiles.map((p) => [p.id, p.api_key]), [['primary', '***'], ['api_2', '***']]);
    assert.deepEqual(problems, []);
    await context.close();
  });

  test('"跟随全局" removes a custom agent\'s binding and nulls its own api_id', async (t) => {
    if (!browser) { t.skip('no browser'); return; }
    const { context, page, problems } = await openScreens();
    await showScreen(page, 'agents', '#agent-add');
    await page.click('#agent-add');
    await page.waitForFunction(() => document.getElementById('agent-pick').value === 'custom_1');
    const profile = storedConfig().api_profiles[0].id;
    await page.selectOption('#agent-api', profile);
    await save(page);
    assert.equal(storedConfig().agent_api_bindings.custom_1, profile);
    await page.evaluate(() => { CFG.custom_agents[0].api_id = 'left-over'; });
    await page.selectOption('#agent-api', '');
    await save(page);
    const stored = storedConfig();
    assert.equal((stored.agent_api_bindings || {}).custom_1, undefined);
    const custom = stored.custom_agents.find((a) => a.id === 'custom_1');
    assert.equal(custom.api_id ?? null, null);
    assert.equal(custom.system_prompt, '你是一个 AI 助手。');
    assert.deepEqual(problems, []);
    await context.close();
  });

  test('clearing shell clears sudo in the same save, and the presets keep the sudo password', async (t) => {
    if (!browser) { t.skip('no browser'); return; }
    const { context, page, problems } = await openScreens();
    await showScreen(page, 'perm', '#perm-shell');
    await page.click('text=全部权限');
    await page.waitForFunction(() => document.getElementById('perm-sudo').checked && !document.getElementById('perm-sudo').disabled);
    await save(page);
    assert.deepEqual(storedConfig().permissions.system, { ...storedConfig().permissions.system, shell: true, sudo: true });
    await page.click('#perm-shell');
    await page.waitForFunction(() => !document.getElementById('perm-sudo').checked && document.getElementById('perm-sudo').disabled);
    await save(page);
    const system = storedConfig().permissions.system;
    assert.equal(system.shell, false);
    assert.equal(system.sudo, false);
    assert.deepEqual(problems, []);
    await context.close();
  });

  test('a stored provider "DuckDuckGo" shows and saves as "duck_duck_go"', async (t) => {
    if (!browser) { t.skip('no browser'); return; }
    const { context, page, problems } = await openScreens();
    // The server's own reply with the provider in its older spelling, as a file written before the
    // rename reads back (this server refuses such a file outright, so it is altered in transit).
    await page.route('**/api/config/full', async (route) => {
      if (route.request().method() !== 'GET') { await route.continue(); return; }
      const response = await route.fetch();
      const body = await response.json();
      body.web_search.default_provider = 'DuckDuckGo';
      await route.fulfill({ response, json: body });
    });
    await showScreen(page, 'search', '#search-provider');
    assert.equal(await page.$eval('#search-provider', (s) => s.value), 'duck_duck_go');
    await save(page);
    assert.equal(storedConfig().web_search.default_provider, 'duck_duck_go');
    assert.deepEqual(problems, []);
    await page.unrouteAll({ behavior: 'ignoreErrors' });
    await context.close();
  });

  test('switching the language fetches the schema again in that language', async (t) => {
    if (!browser) { t.skip('no browser'); return; }
    const { context, page, problems } = await openScreens();
    const asked = [];
    page.on('request', (r) => { if (r.url().includes('/api/config/schema')) asked.push(new URL(r.url()).searchParams.get('lang')); });
    await showScreen(page, 'perm', '#perm-shell');
    await showScreen(page, 'search', '#search-provider');
    await page.selectOption('#locale-select', 'en-us');
    await showScreen(page, 'perm', '#perm-shell');
    await page.waitForFunction(() => document.getElementById('perm-shell').closest('.card').textContent.includes('Shell'));
    // Once in Chinese while it is cached, then again in English (the redraw of the open screen and
    // the next screen may both ask before the first answer).
    assert.equal(asked[0], 'zh-cn');
    assert.equal(asked.filter((l) => l === 'zh-cn').length, 1);
    assert.ok(asked.slice(1).length >= 1 && asked.slice(1).every((l) => l === 'en-us'), asked.join());
    await page.selectOption('#locale-select', 'zh-cn');
    assert.deepEqual(problems, []);
    await context.close();
  });

  test('the channels screen draws the schema\'s channel cards and approves a pending pairing through the action route', async (t) => {
    if (!browser) { t.skip('no browser'); return; }
    const { context, page, problems } = await openScreens();
    const actions = [];
    page.on('request', (r) => { if (r.url().endsWith('/api/channels/action')) actions.push(JSON.parse(r.postData()).id); });
    await showScreen(page, 'channels', '#pairing-card');
    await page.waitForSelector('[data-channel="telegram"]');
    await page.waitForSelector('[data-pair="telegram:4242"]');
    await page.click('[data-pair="telegram:4242"] >> text=批准');
    await page.waitForFunction(() => document.getElementById('pairing-lists').textContent.match(/已批准[\s\S]*telegram:4242/));
    assert.deepEqual(JSON.parse(readFileSync(join(dataDir, 'ai', 'telegram_pairing.json'), 'utf8')).approved, ['telegram:4242']);
    assert.deepEqual(actions, ['pairing_pending', 'pairing_approve', 'pairing_pending']);
    assert.deepEqual(problems, []);
    await context.close();
  });
});

describe('the operation screens', () => {
  test('every screen of the menu draws its content or its load error, never a broken page', async (t) => {
    if (!browser) { t.skip('no browser'); return; }
    const { context, page, problems } = await openScreens();
    const tabs = await page.evaluate(() => NAV_GROUPS.flatMap((g) => g.items.map((i) => i.id)));
    for (const tab of tabs) {
      await page.evaluate((id) => openTab(id), tab);
      await page.waitForFunction(() => !/加载中…/.test(document.getElementById('main').textContent) && document.getElementById('main').children.length > 0);
      const text = await page.textContent('#main');
      assert.ok(!text.includes('此页面在当前版本中不可用。'), tab);
    }
    // A value the screen draws itself has one control, though the schema's group lists it too.
    const controls = (path) => page.$$eval(`[onchange*='"${path}"']`, (els) => els.length);
    await showScreen(page, 'network', '#cfg-save');
    for (const path of ['remote_port', 'remote_enabled', 'listen_network']) assert.equal(await controls(path), 1, path);
    await showScreen(page, 'memory', '#cfg-save');
    for (const path of ['memory.dreaming.enabled', 'memory.dreaming.frequency']) assert.equal(await controls(path), 1, path);
    // The extensions screen's routes are on this server: it draws its cards, no load error.
    await page.evaluate(() => openTab('extensions'));
    await page.waitForFunction(() => /文件中尚无公钥|[0-9a-f]{64}/i.test((document.getElementById('ext-keys') || {}).textContent || ''));
    assert.equal(await page.$('#main .status.err'), null);
    assert.deepEqual(problems, []);
    await context.close();
  });

  test('the vault generates, saves, reveals, deletes in two clicks and batch-deletes; values are fetched only when asked', async (t) => {
    if (!browser) { t.skip('no browser'); return; }
    const { context, page, problems } = await openScreens();
    await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: serve.base });
    const valueReads = [];
    page.on('request', (r) => { if (r.url().includes('/api/vault/value')) valueReads.push(r.url()); });
    await showScreen(page, 'vault', '#vault-generate');
    await page.fill('#vg-length', '24');
    await page.click('#vault-generate');
    await page.waitForFunction(() => document.getElementById('vf-password').value.length === 24);
    const generated = await page.inputValue('#vf-password');
    await page.click('#vault-save');
    await page.waitForFunction(() => document.getElementById('vault-add-status').textContent.includes('已存入保险箱'));
    assert.equal(await page.inputValue('#vf-password'), '');
    for (const value of ['manual-one-A1!', 'manual-two-B2!']) {
      await page.fill('#vf-password', value);
      await page.click('#vault-save');
      await page.waitForFunction((v) => document.getElementById('vf-password').value === '', value);
    }
    await page.waitForFunction(() => document.querySelectorAll('.vault-entry').length === 3);
    assert.deepEqual(valueReads, []);
    const first = page.locator('.vault-entry').filter({ hasText: 'AI 生成' });
    await first.locator('.vault-reveal').click();
    await page.waitForFunction((v) => [...document.querySelectorAll('.vault-value')].some((b) => !b.hidden && b.textContent === v), generated);
    assert.equal(valueReads.length, 1);
    await first.locator('.vault-delete').click();
    assert.equal(await first.locator('.vault-delete').textContent(), '确认删除？（删除后该值不再自动脱敏）');
    assert.equal(await page.locator('.vault-entry').count(), 3);
    await first.locator('.vault-delete').click();
    await page.waitForFunction(() => document.querySelectorAll('.vault-entry').length === 2);
    await page.click('text=全选');
    assert.equal(await page.textContent('#vault-batch-delete'), '🗑 删除选中（2）');
    await page.click('#vault-batch-delete');
    await page.waitForFunction(() => document.getElementById('vault-list').textContent.includes('（空）'));
    assert.deepEqual(problems, []);
    await context.close();
  });

  test('the knowledge screen creates, edits and deletes entries and masks sensitive summaries of 5 and 9 characters', async (t) => {
    if (!browser) { t.skip('no browser'); return; }
    const { context, page, problems } = await openScreens();
    await showScreen(page, 'knowledge', '#kn-save');
    for (const summary of ['abcde', 'abcdefghi']) {
      await page.fill('#kn-summary', summary);
      await page.check('#kn-sensitive');
      await page.click('#kn-save');
      await page.waitForFunction(() => document.getElementById('kn-summary').value === '');
    }
    await page.waitForFunction(() => document.querySelectorAll('#kn-list tr').length === 2);
    const shown = () => page.$$eval('#kn-list .kn-summary', (cells) => cells.map((c) => [c.textContent, c.title]).sort());
    assert.deepEqual(await shown(), [['ab••••hi', '敏感内容已隐藏'], ['••••••', '敏感内容已隐藏']]);
    await page.check('#kn-reveal');
    assert.deepEqual(await shown(), [['abcde', ''], ['abcdefghi', '']]);
    await page.uncheck('#kn-reveal');
    const row = page.locator('#kn-list tr').filter({ hasText: '••••••' }).first();
    await row.locator('.kn-edit').click();
    await page.fill('#kn-summary', 'open text');
    await page.uncheck('#kn-sensitive');
    await page.click('#kn-save');
    await page.waitForFunction(() => [...document.querySelectorAll('#kn-list .kn-summary')].some((c) => c.textContent === 'open text'));
    const rows = page.locator('#kn-list tr');
    await rows.filter({ hasText: 'open text' }).locator('.kn-delete').click();
    await page.waitForFunction(() => document.querySelectorAll('#kn-list tr').length === 1);
    assert.deepEqual(problems, []);
    await context.close();
  });

  test('the project and files screens authorise, browse, open, save and revoke inside a test workspace', async (t) => {
    if (!browser) { t.skip('no browser'); return; }
    const { context, page, problems } = await openScreens();
    const workspace = join(dataDir, 'workspace');
    mkdirSync(join(workspace, 'sub'), { recursive: true });
    writeFileSync(join(workspace, 'note.txt'), 'first');
    await showScreen(page, 'project', '#ws-authorize');
    await page.fill('#ws-add', workspace);
    await page.click('#ws-authorize');
    await page.waitForSelector(`.ws-root[data-path="${workspace}"]`);
    // The files screen works inside the active root.
    await page.click(`.ws-root[data-path="${workspace}"] >> text=设为活动`);
    await page.waitForSelector(`.ws-root[data-path="${workspace}"] >> text=活动`);
    await page.click(`.ws-root[data-path="${workspace}"] >> text=浏览`);
    await page.waitForSelector(`#dir-picker .dir-row[data-path="${join(workspace, 'sub')}"]`);
    await page.click('#dir-picker >> text=取消');
    await showScreen(page, 'files', '#file-open');
    await page.fill('#file-path', join(workspace, 'note.txt'));
    await page.click('#file-open');
    await page.waitForFunction(() => document.getElementById('file-content').value === 'first');
    await page.fill('#file-content', 'second');
    await page.click('#file-save');
    await page.waitForFunction(() => document.getElementById('file-status').textContent.includes('已保存'));
    assert.equal(readFileSync(join(workspace, 'note.txt'), 'utf8'), 'second');
    await showScreen(page, 'project', '#ws-authorize');
    await page.click(`.ws-root[data-path="${workspace}"] >> text=撤销`);
    await page.waitForFunction(() => document.getElementById('ws-status').textContent.includes('已撤销授权'));
    assert.equal(await page.locator('.ws-root').count(), 0);
    assert.deepEqual(problems, []);
    await context.close();
  });

  test('the keys screen generates a token set', async (t) => {
    if (!browser) { t.skip('no browser'); return; }
    const { context, page, problems } = await openScreens();
    await showScreen(page, 'keys', '#keys-generate');
    await page.check('#key-tokens_only');
    await page.click('#keys-generate');
    await page.waitForFunction(() => document.getElementById('keys-result').textContent.length > 0);
    const text = await page.textContent('#keys-result');
    assert.match(text, /^已生成 → /);
    assert.match(text, /ZELT_AGENT_TOKEN=\S+/);
    assert.deepEqual(problems, []);
    await context.close();
  });

  test('the task editor refuses a "once" task without a time, creates one with the local time as Unix seconds, and keeps one webhook trigger', async (t) => {
    if (!browser) { t.skip('no browser'); return; }
    const { context, page, problems } = await openScreens();
    const posted = [];
    page.on('request', (r) => { if (r.url().endsWith('/api/tasks') && r.method() === 'POST') posted.push(JSON.parse(r.postData())); });
    await showScreen(page, 'tasks', '#task-new');
    await page.click('#task-new');
    await page.fill('#task-name', 'once-off');
    await page.dispatchEvent('#task-name', 'change');
    await page.fill('#task-prompt', 'say hi');
    await page.dispatchEvent('#task-prompt', 'change');
    await page.selectOption('#task-schedule', 'once');
    await page.waitForSelector('#task-once');
    await page.fill('#task-once', '');
    await page.dispatchEvent('#task-once', 'change');
    await page.click('#task-save');
    await page.waitForFunction(() => document.getElementById('task-status').textContent === '一次性任务需要有效的执行时间');
    assert.equal(posted.filter((b) => b.action === 'create').length, 0);
    await page.fill('#task-once', '2031-03-04T05:06');
    await page.dispatchEvent('#task-once', 'change');
    await page.check('[data-trigger="webhook"]');
    await page.waitForSelector('#task-webhook-secret');
    const first = await page.inputValue('#task-webhook-secret');
    await page.uncheck('[data-trigger="webhook"]');
    await page.check('[data-trigger="webhook"]');
    await page.waitForFunction((old) => document.getElementById('task-webhook-secret') && document.getElementById('task-webhook-secret').value !== old, first);
    const secret = await page.inputValue('#task-webhook-secret');
    await page.click('#task-webhook-regen');
    await page.waitForFunction((old) => document.getElementById('task-webhook-secret').value !== old, secret);
    await page.click('#task-save');
    await page.waitForSelector('.task-card');
    const created = posted.find((b) => b.action === 'create').task;
    const expectedAt = await page.evaluate(() => new Date(2031, 2, 4, 5, 6).getTime() / 1000);
    assert.deepEqual(created.schedule, { kind: 'once', at: expectedAt });
    assert.equal(created.triggers.length, 1);
    assert.match(created.triggers[0].id, /^hook-[0-9a-f]{16}$/);
    assert.match(created.triggers[0].secret, /^[0-9a-f]{64}$/);
    assert.notEqual(created.triggers[0].secret, secret);
    // Editing shows the stored time back in local time.
    await page.click('.task-card >> text=编辑');
    await page.waitForSelector('#task-once');
    assert.equal(await page.inputValue('#task-once'), '2031-03-04T05:06');
    assert.deepEqual(problems, []);
    await context.close();
  });

  test('the tasks route stores the editor\'s record with every trigger and schedule kind at its starting values', async (t) => {
    if (!browser) { t.skip('no browser'); return; }
    const app = { window: {}, crypto: webcrypto };
    vm.createContext(app);
    vm.runInContext(readFileSync(join(h.sourceRoot, 'ai-core', 'ai', 'web_console', 'page', 'assets', 'app.js'), 'utf8'), app);
    for (const [kind] of app.SCHEDULE_KINDS) {
      const form = Object.assign(app.taskFormDefaults(), { name: 'all-' + kind, prompt: 'p', notify: ['status_bar', 'email'], notify_target: 'ops@example.test' });
      form.schedule = app.scheduleOfKind(kind, form);
      for (const [trigger] of app.TRIGGER_KINDS) app.setTrigger(form, trigger, true);
      form.notify_policy.escalate_to = ['telegram'];
      form.budget_max_cost_usd = 1.25;
      const { task, error } = app.taskFromForm(form);
      assert.equal(error, undefined, kind);
      const reply = await (await fetch(serve.base + '/api/tasks', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ action: 'create', task }) })).json();
      assert.equal(reply.ok, true, `${kind}: ${JSON.stringify(reply)}`);
    }
    const stored = (await (await fetch(serve.base + '/api/tasks')).json()).tasks.filter((x) => x.name.startsWith('all-'));
    assert.equal(stored.length, 5);
    for (const task of stored) assert.deepEqual(task.triggers.map((x) => x.kind).sort(), [...app.TRIGGER_KINDS].map((k) => k[0]).sort());
  });

  test('the extensions screen lists the packs and workflows, keeps the trusted keys of the file and saves the plugin settings', async (t) => {
    if (!browser) { t.skip('no browser'); return; }
    const ai = join(dataDir, 'ai');
    mkdirSync(join(ai, 'mcp-packs'), { recursive: true });
    writeFileSync(join(ai, 'mcp-packs', 'tools.yaml'), 'servers:\n  - name: files\n    command: npx\n');
    mkdirSync(join(ai, 'workflows'), { recursive: true });
    writeFileSync(join(ai, 'workflows', 'nightly.yaml'), 'id: nightly\nnodes: []\n');
    const keysFile = join(ai, 'plugins', 'trusted_keys.json');
    const { context, page, problems } = await openScreens();
    await showScreen(page, 'extensions', '#ext-keys');
    await page.waitForFunction(() => document.getElementById('ext-keys').textContent.includes('文件中尚无公钥'));
    const cards = await page.evaluate(() => [...document.querySelectorAll('#main .card')].map((c) => c.textContent));
    assert.ok(cards.some((c) => c.includes('tools.yaml') && c.includes('files')), cards.join('\n'));
    assert.ok(cards.some((c) => c.startsWith('Workflows') && c.includes('nightly')), cards.join('\n'));

    // A key the validator refuses shows its text; a valid one is listed from the file, then removed.
    await page.fill('#ext-key', 'abc');
    await page.click('text=添加公钥');
    await page.waitForFunction(() => document.getElementById('ext-keys-status').textContent === 'hex: Odd number of digits');
    const key = 'ab'.repeat(32);
    await page.fill('#ext-key', ' ' + key + ' ');
    await page.click('text=添加公钥');
    await page.waitForFunction((k) => document.getElementById('ext-keys').textContent.includes(k), key);
    assert.equal(await page.textContent('#ext-keys-status'), '已添加');
    assert.deepEqual(JSON.parse(readFileSync(keysFile, 'utf8')), [key]);
    await page.click('#ext-keys >> text=移除');
    await page.waitForFunction(() => document.getElementById('ext-keys').textContent.includes('文件中尚无公钥'));
    assert.equal(await page.textContent('#ext-keys-status'), '已移除');
    assert.deepEqual(JSON.parse(readFileSync(keysFile, 'utf8')), []);

    // The settings are stored as sent; the screen drawn again shows them in force.
    await page.check('#ext-signed');
    await page.fill('#ext-market', 'http://127.0.0.1:1/index.json');
    await page.click('text=保存插件设置');
    await page.waitForFunction(() => document.getElementById('ext-settings-status').textContent === '已保存');
    assert.deepEqual(JSON.parse(readFileSync(join(ai, 'plugins', 'settings.json'), 'utf8')), { require_signed: true, market_url: 'http://127.0.0.1:1/index.json' });
    await showScreen(page, 'dashboard', '#main');
    await showScreen(page, 'extensions', '#ext-signed');
    await page.waitForFunction(() => document.getElementById('main').textContent.includes('生效：require_signed=true；market=http://127.0.0.1:1/index.json；信任钥='));
    assert.equal(await page.isChecked('#ext-signed'), true);
    await page.click('text=同步调度');
    await page.waitForFunction(() => document.getElementById('ext-workflow-status').textContent === '已同步 workflows → 定时任务');
    assert.deepEqual(problems, []);
    await context.close();
  });

  test('the logs screen filters by level and keyword in the browser', async (t) => {
    if (!browser) { t.skip('no browser'); return; }
    const { context, page, problems } = await openScreens();
    await showScreen(page, 'logs', '#logs-view');
    await page.waitForFunction(() => /^\d+ \/ \d+$/.test(document.getElementById('logs-count').textContent));
    await page.uncheck('[data-log-level="INFO"]');
    const [shown, total] = (await page.textContent('#logs-count')).split(' / ').map(Number);
    assert.ok(total > 0 && shown < total, `${shown} / ${total}`);
    await page.fill('#logs-keyword', 'no-such-text-anywhere');
    assert.equal(await page.textContent('#logs-view'), '暂无日志');
    assert.deepEqual(problems, []);
    await context.close();
  });
});
