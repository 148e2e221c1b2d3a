// The web console's string table as the browser gets it: the script run alone assigns
// window.ZA_STRINGS with exactly the two languages, each holding the same 359 keys in the same
// order with no empty text; a few rows are checked word for word, and every key the application
// looks up by a literal exists.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';
import vm from 'node:vm';

const assets = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'ai-core', 'ai', 'web_console', 'page', 'assets');
const window = {};
vm.runInNewContext(readFileSync(join(assets, 'strings.js'), 'utf8'), { window });
const table = window.ZA_STRINGS;

test('both languages hold the same 359 keys in the same order, none empty', () => {
  assert.deepEqual(Object.keys(table), ['zh-cn', 'en-us']);
  const zh = Object.keys(table['zh-cn']);
  const en = Object.keys(table['en-us']);
  assert.equal(zh.length, 359);
  assert.deepEqual(en, zh);
  for (const lang of ['zh-cn', 'en-us']) {
    for (const [key, text] of Object.entries(table[lang])) {
      assert.equal(typeof text, 'string', `${lang} ${key}`);
      assert.ok(text.trim().length > 0, `${lang} ${key} is empty`);
      assert.match(key, /^[a-z][a-z0-9_]*(\.[A-Za-z0-9_]+)+$/, key);
    }
  }
  const areas = new Map();
  for (const key of zh) areas.set(key.split('.')[0], (areas.get(key.split('.')[0]) || 0) + 1);
  assert.deepEqual(Object.fromEntries(areas), {
    app: 3, nav: 31, evolution: 28, logs: 18, health: 3, auth: 17, agent: 4, search: 11, toast: 5, common: 5,
    btn: 9, cfg: 6, dash: 54, chat: 25, model: 23, board: 14, tickets: 26, tasks: 6, agents: 3, page: 18,
    help: 45, theme: 5,
  });
});

test('the fixed rows read exactly, placeholders and emoji in both languages', () => {
  const rows = [
    ['app.title', 'Zelt Agent · 管理控制台', 'Zelt Agent · Admin Console'],
    ['nav.more', '更多功能', 'More features'],
    ['auth.login_desc', '使用管理员密码或 Admin Token 继续。', 'Continue with your admin password or Admin Token.'],
    ['toast.login_fail', '鉴权失败', 'Authentication failed'],
    ['chat.aborting', '⏹ 正在中断…', '⏹ Aborting…'],
    ['help.keys_body', '/ 搜索菜单 · ? 打开帮助 · Esc 关闭弹窗或抽屉', '/ search menu · ? open help · Esc close dialog or drawer'],
    ['help.reward_streak', '连续 {n} 天', '{n}-day streak'],
    ['model.points_per_1m', ' · {points} 点/1M', ' · {points} pts/1M'],
    ['search.DuckDuckGo', 'DuckDuckGo（免密钥）', 'DuckDuckGo (no key)'],
    ['theme.auto', '跟随系统', 'System'],
    ['evolution.status.candidate', '待确认', 'pending'],
    ['dash.cache_none', '端点未上报缓存', 'Endpoint reports no cache'],
  ];
  for (const [key, zh, en] of rows) {
    assert.equal(table['zh-cn'][key], zh, key);
    assert.equal(table['en-us'][key], en, key);
  }
  for (const key of ['tasks.desc']) {
    for (const word of ['{{date}}', '{{project_root}}', '{{last_result}}']) {
      assert.ok(table['zh-cn'][key].includes(word) && table['en-us'][key].includes(word), `${key} ${word}`);
    }
  }
});

test('every key the application names literally is in the table', () => {
  const app = readFileSync(join(assets, 'app.js'), 'utf8');
  const named = new Set([...app.matchAll(/\bt\('([A-Za-z0-9_.]+)'\)/g)].map((m) => m[1]));
  const missing = [...named].filter((key) => !(key in table['zh-cn']));
  assert.deepEqual(missing, []);
});
