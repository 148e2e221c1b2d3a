// Test stand-ins for the console's browser tests, all on loopback: a scripted model that answers
// OpenAI-style streamed chat completions from a queue, a CDN stand-in that serves the pinned npm
// packages' files under the paths the page names (with the CORS header integrity checks need),
// a real `zelt-agent serve` in a temporary data directory, and Debian's chromium driven by the
// pinned playwright-core.
import { spawn, spawnSync } from 'node:child_process';
import { closeSync, existsSync, mkdirSync, mkdtempSync, openSync, readFileSync, rmSync, statSync, utimesSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join, normalize } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
export const sourceRoot = join(here, '..', '..');
const assets = join(sourceRoot, 'ai-core', 'ai', 'web_console', 'page', 'assets');

function listen(server) {
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server.address().port)));
}

function readBody(request) {
  return new Promise((resolve) => {
    const chunks = [];
    request.on('data', (c) => chunks.push(c));
    request.on('end', () => resolve(Buffer.concat(chunks).toString('utf8')));
  });
}

const sseLine = (value) => `data: ${JSON.stringify(value)}\n\n`;

// A streamed answer: reasoning (optional), then the text in a few pieces.
export function textReply(text, { reasoning = '', pieces = 1, delayMs = 0 } = {}) {
  const chunks = [];
  if (reasoning) chunks.push(sseLine({ choices: [{ index: 0, delta: { reasoning_content: reasoning } }] }));
  const size = Math.max(1, Math.ceil(text.length / pieces));
  for (let at = 0; at < text.length; at += size) {
    chunks.push(sseLine({ choices: [{ index: 0, delta: { content: text.slice(at, at + size) } }] }));
  }
  chunks.push(sseLine({ choices: [{ index: 0, delta: {}, finish_reason: 'stop' }] }));
  chunks.push(sseLine({ choices: [], usage: { prompt_tokens: 10, completion_tokens: 2, total_tokens: 12 } }));
  chunks.push('data: [DONE]\n\n');
  return { chunks, delayMs };
}

// A streamed answer that is one call of `tool`.
export function toolReply(id, tool, args) {
  return {
    chunks: [
      sseLine({ choices: [{ index: 0, delta: { tool_calls: [{ index: 0, id, type: 'function', function: { name: tool, arguments: JSON.stringify(args) } }] } }] }),
      sseLine({ choices: [{ index: 0, delta: {}, finish_reason: 'tool_calls' }] }),
      sseLine({ choices: [], usage: { prompt_tokens: 20, completion_tokens: 5, total_tokens: 25 } }),
      'data: [DONE]\n\n',
    ],
    delayMs: 0,
  };
}

// The scripted model: each chat turn's request (it offers the tools) takes the next queued reply,
// streamed or, when the request does not ask for a stream, as one JSON answer; with none queued it
// answers "(no scripted reply)". Requests are kept for the tests to read. A request without tools
// is the agent's background work (work log, summaries), sent at moments of its own: it gets a
// fixed answer and leaves the queue alone, so it never takes the reply scripted for the next turn.
// `taken(reply)` resolves once a request has taken `reply`: a test that stops a turn waits for it,
// or a turn stopped before it asked would leave its reply to the next test's turn.
export async function startModel() {
  const queue = [];
  const requests = [];
  const takenReplies = new WeakSet();
  const takers = [];
  const taken = (reply, timeoutMs = 30000) => new Promise((resolve, reject) => {
    if (takenReplies.has(reply)) { resolve(); return; }
    const timer = setTimeout(() => reject(new Error(`no model request took the scripted reply within ${timeoutMs} ms (${queue.length} queued)`)), timeoutMs);
    takers.push({ reply, done: () => { clearTimeout(timer); resolve(); } });
  });
  const server = createServer(async (request, response) => {
    const body = await readBody(request);
    if (!request.url.includes('/chat/completions')) {
      response.writeHead(200, { 'Content-Type': 'application/json' });
      response.end(JSON.stringify({ data: [{ id: 'gpt-4o-mini', object: 'model' }] }));
      return;
    }
    let parsed = {};
    try { parsed = JSON.parse(body); } catch (e) { /* kept as text */ }
    requests.push(parsed);
    const answer = (text) => {
      response.writeHead(200, { 'Content-Type': 'application/json' });
      response.end(JSON.stringify({ choices: [{ index: 0, message: { role: 'assistant', content: text }, finish_reason: 'stop' }], usage: { prompt_tokens: 1, completion_tokens: 1, total_tokens: 2 } }));
    };
    if (!Array.isArray(parsed.tools) || parsed.tools.length === 0) { answer('(background answer)'); return; }
    const reply = queue.shift() || textReply('(no scripted reply)');
    takenReplies.add(reply);
    for (let i = takers.length - 1; i >= 0; i--) if (takers[i].reply === reply) takers.splice(i, 1)[0].done();
    if (parsed.stream !== true) {
      answer(reply.chunks.map((c) => { try { return JSON.parse(c.slice(6)).choices[0].delta.content || ''; } catch (e) { return ''; } }).join(''));
      return;
    }
    response.writeHead(200, { 'Content-Type': 'text/event-stream', 'Cache-Control': 'no-cache' });
    for (const chunk of reply.chunks) {
      response.write(chunk);
      if (reply.delayMs) await new Promise((r) => setTimeout(r, reply.delayMs));
    }
    response.end();
  });
  const port = await listen(server);
  return { url: `http://127.0.0.1:${port}/v1`, queue, requests, taken, close: () => server.close() };
}

// The CDN files' list, as the page's build reads it.
export function cdnFiles() {
  return readFileSync(join(assets, 'cdn_files.txt'), 'utf8').split('\n')
    .filter((line) => line && !line.startsWith('#'))
    .map((line) => { const [name, pkg, sha256, member, path, digest] = line.split(/\s+/); return { name, pkg, sha256, member, path, digest }; });
}

function packageFolder(root, pkg) { return join(root, pkg.replace(/[@/]/g, '-').replace(/^-/, '')); }

// Fetches the pinned packages (through the digest check) into `root` and serves them: /npm/NAME@V/…
// from the package NAME@V, /gh/highlightjs/cdn-release@V/build/… from the highlight package, and
// /css2 (the font stylesheet) as an empty stylesheet. Every request is logged for the tests.
export async function startCdn(root) {
  const check = spawnSync('bash', [join(sourceRoot, 'scripts', 'console-cdn-files'), join(assets, 'cdn_files.txt'), root], { encoding: 'utf8' });
  if (check.status !== 0) throw new Error('the CDN files could not be fetched or differ:\n' + check.stdout + check.stderr);
  const packages = new Map();
  for (const f of cdnFiles()) packages.set(f.pkg, packageFolder(root, f.pkg));
  const served = [];
  const types = { '.js': 'text/javascript', '.css': 'text/css', '.woff2': 'font/woff2', '.woff': 'font/woff', '.ttf': 'font/ttf' };
  const server = createServer((request, response) => {
    const path = decodeURIComponent(request.url.split('?')[0]);
    served.push(request.url);
    const headers = { 'Access-Control-Allow-Origin': '*' };
    if (path === '/css2') {
      response.writeHead(200, { ...headers, 'Content-Type': 'text/css' });
      response.end('/* fonts stand-in */\n');
      return;
    }
    let file = null;
    const gh = path.match(/^\/gh\/highlightjs\/cdn-release@([^/]+)\/build\/(.+)$/);
    const npm = path.match(/^\/npm\/((?:@[^/]+\/)?[^/@]+@[^/]+)\/(.+)$/);
    if (gh) {
      const folder = packages.get(`@highlightjs/cdn-assets@${gh[1]}`);
      if (folder) file = join(folder, normalize(gh[2]));
    } else if (npm) {
      const folder = packages.get(npm[1]);
      if (folder) file = join(folder, normalize(npm[2]));
    }
    if (!file || file.includes('..') || !existsSync(file)) {
      response.writeHead(404, headers);
      response.end();
      return;
    }
    const type = Object.entries(types).find(([ext]) => file.endsWith(ext));
    response.writeHead(200, { ...headers, 'Content-Type': type ? type[1] : 'application/octet-stream' });
    response.end(readFileSync(file));
  });
  const port = await listen(server);
  return { origin: `http://127.0.0.1:${port}`, served, close: () => server.close() };
}

function kernelChoicePort() {
  return new Promise((resolve) => {
    const server = createServer();
    server.listen(0, '127.0.0.1', () => { const { port } = server.address(); server.close(() => resolve(port)); });
  });
}

function canListen(port) {
  return new Promise((resolve) => {
    const server = createServer();
    server.once('error', () => resolve(false));
    server.listen(port, '127.0.0.1', () => server.close(() => resolve(true)));
  });
}

// A loopback port for a server the test starts, taken as the C++ tests take theirs
// (base/http/testing/closed_port.hpp): from below the range the kernel picks ports from by itself,
// so that no other test's socket is given it before the server binds it, and claimed by a file in
// the folder that all test processes share.
export async function freePort() {
  let low = 32768;
  try { low = Number(readFileSync('/proc/sys/net/ipv4/ip_local_port_range', 'utf8').trim().split(/\s+/)[0]) || low; } catch (e) { /* Debian's default */ }
  const lowest = 10000;
  const span = low - lowest;
  if (span < 1000) return kernelChoicePort();
  const claims = join(tmpdir(), 'zelt-test-ports');
  mkdirSync(claims, { recursive: true });
  const seed = process.pid * 7919 + Date.now();
  for (let attempt = 0; attempt < span; attempt++) {
    const port = lowest + ((seed + attempt) % span);
    if (!(await canListen(port))) continue;
    const claim = join(claims, String(port));
    try { closeSync(openSync(claim, 'wx')); return port; } catch (e) { /* claimed: taken over below when stale */ }
    try {
      if (Date.now() - statSync(claim).mtimeMs > 10 * 60 * 1000) { utimesSync(claim, new Date(), new Date()); return port; }
    } catch (e) { /* removed meanwhile */ }
  }
  return kernelChoicePort();
}

export function agentBinary() {
  const binary = process.env.ZELT_AGENT_BINARY || join(sourceRoot, 'build', 'bin', 'zelt-agent');
  if (!existsSync(binary)) throw new Error(`zelt-agent is missing at ${binary}`);
  return binary;
}

// A data directory with the scripted model as the only API profile; `change` edits the
// configuration before it is written.
export function makeDataDir(modelUrl, env, change) {
  const dir = mkdtempSync(join(tmpdir(), 'zelt-console-'));
  const runEnv = { ...process.env, ...env, ZELT_DATA_DIR: dir };
  const init = spawnSync(agentBinary(), ['config', 'init'], { env: runEnv, encoding: 'utf8' });
  if (init.status !== 0) throw new Error('config init failed: ' + init.stderr);
  const path = join(dir, 'ai', 'config.json');
  const config = JSON.parse(readFileSync(path, 'utf8'));
  config.prompt_language = 'zh';
  config.enabled = true;
  config.response_cache_enabled = false;
  config.task = config.task || {};
  config.task.intent_classifier = { ...(config.task.intent_classifier || {}), mode: 'off' };
  const profile = config.api_profiles[0];
  profile.base_url = modelUrl;
  profile.api_key = 'sk-test';
  profile.model = 'gpt-4o-mini';
  // The scripted model stands for a hosted one: a loopback profile without a window of its own
  // counts as a small local server, whose window the full tool list alone would overflow.
  profile.context_window_tokens = 131072;
  config.active_api_id = profile.id;
  if (change) change(config);
  writeFileSync(path, JSON.stringify(config, null, 2));
  return dir;
}

// The environment of every agent process: no proxies, no keyring, tokens unset, the console's
// origins at the CDN stand-in.
export function agentEnv(dataDir, cdnOrigin) {
  const env = { ...process.env };
  for (const name of ['http_proxy', 'https_proxy', 'all_proxy', 'HTTP_PROXY', 'HTTPS_PROXY', 'ALL_PROXY', 'ZELT_AGENT_TOKEN', 'ZELT_AGENT_ADMIN_TOKEN']) delete env[name];
  return {
    ...env, NO_COLOR: '1', ZELT_DISABLE_OS_KEYRING: '1', ZELT_DATA_DIR: dataDir, ZELT_AGENT_NO_REEXEC: '1', no_proxy: '127.0.0.1',
    ZELT_TELEGRAM_API_BASE: 'http://127.0.0.1:1', XDG_CONFIG_HOME: join(dataDir, 'config-home'),
    ZELT_AGENT_CONSOLE_CDN_ORIGIN: cdnOrigin, ZELT_AGENT_CONSOLE_FONT_CSS_ORIGIN: cdnOrigin, ZELT_AGENT_CONSOLE_FONT_FILE_ORIGIN: cdnOrigin,
  };
}

// Starts `zelt-agent serve --bind 127.0.0.1:PORT` and waits for /health.
export async function startServe(env, port) {
  const child = spawn(agentBinary(), ['serve', '--bind', `127.0.0.1:${port}`], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  child.stdout.on('data', (d) => { output += d; });
  child.stderr.on('data', (d) => { output += d; });
  const base = `http://127.0.0.1:${port}`;
  for (let i = 0; i < 400; i++) {
    if (child.exitCode !== null) break;
    try { const r = await fetch(base + '/health'); if (r.ok) return { base, child, output: () => output, stop: () => stopChild(child) }; } catch (e) { /* not yet */ }
    await new Promise((r) => setTimeout(r, 25));
  }
  child.kill('SIGKILL');
  throw new Error('serve did not answer:\n' + output);
}

function stopChild(child) {
  return new Promise((resolve) => {
    if (child.exitCode !== null) { resolve(); return; }
    const timer = setTimeout(() => child.kill('SIGKILL'), 15000);
    child.once('exit', () => { clearTimeout(timer); resolve(); });
    child.kill('SIGINT');
  });
}

// Debian's chromium through the pinned playwright-core, or null when either is missing.
export async function launchBrowser() {
  const modules = process.env.ZELT_PLAYWRIGHT_MODULES || join(sourceRoot, 'scripts', 'node_modules');
  const chromiumPath = process.env.ZELT_CHROMIUM || '/usr/bin/chromium';
  if (!existsSync(join(modules, 'playwright-core')) || !existsSync(chromiumPath)) return null;
  const require = createRequire(join(modules, 'noop.js'));
  const { chromium } = require('playwright-core');
  return chromium.launch({ executablePath: chromiumPath, headless: true, args: ['--no-sandbox', '--disable-gpu'] });
}

export function removeDir(dir) { try { rmSync(dir, { recursive: true, force: true }); } catch (e) { /* left behind */ } }
