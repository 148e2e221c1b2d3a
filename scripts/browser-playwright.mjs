// The agent's browser helper. It starts Debian's chromium headless with a DevTools port, attaches
// to it over the DevTools protocol, and answers each JSON request line on standard input with one
// JSON reply line on standard output (the agent's side reads nothing else from this stream):
//
//   navigate {url, timeout_ms}   -> {ok, url, title}
//   text                         -> {ok, url, title, text, elements}
//   search {query}               -> as text, for the search results page
//   snapshot                     -> {ok, url, title, elements}
//   act {action, selector|ref|text|key|x|y|delta_y|clear, timeout_ms}
//                                -> {ok, url}
//   back                         -> {ok}
//   screenshot {full_page}       -> {ok, path, width, height, url, title} (a PNG under TMPDIR)
//   headed                       -> {ok, note}
//   close                        -> no reply; the browser is closed and the helper ends
//
// A failure is {ok: false, error}. Elements are numbered e0, e1, … afresh for every page view;
// a ref names the element of the last view that listed it.
//
// Every request of the browser (pages, redirects, a page's resources, its WebSockets) waits for
// the agent's verdict: the helper writes {check: url, id} on standard output, and the agent
// answers {check_id, allow, error} on standard input, between or within exchanges. A refused
// request fails as blocked; a refused page load fails its command with the agent's text.
//
// Environment: HEADLESS ("0" for a visible window), CHROMIUM_PATH (the browser program; else
// chromium on the usual paths), ZELT_BROWSER_HOST_RULES (a host-resolver rule handed to the
// browser, e.g. to keep tests on this machine). A PLAYWRIGHT_CHANNEL naming a browser that is not
// installed is ignored: this helper always drives the chromium it finds.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';

const library = await import('playwright').catch(() => import('playwright-core'));
const { chromium } = library;

let headless = process.env.HEADLESS !== '0';
let child = null;
let browser = null;
let page = null;
let profile = null;
let mainFrameId = null;
// The agent's text for the main frame's page load refused during the current command.
let refusedNavigation = null;

let lastCheckId = 0;
const pendingChecks = new Map();

// Asks the agent whether the browser may send a request to `url`; resolves with its verdict.
function askAgent(url) {
  const id = ++lastCheckId;
  return new Promise((resolve) => {
    pendingChecks.set(id, resolve);
    process.stdout.write(JSON.stringify({ check: url, id }) + '\n');
  });
}

// Puts every request of every target of the browser, redirects included, and every WebSocket of
// the context to the agent before it is sent.
async function guardRequests(context) {
  const session = await browser.newBrowserCDPSession();
  session.on('Fetch.requestPaused', async (event) => {
    const verdict = await askAgent(event.request.url);
    try {
      if (verdict.allow) {
        await session.send('Fetch.continueRequest', { requestId: event.requestId });
        return;
      }
      if (event.resourceType === 'Document' && event.frameId === mainFrameId) refusedNavigation = verdict.error;
      await session.send('Fetch.failRequest', { requestId: event.requestId, errorReason: 'BlockedByClient' });
    } catch {
      // The request is gone already (its page was closed or navigated away).
    }
  });
  await session.send('Fetch.enable', { patterns: [{ urlPattern: '*', requestStage: 'Request' }] });
  await context.routeWebSocket(() => true, async (ws) => {
    const verdict = await askAgent(ws.url());
    if (verdict.allow) ws.connectToServer();
    else ws.close({ code: 1008, reason: 'blocked' });
  });
}

function chromiumProgram() {
  const candidates = [process.env.CHROMIUM_PATH, '/usr/bin/chromium', '/usr/bin/chromium-browser'];
  for (const candidate of candidates) {
    if (candidate && fs.existsSync(candidate)) return candidate;
  }
  throw new Error('未找到 chromium（请安装 Debian 的 chromium 或设置 CHROMIUM_PATH）');
}

// Starts chromium and gives the DevTools WebSocket address it prints.
function startChromium() {
  profile = fs.mkdtempSync(path.join(os.tmpdir(), 'zelt-browser-profile-'));
  const args = [
    '--remote-debugging-port=0',
    `--user-data-dir=${profile}`,
    '--no-first-run',
    '--no-default-browser-check',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
    '--disable-default-apps',
    '--disable-dev-shm-usage',
    '--window-size=1280,800',
  ];
  if (headless) args.push('--headless=new');
  if (typeof process.getuid === 'function' && process.getuid() === 0) args.push('--no-sandbox');
  if (process.env.ZELT_BROWSER_HOST_RULES) args.push(`--host-resolver-rules=${process.env.ZELT_BROWSER_HOST_RULES}`);
  args.push('about:blank');
  child = spawn(chromiumProgram(), args, { stdio: ['ignore', 'ignore', 'pipe'] });
  return new Promise((resolve, reject) => {
    let seen = '';
    const timer = setTimeout(() => reject(new Error('chromium 未在 30 秒内就绪')), 30000);
    child.stderr.on('data', (chunk) => {
      seen += chunk.toString();
      const match = seen.match(/DevTools listening on (ws:\/\/\S+)/);
      if (match) {
        clearTimeout(timer);
        resolve(match[1]);
      }
      if (seen.length > 65536) seen = seen.slice(-4096);
    });
    child.on('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`chromium 退出（${code}）`));
    });
  });
}

async function currentPage() {
  if (page && !page.isClosed()) return page;
  let fresh = false;
  if (!browser) {
    const endpoint = await startChromium();
    browser = await chromium.connectOverCDP(endpoint);
    fresh = true;
  }
  const context = browser.contexts()[0] ?? (await browser.newContext());
  if (fresh) await guardRequests(context);
  page = context.pages()[0] ?? (await context.newPage());
  // The main frame of a page target carries the target's id.
  const pageSession = await context.newCDPSession(page);
  mainFrameId = (await pageSession.send('Target.getTargetInfo')).targetInfo.targetId;
  await pageSession.detach().catch(() => {});
  await page.setViewportSize({ width: 1280, height: 800 });
  return page;
}

async function closeBrowser() {
  try {
    if (browser) await browser.close();
  } catch {}
  if (child) child.kill('SIGKILL');
  if (profile) fs.rmSync(profile, { recursive: true, force: true });
  browser = null;
  child = null;
  page = null;
  profile = null;
  mainFrameId = null;
}

// Numbers the visible interactive elements of the page afresh and lists them.
async function listElements(p) {
  return p.evaluate(() => {
    const nodes = document.querySelectorAll(
      'a[href], button, input, textarea, select, [role="button"], [role="link"], [onclick], [contenteditable="true"]');
    const out = [];
    for (const old of document.querySelectorAll('[data-zelt-ref]')) old.removeAttribute('data-zelt-ref');
    for (const node of nodes) {
      const box = node.getBoundingClientRect();
      const style = getComputedStyle(node);
      if (box.width === 0 && box.height === 0) continue;
      if (style.visibility === 'hidden' || style.display === 'none') continue;
      if (node.type === 'hidden') continue;
      const ref = `e${out.length}`;
      node.setAttribute('data-zelt-ref', ref);
      const tag = node.tagName.toLowerCase();
      const label = (node.getAttribute('aria-label') || node.innerText || node.value ||
        node.getAttribute('placeholder') || node.getAttribute('title') || '').trim().replace(/\s+/g, ' ');
      let selector = `[data-zelt-ref="${ref}"]`;
      if (node.id) selector = `#${CSS.escape(node.id)}`;
      else if (node.getAttribute('name')) selector = `${tag}[name="${node.getAttribute('name')}"]`;
      out.push({ ref, tag, text: label.slice(0, 120), type: node.getAttribute('type') || '', selector });
      if (out.length >= 300) break;
    }
    return out;
  });
}

async function pageView(p, withText) {
  const view = { ok: true, url: p.url(), title: await p.title(), elements: await listElements(p) };
  if (withText) view.text = await p.evaluate(() => (document.body ? document.body.innerText : ''));
  return view;
}

function target(p, req) {
  if (typeof req.selector === 'string') return p.locator(req.selector).first();
  if (typeof req.ref === 'string') return p.locator(`[data-zelt-ref="${req.ref}"]`).first();
  return null;
}

// Width and height from a PNG's header.
function pngSize(buffer) {
  return { width: buffer.readUInt32BE(16), height: buffer.readUInt32BE(20) };
}

async function settle(p) {
  await p.waitForLoadState('domcontentloaded', { timeout: 5000 }).catch(() => {});
}

// Runs one command; a page load the agent refused meanwhile fails it with the agent's text.
async function handle(req) {
  refusedNavigation = null;
  let reply;
  try {
    reply = await run(req);
  } catch (e) {
    if (refusedNavigation) throw new Error(refusedNavigation);
    throw e;
  }
  if (refusedNavigation && ['navigate', 'act', 'back', 'search'].includes(req.cmd)) throw new Error(refusedNavigation);
  return reply;
}

async function run(req) {
  switch (req.cmd) {
    case 'navigate': {
      const p = await currentPage();
      await p.goto(req.url, { timeout: req.timeout_ms ?? 30000, waitUntil: 'domcontentloaded' });
      return { ok: true, url: p.url(), title: await p.title() };
    }
    case 'text':
      return pageView(await currentPage(), true);
    case 'snapshot':
      return pageView(await currentPage(), false);
    case 'search': {
      const p = await currentPage();
      await p.goto(`https://duckduckgo.com/html/?q=${encodeURIComponent(req.query ?? '')}`,
        { timeout: 30000, waitUntil: 'domcontentloaded' });
      return pageView(p, true);
    }
    case 'act': {
      const p = await currentPage();
      const timeout = req.timeout_ms ?? 30000;
      const element = target(p, req);
      switch (req.action) {
        case 'click':
          if (!element) throw new Error('click 需要 selector 或 ref');
          await element.click({ timeout });
          break;
        case 'click_xy':
          await p.mouse.click(Number(req.x ?? 0), Number(req.y ?? 0));
          break;
        case 'type':
          if (!element) throw new Error('type 需要 selector 或 ref');
          if (req.clear !== false) await element.fill('', { timeout });
          await element.pressSequentially(req.text ?? '', { timeout });
          break;
        case 'press':
          if (element) await element.press(req.key ?? 'Enter', { timeout });
          else await p.keyboard.press(req.key ?? 'Enter');
          break;
        case 'scroll':
          await p.mouse.wheel(0, Number(req.delta_y ?? 800));
          break;
        default:
          throw new Error(`未知 action ${req.action}（支持 click/type/press/scroll/click_xy）`);
      }
      await settle(p);
      return { ok: true, url: p.url() };
    }
    case 'back': {
      const p = await currentPage();
      // A page restored from the back-forward cache fires no load events: wait for the commit.
      await p.goBack({ waitUntil: 'commit' });
      await settle(p);
      return { ok: true };
    }
    case 'screenshot': {
      const p = await currentPage();
      const file = path.join(os.tmpdir(), `zelt-browser-${Date.now()}-${process.pid}.png`);
      const buffer = await p.screenshot({ path: file, fullPage: req.full_page === true });
      return { ok: true, path: file, ...pngSize(buffer), url: p.url(), title: await p.title() };
    }
    case 'headed': {
      if (!headless) return { ok: true, note: '可见窗口已打开' };
      const url = page && !page.isClosed() ? page.url() : 'about:blank';
      await closeBrowser();
      headless = false;
      const p = await currentPage();
      if (url !== 'about:blank') await p.goto(url, { waitUntil: 'domcontentloaded' });
      return { ok: true, note: `已打开可见浏览器窗口：${url}` };
    }
    default:
      throw new Error(`未知 cmd ${req.cmd}`);
  }
}

const lines = readline.createInterface({ input: process.stdin });
let queue = Promise.resolve();
lines.on('line', (line) => {
  let req;
  try {
    req = JSON.parse(line);
  } catch (e) {
    queue = queue.then(() => {
      process.stdout.write(JSON.stringify({ ok: false, error: `请求不是 JSON: ${e.message}` }) + '\n');
    });
    return;
  }
  // The agent's verdicts come while a command runs: they never wait in the queue.
  if (req && typeof req === 'object' && 'check_id' in req) {
    const resolve = pendingChecks.get(req.check_id);
    pendingChecks.delete(req.check_id);
    if (resolve) resolve({ allow: req.allow === true, error: typeof req.error === 'string' ? req.error : '已阻止' });
    return;
  }
  queue = queue.then(async () => {
    if (req.cmd === 'close') {
      await closeBrowser();
      process.exit(0);
    }
    let reply;
    try {
      reply = await handle(req);
    } catch (e) {
      reply = { ok: false, error: String(e && e.message ? e.message : e) };
    }
    process.stdout.write(JSON.stringify(reply) + '\n');
  });
});
lines.on('close', () => {
  queue.then(closeBrowser).then(() => process.exit(0));
});
