// The console's rules that need no page, run by node on the application script itself: the task
// editor's conversion of its form into the stored task, the log level filter and the mask of a
// sensitive knowledge summary.
import assert from 'node:assert/strict';
import { webcrypto } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';
import vm from 'node:vm';

const assets = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'ai-core', 'ai', 'web_console', 'page', 'assets');
// The script without a page: it defines its functions and does not start itself.
const app = { window: {}, crypto: webcrypto };
vm.createContext(app);
vm.runInContext(readFileSync(join(assets, 'app.js'), 'utf8'), app);

// Values made in the script's own realm compared by their JSON, since their prototypes differ.
const same = (actual, expected, message) => assert.deepEqual(JSON.parse(JSON.stringify(actual)), expected, message);
const form = (change) => Object.assign(app.taskFormDefaults(), { name: 'nightly', prompt: 'check' }, change);

test('the form\'s defaults become the stored task\'s fields', () => {
  const { task, error } = app.taskFromForm(form({ workflow_id: '  ', notify: [], notify_target: ' ', interval_minutes: 0, max_retries: 0, timeout_secs: 0,
    budget_warn_percent: 0, resources: 'provider:primary, workspace:/p  gpu', tool_allowlist: 'read_file,  search_files', on_success: 'a b,c' }));
  assert.equal(error, undefined);
  assert.equal(task.workflow_id, null);
  same(task.notify, ['status_bar']);
  assert.equal(task.notify_target, null);
  assert.equal(task.interval_minutes, 60);
  same([task.max_retries, task.timeout_secs], [2, 300]);
  same(task.schedule, { kind: 'interval', minutes: 60 });
  same(task.budget, { max_cost_usd: null, max_tokens: null, warn_at_percent: 80, pause_on_exceed: true });
  same(task.notify_policy, { ack_required: false, escalate_after_secs: 0, escalate_to: [], max_attempts: 5 });
  same(task.resources, ['provider:primary', 'workspace:/p', 'gpu']);
  same(task.run_policy, { auto_approve: 'read_only', queue_high_risk: true, allow_all_tools: false, tool_allowlist: ['read_file', 'search_files'], tool_denylist: [] });
  same(task.on_success, ['a', 'b', 'c']);
  const spent = app.taskFromForm(form({ budget_max_cost_usd: 1.5, budget_max_tokens: 2000 })).task.budget;
  same([spent.max_cost_usd, spent.max_tokens], [1.5, 2000]);
});

test('the form is refused without a name, without prompt and workflow, and as "once" without a valid time', () => {
  const cases = [
    [{ name: ' ' }, '名称不能为空'],
    [{ prompt: '', workflow_id: '' }, '需要 Prompt 或 Workflow ID'],
    [{ schedule: { kind: 'once', at: 0 }, once_local: '' }, '一次性任务需要有效的执行时间'],
    [{ schedule: { kind: 'once', at: 0 }, once_local: 'not a time' }, '一次性任务需要有效的执行时间'],
  ];
  for (const [change, message] of cases) assert.equal(app.taskFromForm(form(change)).error, message, JSON.stringify(change));
  assert.equal(app.taskFromForm(form({ prompt: '', workflow_id: 'wf-1' })).task.workflow_id, 'wf-1');
});

test('a "once" time is the local time in Unix seconds, and shown back in local time', () => {
  const local = '2031-03-04T05:06';
  const { task } = app.taskFromForm(form({ schedule: { kind: 'once', at: 0 }, once_local: local }));
  same(task.schedule, { kind: 'once', at: new Date(2031, 2, 4, 5, 6).getTime() / 1000 });
  assert.equal(app.taskFormFromTask({ name: 'x', schedule: task.schedule }).once_local, local);
});

test('one trigger per kind; the webhook\'s id and secret are fresh random hex and regenerate together', () => {
  const f = form({});
  app.setTrigger(f, 'webhook', true);
  app.setTrigger(f, 'webhook', true);
  assert.equal(f.triggers.length, 1);
  const hook = { ...f.triggers[0] };
  assert.match(hook.id, /^hook-[0-9a-f]{16}$/);
  assert.match(hook.secret, /^[0-9a-f]{64}$/);
  app.regenerateWebhook(f);
  assert.notEqual(f.triggers[0].id, hook.id);
  assert.notEqual(f.triggers[0].secret, hook.secret);
  app.setTrigger(f, 'watch', true);
  const watch = f.triggers[1];
  assert.match(watch.id, /^watch-[0-9a-f]{16}$/);
  assert.equal(watch[app.WATCH_DEFINITION_KEY].probe.kind, 'http');
  same(watch[app.WATCH_DEFINITION_KEY].on_issue.notify, ['log']);
  app.setTrigger(f, 'webhook', false);
  same(f.triggers.map((x) => x.kind), ['watch']);
});

test('the log level filter: WARNING counts as WARN, TRACE as DEBUG, and a line without a level passes every filter', () => {
  const lines = ['[x] [ERROR] disk full', '[x] [WARNING] slow', '[x] [INFO ] started', '[x] TRACE step', 'plain line', 'INFORMATION is not a level word'];
  const only = (levels) => app.filterLogLines(lines, levels, '');
  same(only({ ERROR: true }), ['[x] [ERROR] disk full', 'plain line', 'INFORMATION is not a level word']);
  same(only({ WARN: true, DEBUG: true }), ['[x] [WARNING] slow', '[x] TRACE step', 'plain line', 'INFORMATION is not a level word']);
  same(only({}), ['plain line', 'INFORMATION is not a level word']);
  same(only(null), lines);
  same(app.filterLogLines(lines, null, 'DISK'), ['[x] [ERROR] disk full']);
});

test('a sensitive summary is masked by its length in characters', () => {
  const cases = [['', '••'], ['ab', '••'], ['abc', '••••••'], ['abcde', '••••••'], ['abcdefgh', '••••••'], ['abcdefghi', 'ab••••hi'], ['密码一二三四五六七', '密码••••六七']];
  for (const [text, masked] of cases) assert.equal(app.maskSensitive(text), masked, text);
});
