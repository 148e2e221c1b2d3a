// The web console's application: plain functions and page-wide state, started by the last line.
// It talks only to the server that served the page, with the web session token in X-Auth. Every
// text from a reply or a model is escaped (esc) or goes through the sanitiser (renderMarkdown)
// before it reaches markup.
'use strict';

// ---- page-wide state -------------------------------------------------------------------------

function storageGet(store, key) { try { return window[store].getItem(key); } catch (e) { return null; } }
function storageSet(store, key, value) { try { window[store].setItem(key, value); } catch (e) { /* ignored */ } }
function storageRemove(store, key) { try { window[store].removeItem(key); } catch (e) { /* ignored */ } }
function lsGet(key) { return storageGet('localStorage', key); }
function lsSet(key, value) { storageSet('localStorage', key, value); }
function ssGet(key) { return storageGet('sessionStorage', key); }
function ssSet(key, value) { storageSet('sessionStorage', key, value); }
function ssRemove(key) { storageRemove('sessionStorage', key); }

var LOCALE = 'zh-cn';
var TOKEN = ssGet('za_admin_token') || '';
var CURRENT_TAB = 'dashboard';
var MORE_OPEN = lsGet('za-nav-more') === '1';
var THEME_MODE = lsGet('za-theme') || 'auto';
var LOGIN_MODE = 'password';
var CFG = null;
var ADMIN_SCHEMA = null;
var HEALTH_TIMER = null;
var BUILTIN_AGENTS = [];
var SEARCH_PROVIDERS = [];

// ---- text, escaping, notices -------------------------------------------------------------------

function t(key) {
  var table = (window.ZA_STRINGS && (window.ZA_STRINGS[LOCALE] || window.ZA_STRINGS['zh-cn'])) || {};
  var text = table[key];
  return text ? text : key;
}
// The text of `key` when the table has one, else null (for keys built from a reply's value).
function tMaybe(key) {
  var table = (window.ZA_STRINGS && (window.ZA_STRINGS[LOCALE] || window.ZA_STRINGS['zh-cn'])) || {};
  return table[key] ? table[key] : null;
}

// Escapes text for markup: element content and attributes of either quote.
function esc(value) {
  return String(value === undefined || value === null ? '' : value)
    .replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;').replace(/'/g, '&#39;');
}
// A value for a handler inside a single-quoted attribute: its JSON, escaped.
function jattr(value) { return esc(JSON.stringify(value === undefined ? null : value)); }

function $(id) { return document.getElementById(id); }

function toast(message, ok) {
  var root = $('toast-root');
  if (!root) return;
  var el = document.createElement('div');
  el.className = 'toast ' + (ok === false ? 'err' : 'ok');
  el.textContent = String(message === undefined || message === null ? '' : message);
  root.appendChild(el);
  setTimeout(function () { el.remove(); }, 3200);
}

var FLASH_TIMER = null;
function flash(message) {
  var el = $('za-flash');
  if (!el) {
    el = document.createElement('div');
    el.id = 'za-flash';
    el.className = 'flash';
    document.body.appendChild(el);
  }
  el.textContent = String(message);
  el.style.opacity = '1';
  clearTimeout(FLASH_TIMER);
  FLASH_TIMER = setTimeout(function () { el.style.opacity = '0'; }, 1600);
}

function statusBox(message, ok) {
  return '<div class="status ' + (ok ? 'ok' : 'err') + '">' + esc(message) + '</div>';
}

function copyText(text) {
  var fallback = function () { window.prompt('复制失败，请手动复制：', text); };
  try {
    if (!navigator.clipboard || !navigator.clipboard.writeText) { fallback(); return; }
    navigator.clipboard.writeText(text).then(function () { flash('已复制到剪贴板'); }, fallback);
  } catch (e) { fallback(); }
}

// Unix seconds as local month-day hours:minutes; "—" for a missing or invalid stamp.
function fmtTime(seconds) {
  var n = Number(seconds);
  if (seconds === null || seconds === undefined || seconds === '' || !isFinite(n) || n <= 0) return '—';
  var d = new Date(n * 1000);
  if (isNaN(d.getTime())) return '—';
  var two = function (v) { return (v < 10 ? '0' : '') + v; };
  return (d.getMonth() + 1) + '-' + d.getDate() + ' ' + two(d.getHours()) + ':' + two(d.getMinutes());
}

// ---- requests ----------------------------------------------------------------------------------

// The one way the screens call the server: JSON both ways, the session token in X-Auth. A non-2xx
// reply fails with its error; a 401 to a request while a token is held (and not the login
// itself) drops the token once and opens the login dialog. A 403 never does.
async function api(method, body, path) {
  var headers = { 'Content-Type': 'application/json' };
  if (TOKEN) headers['X-Auth'] = TOKEN;
  var init = { method: method || 'GET', headers: headers, credentials: 'same-origin' };
  if (body !== undefined && body !== null) init.body = JSON.stringify(body);
  var response = await fetch(path, init);
  var text = await response.text();
  var failed = response.status < 200 || response.status > 299;
  // A failed reply without a JSON body (a route this build does not have) fails with its status.
  var data = null;
  try { data = JSON.parse(text); } catch (e) { if (!failed) throw e; }
  if (failed) {
    if (response.status === 401 && TOKEN && path !== '/api/auth') dropSession();
    var message = (data && (data.error || data.message)) || ('HTTP ' + response.status);
    throw new Error(message);
  }
  return data;
}

function dropSession() {
  TOKEN = '';
  ssRemove('za_admin_token');
  renderAuthPill();
  showLogin();
}

// The plain requests: no token, outside api().
async function plainGet(path) {
  var response = await fetch(path, { credentials: 'same-origin' });
  if (!response.ok) throw new Error('HTTP ' + response.status);
  return JSON.parse(await response.text());
}
async function plainPost(path, body) {
  var response = await fetch(path, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body), credentials: 'same-origin' });
  if (!response.ok) throw new Error('HTTP ' + response.status);
  return JSON.parse(await response.text());
}

// ---- icons -------------------------------------------------------------------------------------

var ICONS = {
  dashboard: '<rect x="3" y="3" width="7" height="9" rx="1.5"/><rect x="14" y="3" width="7" height="5" rx="1.5"/><rect x="14" y="12" width="7" height="9" rx="1.5"/><rect x="3" y="16" width="7" height="5" rx="1.5"/>',
  chat: '<path d="M21 12a8 8 0 0 1-11.6 7.1L4 20l1-4.6A8 8 0 1 1 21 12z"/>',
  board: '<rect x="3" y="4" width="18" height="16" rx="2"/><path d="M9 4v16M15 4v16"/>',
  tickets: '<path d="M4 7a2 2 0 0 1 2-2h12a2 2 0 0 1 2 2v2a2 2 0 0 0 0 4v2a2 2 0 0 1-2 2H6a2 2 0 0 1-2-2v-2a2 2 0 0 0 0-4z"/><path d="M10 5v14"/>',
  tasks: '<circle cx="12" cy="12" r="9"/><path d="M12 7v5l3 2"/>',
  extensions: '<path d="M10 3h4v3a2 2 0 1 0 4 0V3h3v7h-3a2 2 0 1 0 0 4h3v7h-7v-3a2 2 0 1 0-4 0v3H3v-7h3a2 2 0 1 0 0-4H3V3z"/>',
  model: '<rect x="6" y="6" width="12" height="12" rx="2"/><path d="M9 2v4M15 2v4M9 18v4M15 18v4M2 9h4M2 15h4M18 9h4M18 15h4"/>',
  agents: '<circle cx="12" cy="8" r="4"/><path d="M4 21a8 8 0 0 1 16 0"/>',
  perm: '<path d="M12 3l8 3v6c0 5-3.5 8-8 9-4.5-1-8-4-8-9V6z"/><path d="M9 12l2 2 4-4"/>',
  tools: '<path d="M14.7 6.3a4 4 0 0 0-5.4 5.4L3 18l3 3 6.3-6.3a4 4 0 0 0 5.4-5.4l-2.5 2.5-2.4-.6-.6-2.4z"/>',
  skills: '<path d="M12 2l2.9 6.3L22 9l-5 4.8L18.2 21 12 17.6 5.8 21 7 13.8 2 9l7.1-.7z"/>',
  search: '<circle cx="11" cy="11" r="7"/><path d="M21 21l-4.3-4.3"/>',
  evolution: '<path d="M4 20c4 0 4-16 8-16s4 16 8 16"/><path d="M4 12h16"/>',
  memory: '<path d="M9 3a3 3 0 0 0-3 3 3 3 0 0 0-2 5 3 3 0 0 0 2 5 3 3 0 0 0 3 3h1V3z"/><path d="M15 3a3 3 0 0 1 3 3 3 3 0 0 1 2 5 3 3 0 0 1-2 5 3 3 0 0 1-3 3h-1V3z"/>',
  knowledge: '<path d="M4 5a2 2 0 0 1 2-2h13v16H6a2 2 0 0 0-2 2z"/><path d="M4 21a2 2 0 0 1 2-2h13v2H6"/>',
  files: '<path d="M3 6a2 2 0 0 1 2-2h5l2 2h7a2 2 0 0 1 2 2v10a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z"/>',
  project: '<path d="M8 7l-5 5 5 5M16 7l5 5-5 5M13 4l-2 16"/>',
  channels: '<path d="M5 12a7 7 0 0 1 14 0M8 12a4 4 0 0 1 8 0"/><circle cx="12" cy="12" r="1.5"/><path d="M12 14v7"/>',
  email: '<rect x="3" y="5" width="18" height="14" rx="2"/><path d="M3 7l9 6 9-6"/>',
  network: '<circle cx="12" cy="12" r="9"/><path d="M3 12h18M12 3a14 14 0 0 1 0 18M12 3a14 14 0 0 0 0 18"/>',
  logs: '<path d="M6 3h9l4 4v14H6z"/><path d="M9 12h7M9 16h7M9 8h3"/>',
  keys: '<circle cx="8" cy="15" r="4"/><path d="M11 12l9-9M17 6l3 3M15 8l2 2"/>',
  vault: '<rect x="3" y="4" width="18" height="16" rx="2"/><circle cx="12" cy="12" r="3.5"/><path d="M12 8.5V7M12 17v-1.5M15.5 12H17M7 12h1.5"/>',
  check: '<path d="M5 12l5 5 9-10"/>',
  arrow: '<path d="M5 12h14M13 6l6 6-6 6"/>',
  lock: '<rect x="5" y="11" width="14" height="10" rx="2"/><path d="M8 11V8a4 4 0 0 1 8 0v3"/>',
  server: '<rect x="3" y="4" width="18" height="7" rx="1.5"/><rect x="3" y="13" width="18" height="7" rx="1.5"/><path d="M7 7.5h.01M7 16.5h.01"/>',
  spark: '<path d="M12 3v4M12 17v4M3 12h4M17 12h4M6 6l2.5 2.5M15.5 15.5L18 18M6 18l2.5-2.5M15.5 8.5L18 6"/>',
  users: '<circle cx="9" cy="8" r="3.5"/><path d="M2 20a7 7 0 0 1 14 0"/><path d="M16 4.5a3.5 3.5 0 0 1 0 7M18 14a6 6 0 0 1 4 6"/>',
  chevron: '<path d="M9 6l6 6-6 6"/>',
  sun: '<circle cx="12" cy="12" r="4"/><path d="M12 2v2M12 20v2M2 12h2M20 12h2M4.9 4.9l1.4 1.4M17.7 17.7l1.4 1.4M4.9 19.1l1.4-1.4M17.7 6.3l1.4-1.4"/>',
  moon: '<path d="M20 14.5A8 8 0 1 1 9.5 4a6.5 6.5 0 0 0 10.5 10.5z"/>',
  monitor: '<rect x="3" y="4" width="18" height="12" rx="2"/><path d="M8 20h8M12 16v4"/>',
};
function icon(name) {
  var body = ICONS[name] || ICONS.dashboard;
  return '<svg viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="1.7" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true">' + body + '</svg>';
}

// ---- screens and menu ----------------------------------------------------------------------------

var NAV_GROUPS = [
  { title: 'nav.group.start', items: [
    { id: 'dashboard', label: 'nav.dashboard', auth: false, sub: 'dash.desc' },
    { id: 'chat', label: 'nav.chat', auth: false, sub: 'page.chat.desc' },
    { id: 'tasks', label: 'nav.tasks', auth: true, sub: 'tasks.desc' },
    { id: 'model', label: 'nav.model', auth: true, sub: 'page.model.desc' }] },
  { title: 'nav.group.automation', items: [
    { id: 'board', label: 'nav.board', auth: true, sub: 'page.board.desc' },
    { id: 'tickets', label: 'nav.tickets', auth: true, sub: 'tickets.desc' },
    { id: 'extensions', label: 'nav.extensions', auth: true, sub: 'page.extensions.desc' }] },
  { title: 'nav.group.ai', items: [
    { id: 'agents', label: 'nav.agents', auth: true, sub: 'page.agents.desc' },
    { id: 'perm', label: 'nav.perm', auth: true, sub: 'page.perm.desc' },
    { id: 'tools', label: 'nav.tools', auth: true, sub: 'page.tools.desc' },
    { id: 'skills', label: 'nav.skills', auth: true, sub: 'page.skills.desc' },
    { id: 'search', label: 'nav.search_cfg', auth: true, sub: 'page.search.desc' },
    { id: 'evolution', label: 'nav.evolution', auth: true, sub: 'evolution.desc' }] },
  { title: 'nav.group.data', items: [
    { id: 'memory', label: 'nav.memory', auth: true, sub: 'page.memory.desc' },
    { id: 'knowledge', label: 'nav.knowledge', auth: true, sub: 'page.knowledge.desc' },
    { id: 'files', label: 'nav.files', auth: true, sub: 'page.files.desc' },
    { id: 'project', label: 'nav.project', auth: false, sub: 'page.project.desc' }] },
  { title: 'nav.group.connect', items: [
    { id: 'channels', label: 'nav.channels', auth: true, sub: 'page.channels.desc' },
    { id: 'email', label: 'nav.email', auth: true, sub: 'page.email.desc' },
    { id: 'network', label: 'nav.network', auth: true, sub: 'page.network.desc' },
    { id: 'logs', label: 'nav.logs', auth: true, sub: 'logs.desc' }] },
  { title: 'nav.group.system', items: [
    { id: 'keys', label: 'nav.keys', auth: true, sub: 'page.keys.desc' },
    { id: 'vault', label: 'nav.vault', auth: true, sub: 'page.vault.desc' }] },
];
var HELP_NEXT = { dashboard: 'help.next.dashboard', chat: 'help.next.chat', model: 'help.next.model', tasks: 'help.next.tasks', channels: 'help.next.channels', vault: 'help.next.vault' };

function findScreen(id) {
  for (var g = 0; g < NAV_GROUPS.length; g++) {
    for (var i = 0; i < NAV_GROUPS[g].items.length; i++) {
      if (NAV_GROUPS[g].items[i].id === id) return { group: g, item: NAV_GROUPS[g].items[i] };
    }
  }
  return null;
}

// The screens this build draws; the others show that they are not available.
var SCREENS = { dashboard: renderDashboard, chat: renderChat, model: renderModel, agents: renderAgents, perm: renderPerm, search: renderSearch,
  tools: renderTools, memory: renderMemory, email: renderEmail, channels: renderChannels, network: renderNetwork,
  vault: renderVault, knowledge: renderKnowledge, files: renderFiles, project: renderProject, keys: renderKeys, logs: renderLogs, evolution: renderEvolution,
  board: renderBoard, tickets: renderTickets, tasks: renderTasks, extensions: renderExtensions, skills: renderSkills };

function rebuildLocalisedLists() {
  BUILTIN_AGENTS = ['assistant', 'editor', 'developer', 'ops'].map(function (id) { return { id: id, name: t('agent.' + id) }; });
  SEARCH_PROVIDERS = [['duck_duck_go', 'DuckDuckGo'], ['brave', 'Brave'], ['bing', 'Bing'], ['google_cse', 'GoogleCse'], ['serper', 'Serper'],
    ['deepseek', 'Deepseek'], ['arxiv', 'Arxiv'], ['semantic_scholar', 'SemanticScholar'], ['pubmed', 'PubMed']]
    .map(function (p) { return { id: p[0], name: t('search.' + p[1]) }; });
}

function navItemHtml(item) {
  return '<button type="button" class="nav-item' + (item.id === CURRENT_TAB ? ' active' : '') + '" data-tab="' + esc(item.id) +
    '" data-label="' + esc(t(item.label)) + '" onclick=\'openTab(' + jattr(item.id) + ')\'>' + icon(item.id) + '<span>' + esc(t(item.label)) + '</span></button>';
}

function drawNav() {
  var nav = $('sidebar-nav');
  if (!nav) return;
  var html = '';
  var moreCount = 0;
  var more = '';
  NAV_GROUPS.forEach(function (group, index) {
    var block = '<div class="nav-group" data-group="' + index + '"><div class="nav-group-title">' + esc(t(group.title)) + '</div>' +
      group.items.map(navItemHtml).join('') + '</div>';
    if (index === 0) { html += block; } else { more += block; moreCount += group.items.length; }
  });
  html += '<button type="button" class="nav-more-btn' + (MORE_OPEN ? ' open' : '') + '" id="nav-more-btn" onclick="toggleMore()">' + icon('chevron') +
    '<span>' + esc(t('nav.more')) + '</span><span class="count">' + moreCount + '</span></button>' +
    '<div id="nav-more"' + (MORE_OPEN ? '' : ' hidden') + '>' + more + '</div>';
  nav.innerHTML = html;
  var search = $('nav-search');
  if (search && search.value.trim()) filterNav(search.value);
}

function toggleMore() {
  MORE_OPEN = !MORE_OPEN;
  lsSet('za-nav-more', MORE_OPEN ? '1' : '0');
  applyMoreState(MORE_OPEN);
}
function applyMoreState(open) {
  var block = $('nav-more');
  var button = $('nav-more-btn');
  if (block) block.hidden = !open;
  if (button) button.classList.toggle('open', open);
}

function filterNav(text) {
  var query = String(text || '').trim().toLowerCase();
  document.querySelectorAll('#sidebar-nav .nav-group').forEach(function (group) {
    var any = false;
    group.querySelectorAll('.nav-item').forEach(function (item) {
      var shown = !query || String(item.getAttribute('data-label') || '').toLowerCase().indexOf(query) >= 0;
      item.hidden = !shown;
      if (shown) any = true;
    });
    group.hidden = !any;
  });
  applyMoreState(query ? true : MORE_OPEN);
}

function markActive() {
  document.querySelectorAll('#sidebar-nav .nav-item').forEach(function (item) {
    item.classList.toggle('active', item.getAttribute('data-tab') === CURRENT_TAB);
  });
}

function toggleSidebar(open) {
  var app = document.querySelector('.app');
  if (!app) return;
  var next = open === undefined ? !app.classList.contains('sidebar-open') : !!open;
  app.classList.toggle('sidebar-open', next);
}

function setPageTitle() {
  var found = findScreen(CURRENT_TAB);
  var title = $('page-title');
  var sub = $('page-subtitle');
  if (title) title.textContent = found ? t(found.item.label) : CURRENT_TAB;
  if (sub) { sub.textContent = found ? t(found.item.sub) : ''; sub.title = sub.textContent; }
}

function openTab(id) {
  var found = findScreen(id);
  if (!found) return;
  CURRENT_TAB = id;
  if (found.group > 0 && !MORE_OPEN) {
    MORE_OPEN = true;
    lsSet('za-nav-more', '1');
    applyMoreState(true);
  }
  markActive();
  setPageTitle();
  hideLogin();
  closeHelp();
  if (window.matchMedia && window.matchMedia('(max-width: 900px)').matches) toggleSidebar(false);
  renderCurrent();
}

function renderCurrent() {
  var found = findScreen(CURRENT_TAB);
  var main = $('main');
  if (!found || !main) return;
  if (found.item.auth && !TOKEN) {
    main.innerHTML = '<div class="card locked-card">' + icon('lock') + '<h3>' + esc(t('auth.locked_title')) + '</h3><p class="muted">' +
      esc(t('auth.locked_desc')) + '</p><button type="button" class="btn primary" onclick="showLogin()">' + esc(t('auth.unlock')) + '</button></div>';
    return;
  }
  var render = SCREENS[CURRENT_TAB];
  if (!render) {
    main.innerHTML = '<div class="card locked-card">' + icon(CURRENT_TAB) + '<h3>' + esc(t(found.item.label)) +
      '</h3><p class="muted">此页面在当前版本中不可用。</p></div>';
    return;
  }
  render(main);
}

// ---- language, theme, fixed texts ----------------------------------------------------------------

function fillFixedTexts() {
  document.documentElement.lang = LOCALE.indexOf('zh') === 0 ? 'zh' : 'en';
  document.title = t('app.title');
  var set = function (id, text) { var el = $(id); if (el) el.textContent = text; };
  set('brand-title', t('app.brand'));
  set('brand-sub', t('app.subtitle'));
  var search = $('nav-search');
  if (search) search.placeholder = t('nav.search');
  var menu = $('menu-btn');
  if (menu) menu.setAttribute('aria-label', t('auth.menu'));
  var select = $('locale-select');
  if (select) select.value = LOCALE;
  set('login-title', t('auth.login_title'));
  set('login-desc', t('auth.login_desc'));
  set('login-token-label', t('auth.token_label'));
  set('login-pwd-label', t('auth.pwd_label'));
  set('login-submit', t('auth.submit'));
  set('login-help', t('auth.help'));
  document.querySelectorAll('[data-login-mode]').forEach(function (b) {
    b.textContent = t(b.getAttribute('data-login-mode') === 'token' ? 'auth.mode_token' : 'auth.mode_password');
  });
  updateRevealLabel();
  var help = $('help-btn');
  if (help) help.setAttribute('aria-label', t('help.open'));
  renderThemeButton();
  renderAuthPill();
  refreshHealth();
  setPageTitle();
}

function hasLocale(locale) { return !!(window.ZA_STRINGS && window.ZA_STRINGS[locale]); }

function setLocale(locale) {
  if (!hasLocale(locale)) return;
  LOCALE = locale;
  ADMIN_SCHEMA = null;
  lsSet('za-locale', locale);
  rebuildLocalisedLists();
  fillFixedTexts();
  drawNav();
  markActive();
  renderCurrent();
  plainPost('/api/preferences', { locale: locale }).catch(function () {});
  toast(t('toast.locale_changed'), true);
}

var THEME_ORDER = ['auto', 'light', 'dark'];
function effectiveTheme() {
  if (THEME_MODE === 'light' || THEME_MODE === 'dark') return THEME_MODE;
  return window.matchMedia && window.matchMedia('(prefers-color-scheme: light)').matches ? 'light' : 'dark';
}
function applyTheme(mode) {
  THEME_MODE = THEME_ORDER.indexOf(mode) >= 0 ? mode : 'auto';
  if (THEME_MODE === 'auto') document.documentElement.removeAttribute('data-theme');
  else document.documentElement.setAttribute('data-theme', THEME_MODE);
  renderThemeButton();
}
function renderThemeButton() {
  var button = $('theme-btn');
  if (!button) return;
  var next = THEME_ORDER[(THEME_ORDER.indexOf(THEME_MODE) + 1) % 3];
  button.innerHTML = icon(effectiveTheme() === 'light' ? 'sun' : 'moon');
  var label = t('theme.current') + ': ' + t('theme.' + THEME_MODE) + ' · ' + t('theme.switch_to') + ' ' + t('theme.' + next);
  button.title = label;
  button.setAttribute('aria-label', label);
}
function cycleTheme() {
  var next = THEME_ORDER[(THEME_ORDER.indexOf(THEME_MODE) + 1) % 3];
  applyTheme(next);
  lsSet('za-theme', next);
  toast(t('theme.current') + ': ' + t('theme.' + next), true);
}

// ---- badges --------------------------------------------------------------------------------------

function renderAuthPill() {
  var pill = $('auth-pill');
  var button = $('unlock-btn');
  var label = $('unlock-label');
  if (pill) {
    pill.className = TOKEN ? 'pill ok' : 'pill';
    pill.innerHTML = '<span class="dot"></span>' + esc(t(TOKEN ? 'auth.unlocked' : 'auth.locked'));
  }
  var text = t(TOKEN ? 'auth.unlocked' : 'auth.unlock');
  if (label) label.textContent = text;
  if (button) {
    button.setAttribute('aria-label', text);
    button.classList.toggle('is-unlocked', !!TOKEN);
  }
}

async function refreshHealth() {
  var pill = $('health-pill');
  if (!pill) return;
  try {
    var health = await plainGet('/health');
    if (!health || health.status !== 'ok') throw new Error('offline');
    pill.className = 'pill ok';
    pill.innerHTML = '<span class="dot"></span>' + esc(t('health.online')) + (health.scheduler_active === true ? ' · ' + esc(t('health.scheduling')) : '');
  } catch (e) {
    pill.className = 'pill err';
    pill.innerHTML = '<span class="dot"></span>' + esc(t('health.offline'));
  }
}

// ---- login dialog --------------------------------------------------------------------------------

function secretInputs() { return [$('pwd'), $('token')].filter(Boolean); }

function showLogin() {
  var dialog = $('login');
  if (!dialog) return;
  secretInputs().forEach(function (input) { input.value = ''; input.readOnly = false; });
  var status = $('login-status');
  if (status) status.innerHTML = '';
  dialog.hidden = false;
  var active = LOGIN_MODE === 'token' ? $('token') : $('pwd');
  if (active) active.focus();
}
function hideLogin() {
  var dialog = $('login');
  if (dialog) dialog.hidden = true;
}

function setLoginMode(mode) {
  LOGIN_MODE = mode === 'token' ? 'token' : 'password';
  document.querySelectorAll('[data-login-mode]').forEach(function (b) {
    b.classList.toggle('active', b.getAttribute('data-login-mode') === LOGIN_MODE);
  });
  $('login-password-field').hidden = LOGIN_MODE !== 'password';
  $('login-token-field').hidden = LOGIN_MODE !== 'token';
  var shown = LOGIN_MODE === 'token' ? $('token') : $('pwd');
  if (shown) { shown.readOnly = false; shown.focus(); }
  updateRevealLabel();
}
function visibleSecret() { return LOGIN_MODE === 'token' ? $('token') : $('pwd'); }
function updateRevealLabel() {
  var reveal = $('login-reveal');
  var field = visibleSecret();
  if (reveal && field) reveal.setAttribute('aria-label', t(field.type === 'text' ? 'auth.hide' : 'auth.show'));
}
function toggleReveal() {
  var field = visibleSecret();
  if (!field) return;
  field.type = field.type === 'password' ? 'text' : 'password';
  updateRevealLabel();
}

function keepToken(token) {
  TOKEN = token;
  ssSet('za_admin_token', token);
}

async function submitLogin(event) {
  if (event) event.preventDefault();
  var status = $('login-status');
  var token = ($('token').value || '').trim();
  var password = $('pwd').value || '';
  var body = {};
  if (token) body.token = token;
  if (password) body.password = password;
  var clear = function () { secretInputs().forEach(function (input) { input.value = ''; }); };
  try {
    var reply = await api('POST', body, '/api/auth');
    if (reply && reply.ok && reply.token) {
      keepToken(reply.token);
      hideLogin();
      renderAuthPill();
      drawNav();
      if (status) status.innerHTML = statusBox(t('auth.unlocked'), true);
      toast(t('toast.auth_ok'), true);
      if (CURRENT_TAB !== 'dashboard') renderCurrent();
    } else {
      if (status) status.innerHTML = statusBox((reply && reply.error) || t('toast.login_fail'), false);
      clear();
    }
  } catch (e) {
    if (status) status.innerHTML = statusBox(e.message, false);
    clear();
  }
}

// ---- help drawer and account panel -------------------------------------------------------------------

var ACCOUNT_PAGE_URL = 'https://pelora.example/account';

function openHelp() {
  var drawer = $('help-drawer');
  if (!drawer) return;
  var found = findScreen(CURRENT_TAB);
  var set = function (id, text) { var el = $(id); if (el) el.textContent = text; };
  set('help-title', found ? t(found.item.label) + ' · ' + t('help.title') : t('help.title'));
  set('help-desc', found ? t(found.item.sub) : '');
  set('help-what-title', t('help.what'));
  set('help-what', t('help.what_body'));
  set('help-next-title', t('help.next'));
  set('help-next', found && found.item.auth && !TOKEN ? t('help.next.locked') : t(HELP_NEXT[CURRENT_TAB] || 'help.next.default'));
  set('help-keys-title', t('help.keys'));
  set('help-keys', t('help.keys_body'));
  set('help-account-title', t('help.account'));
  drawer.hidden = false;
  renderAccountPanel();
}
function closeHelp() {
  var drawer = $('help-drawer');
  if (drawer) drawer.hidden = true;
}
function loginFromHelp() { closeHelp(); showLogin(); }

function points(tokens) { return Math.ceil(Math.max(0, Number(tokens) || 0) / 1000).toLocaleString(); }

function quotaRow(label, total, used, remaining) {
  total = Number(total) || 0;
  used = Number(used) || 0;
  if (remaining === undefined || remaining === null) remaining = Math.max(0, total - used);
  remaining = Number(remaining) || 0;
  if (total <= 0) {
    return '<div class="quota"><div>' + esc(label) + ' · ' + esc(t('help.account_unlimited')) + '</div><div class="bar"><span style="width:100%"></span></div></div>';
  }
  var percent = Math.min(100, Math.max(0, remaining / total * 100)).toFixed(1);
  return '<div class="quota"><div>' + esc(label) + ' · ' + esc(t('help.account_remaining') + points(remaining) + ' / ' + points(total) + t('help.account_points')) +
    '</div><div class="bar"><span style="width:' + percent + '%"></span></div><div class="muted small">' +
    esc(t('help.account_used') + points(used) + t('help.account_points')) + '</div></div>';
}

async function renderAccountPanel() {
  var panel = $('help-account');
  if (!panel) return;
  if (!TOKEN) {
    panel.innerHTML = '<p class="muted">' + esc(t('help.account_locked')) + '</p><button type="button" class="btn primary" onclick="loginFromHelp()">' + esc(t('help.account_login')) + '</button>';
    return;
  }
  panel.innerHTML = '<p class="muted">' + esc(t('help.account_loading')) + '</p>';
  var account;
  try {
    account = await api('GET', null, '/api/account');
  } catch (e) {
    account = null;
  }
  if (!account || !account.ok) {
    panel.innerHTML = '<p class="muted">' + esc(t('help.account_unreachable')) + '</p>';
    return;
  }
  var name = account.display_name || account.email || '';
  var html = '<div class="account-head"><div class="avatar">' + esc(String(name).charAt(0).toUpperCase() || '?') + '</div><div><div>' +
    esc(account.logged_in === false ? t('help.account_anonymous') : (account.display_name || account.email || '')) + '</div><div class="muted small">' +
    esc(account.logged_in === false ? t('help.account_anonymous_hint') : (account.email || '')) + '</div></div></div>';
  var quotas = account.quotas || {};
  if (account.logged_in === true || Number(quotas.total_tokens) > 0 || Number(quotas.daily_tokens) > 0) {
    html += quotaRow(t(account.billing_period === 'month' ? 'help.account_this_month' : 'help.account_total'), quotas.total_tokens, quotas.total_used, quotas.total_remaining);
    html += quotaRow(t('help.account_daily'), quotas.daily_tokens, quotas.daily_used, quotas.daily_remaining);
  }
  if (account.logged_in === true) {
    if (account.referral_code) {
      html += '<div class="row">' + esc(t('help.referral_code')) + ': <code>' + esc(account.referral_code) + '</code><button type="button" class="btn" onclick=\'copyText(' + jattr(account.referral_code) + ')\'>' + esc(t('help.copy')) + '</button></div>';
    }
    if (account.referral_url) {
      html += '<div class="row">' + esc(t('help.referral_url')) + ': <code>' + esc(account.referral_url) + '</code><button type="button" class="btn" onclick=\'copyText(' + jattr(account.referral_url) + ')\'>' + esc(t('help.copy')) + '</button></div>';
    }
    var reward = account.daily_reward || {};
    if (reward.enabled === true) {
      var state = reward.claimed ? t('help.reward_claimed') : (reward.eligible ? t('help.reward_ready') : t('help.reward_locked'));
      if (Number(reward.streak) > 0) state += ' · ' + t('help.reward_streak').replace('{n}', String(Number(reward.streak)));
      html += '<div class="row">' + esc(t('help.reward_daily')) + ': ' + esc(state) +
        (reward.eligible && !reward.claimed ? '<button type="button" class="btn primary" onclick="claimDailyReward()">' + esc(t('help.reward_checkin')) + '</button>' : '') + '</div>';
    }
  }
  if (account.error) {
    html += '<p class="muted small">' + esc(tMaybe('help.account_' + account.error) || t('help.account_unreachable')) + '</p>';
  }
  html += '<div class="row"><a class="btn" href="' + esc(ACCOUNT_PAGE_URL) + '" target="_blank" rel="noopener noreferrer">' + esc(t('help.account_manage')) + '</a>' +
    (account.logged_in === true ? '' : '<button type="button" class="btn" onclick="loginFromHelp()">' + esc(t('help.account_login')) + '</button>') +
    '<button type="button" class="btn" onclick="renderAccountPanel()">' + esc(t('help.account_refresh')) + '</button></div>';
  panel.innerHTML = html;
}

async function claimDailyReward() {
  try {
    var reply = await api('POST', {}, '/api/rewards/daily');
    if (reply && reply.ok) { flash(t('help.reward_done')); renderAccountPanel(); } else { flash((reply && reply.error) || t('help.account_unreachable')); }
  } catch (e) {
    flash(e.message || t('help.account_unreachable'));
  }
}

// ---- dashboard ---------------------------------------------------------------------------------------

function orEmpty(promise) { return promise.catch(function () { return {}; }); }

async function renderDashboard(main) {
  main.innerHTML = '<div class="card muted">' + esc(t('common.loading')) + '</div>';
  var unlocked = !!TOKEN;
  var results = await Promise.all([
    orEmpty(plainGet('/health')),
    unlocked ? orEmpty(api('GET', null, '/api/tasks')) : Promise.resolve({}),
    unlocked ? orEmpty(api('POST', { action: 'pending_confirms', limit: 20 }, '/api/tasks')) : Promise.resolve({}),
    unlocked ? orEmpty(api('GET', null, '/api/usage')) : Promise.resolve({}),
    orEmpty(api('GET', null, '/api/chat/meta')),
  ]);
  if (CURRENT_TAB !== 'dashboard') return;
  var health = results[0] || {}, tasks = results[1] || {}, pending = results[2] || {}, usage = results[3] || {}, meta = results[4] || {};
  var online = health.status === 'ok';
  var profiles = Array.isArray(meta.api_profiles) ? meta.api_profiles : [];
  var usable = profiles.filter(function (p) { return p && (p.usable === true || (p.usable === undefined && p.enabled === true)); });
  var active = usable.filter(function (p) { return p.id === meta.active_api_id; })[0] || usable[0] || null;
  var aiReady = !!active;
  var managed = !!(active && active.id === 'pelora-managed');
  var taskList = Array.isArray(tasks.tasks) ? tasks.tasks : [];
  var enabledTasks = taskList.filter(function (x) { return x && x.enabled; }).length;
  var taskReady = taskList.length > 0;
  var items = Array.isArray(pending.items) ? pending.items : [];
  var agents = Array.isArray(meta.agents) ? meta.agents : null;

  var heroTitle, heroText;
  if (!online) { heroTitle = t('dash.offline_title'); heroText = t('dash.offline_desc'); }
  else if (aiReady && unlocked) { heroTitle = t('dash.hello'); heroText = t('dash.hello_sub'); }
  else { heroTitle = t('dash.welcome'); heroText = t('dash.welcome_sub'); }
  var heroButtons = unlocked
    ? '<button type="button" class="btn primary" onclick=\'openTab("chat")\'>' + esc(t('dash.quick_chat')) + '</button><button type="button" class="btn" onclick=\'openTab("tasks")\'>' + esc(t('dash.quick_tasks')) + '</button>'
    : '<button type="button" class="btn primary" onclick="showLogin()">' + esc(t('auth.unlock')) + '</button><button type="button" class="btn" onclick=\'openTab("chat")\'>' + esc(t('dash.quick_chat')) + '</button>';
  var html = '<section class="hero"><div class="eyebrow">' + esc(t('dash.eyebrow')) + '</div><h2 id="dash-hero-title">' + esc(heroTitle) + '</h2><p class="muted">' + esc(heroText) + '</p><div class="row">' + heroButtons + '</div></section>';

  var step = function (done, title, text, button) {
    return '<li class="' + (done ? 'done' : '') + '"><span class="mark">' + (done ? icon('check') : '○') + '</span><div class="grow"><div>' + title + '</div><div class="muted small">' + esc(text) + '</div></div>' + (button || '') + '</li>';
  };
  var goButton = function (tab, label) { return '<button type="button" class="btn" onclick=\'openTab(' + jattr(tab) + ')\'>' + esc(label) + '</button>'; };
  var doneCount = [online, aiReady, unlocked, taskReady].filter(Boolean).length;
  html += '<div class="card"><h3>' + esc(t('dash.checklist')) + ' <span class="muted small">' + doneCount + ' / 4</span></h3><ul class="checklist">' +
    step(online, esc(t('dash.step_service')), online ? t(health.scheduler_active ? 'dash.scheduler_on' : 'dash.scheduler_off') : t('dash.step_service_todo'), online ? '' : goButton('logs', t('btn.view'))) +
    step(aiReady, esc(t('dash.step_ai')), managed ? t('dash.step_ai_managed') : (aiReady ? t('dash.step_ai_desc') : t('dash.step_ai_todo')), goButton('model', aiReady ? t('btn.view') : t('dash.configure'))) +
    step(unlocked, esc(t('dash.step_unlock')), unlocked ? t('dash.step_unlock_done') : t('dash.step_unlock_todo'), unlocked ? '' : '<button type="button" class="btn" onclick="showLogin()">' + esc(t('auth.unlock')) + '</button>') +
    step(taskReady, esc(t('dash.step_task')), taskReady ? enabledTasks + ' ' + t('common.enabled_count') : t('dash.step_task_todo'), goButton('tasks', taskReady ? t('btn.view') : t('btn.add'))) +
    step(false, esc(t('dash.step_channel')) + ' <span class="badge">' + esc(t('common.optional')) + '</span>', t('dash.step_channel_todo'), goButton('channels', t('dash.configure'))) +
    '</ul></div>';

  var card = function (title, value, sub) {
    return '<div class="card stat"><div class="muted small">' + esc(title) + '</div><div class="value">' + esc(value) + '</div><div class="muted small">' + esc(sub) + '</div></div>';
  };
  html += '<div class="grid">' +
    card(t('dash.service'), online ? t('health.online') : t('health.offline'), t(health.scheduler_active ? 'dash.scheduler_on' : 'dash.scheduler_off')) +
    card(t('dash.scheduled_tasks'), String(taskList.length), enabledTasks + ' ' + t('common.enabled_count')) +
    card(t('dash.pending_tools'), String(items.length), t('dash.pending_sub')) +
    card(t('dash.agents'), agents ? String(agents.length) : '—', t('dash.current') + ': ' + (meta.active_agent_id || 'assistant'));
  if (unlocked && usage.session) {
    var rate = usage.cache_hit_rate;
    if (rate === null || rate === undefined) {
      html += card(t('dash.cache'), '—', t('dash.cache_none'));
    } else {
      var saved = Number(usage.cache_savings_usd) > 0 ? ' · ' + t('dash.cache_saved') + ' $' + Number(usage.cache_savings_usd).toFixed(2) : '';
      html += card(t('dash.cache'), Math.round(Number(rate) * 100) + '%', t('dash.cache_hit') + saved);
    }
  }
  if (unlocked && Number(usage.background_calls) > 0) {
    html += card(t('dash.background'), String(Number(usage.background_calls)), t('dash.background_cost') + ' $' + Number(usage.background_cost_usd || 0).toFixed(4));
  }
  html += '</div>';

  html += '<div class="card"><h3>' + esc(t('dash.quick')) + '</h3><div class="grid cols-3">' +
    [['chat', 'dash.quick_chat'], ['tasks', 'dash.quick_tasks'], ['model', 'dash.quick_model'], ['board', 'dash.quick_board'], ['memory', 'dash.quick_memory'], ['channels', 'dash.quick_channels']]
      .map(function (s) {
        return '<button type="button" class="shortcut" onclick=\'openTab(' + jattr(s[0]) + ')\'><span class="icon">' + icon(s[0]) + '</span><span><strong>' + esc(t(s[1])) + '</strong><br><span class="muted small">' + esc(t(s[1] + '_desc')) + '</span></span></button>';
      }).join('') + '</div></div>';

  if (items.length) {
    html += '<div class="card"><h3>' + esc(t('dash.pending_title')) + '</h3><div class="table-wrap"><table><thead><tr><th>' + esc(t('dash.col_task')) + '</th><th>' + esc(t('dash.col_tool')) + '</th><th>' + esc(t('dash.col_time')) + '</th><th></th></tr></thead><tbody>' +
      items.map(function (item) {
        return '<tr><td>' + esc(item.task_name) + '</td><td>' + esc(item.tool_name) + '</td><td>' + esc(fmtTime(item.created_at)) + '</td><td class="row"><button type="button" class="btn" onclick=\'dismissConfirm(' + jattr(item.id) + ')\'>' +
          esc(t('btn.clear')) + '</button><button type="button" class="btn" onclick=\'openTab("tasks")\'>' + esc(t('btn.view')) + '</button></td></tr>';
      }).join('') + '</tbody></table></div></div>';
  }
  main.innerHTML = html;
}

async function dismissConfirm(id) {
  try {
    var reply = await api('POST', { action: 'dismiss_confirm', id: id }, '/api/tasks');
    if (reply && reply.ok) toast(t('toast.cleared'), true); else toast((reply && reply.error) || t('toast.failed'), false);
  } catch (e) {
    toast(e.message || t('toast.failed'), false);
  }
  if (CURRENT_TAB === 'dashboard' || CURRENT_TAB === 'tasks') renderCurrent();
}

// ---- configuration forms ---------------------------------------------------------------------------
// The settings screens edit CFG, the working copy of the whole configuration, in place; the save
// bar sends the whole copy back. The server masks secrets on the way out ("***") and keeps a
// stored secret that comes back masked or empty, so a secret field writes only a non-empty input.

var MANAGED_TIMER = null;
var MODEL_EDIT = 0;
var AGENT_EDIT = 'assistant';

function pathGet(obj, path) {
  var parts = String(path).split('.');
  var at = obj;
  for (var i = 0; i < parts.length; i++) {
    if (at === null || at === undefined || typeof at !== 'object') return undefined;
    at = at[parts[i]];
  }
  return at;
}
// Writes along a dotted path, creating the missing objects on the way.
function pathSet(obj, path, value) {
  var parts = String(path).split('.');
  var at = obj;
  for (var i = 0; i < parts.length - 1; i++) {
    if (at[parts[i]] === null || typeof at[parts[i]] !== 'object') at[parts[i]] = {};
    at = at[parts[i]];
  }
  at[parts[parts.length - 1]] = value;
}
// The nested object at `path`, created on first use with the console's display defaults for the
// members it lacks.
// Removes a member of a map in the copy. The server merges the posted copy into the stored
// configuration, where a missing member keeps its stored value and a null one is removed, so the
// member becomes null rather than absent.
function dropMember(obj, key) { if (obj && typeof obj === 'object') obj[key] = null; }
function cfgObject(path, defaults) {
  var value = pathGet(CFG, path);
  if (value === null || typeof value !== 'object' || Array.isArray(value)) { value = {}; pathSet(CFG, path, value); }
  Object.keys(defaults || {}).forEach(function (k) { if (value[k] === undefined) value[k] = defaults[k]; });
  return value;
}

// Text split at commas (or, with `blanks`, at commas and blanks), trimmed, empties dropped.
function splitList(text, blanks) {
  return String(text || '').split(blanks ? /[\s,]+/ : ',').map(function (s) { return s.trim(); }).filter(Boolean);
}

// What a form control writes: `kind` is bool, num (the fallback when it does not parse), int,
// text, nulltext (null when empty), list (comma list) or secret (only a non-empty input).
function readControl(el, kind, fallback) {
  if (kind === 'bool') return el.checked;
  if (kind === 'num' || kind === 'int') {
    var n = kind === 'int' ? parseInt(el.value, 10) : parseFloat(el.value);
    return isFinite(n) ? n : (fallback === undefined ? 0 : fallback);
  }
  if (kind === 'nulltext') return String(el.value).trim() ? String(el.value).trim() : null;
  if (kind === 'list') return splitList(el.value);
  return el.value;
}
// The objects a form edits: the configuration copy, or the task editor's form.
function formRoot(name) { return name === 'TASK_FORM' ? TASK_FORM : CFG; }
function formWrite(rootName, path, kind, el, fallback) {
  var root = formRoot(rootName);
  if (!root) return;
  if (kind === 'secret') { if (el.value) pathSet(root, path, el.value); return; }
  pathSet(root, path, readControl(el, kind, fallback));
}
function cfgWrite(path, kind, el, fallback) { formWrite('CFG', path, kind, el, fallback); }

// The one form renderer: a labelled control bound to a dotted path of CFG (or, with `root`
// "TASK_FORM", of the task editor's form). `o`: label, path, kind (as readControl, plus select,
// area), value, options ([value, label] pairs), placeholder, fallback, step, min, max, disabled,
// onchange (extra handler code), onfocus, id, hint.
function fieldHtml(o) {
  var kind = o.kind || 'text';
  var rootName = o.root || 'CFG';
  if (OWN_PATHS_SEEN && !SCHEMA_DRAWING && rootName === 'CFG' && o.path) OWN_PATHS_SEEN[o.path] = true;
  var value = o.value === undefined ? pathGet(formRoot(rootName), o.path) : o.value;
  var change = (o.path ? 'formWrite(' + esc(JSON.stringify(rootName)) + ',' + esc(JSON.stringify(o.path)) + ',' + esc(JSON.stringify(kind === 'select' || kind === 'area' ? 'text' : kind)) + ',this' +
    (o.fallback !== undefined ? ',' + esc(JSON.stringify(o.fallback)) : '') + ');' : '') + (o.onchange ? esc(o.onchange) : '');
  var attrs = (o.id ? ' id="' + esc(o.id) + '"' : '') + (o.disabled ? ' disabled' : '') + ' onchange="' + change + '"';
  var hint = o.hint ? '<div class="muted small">' + esc(o.hint) + '</div>' : '';
  if (kind === 'bool') {
    return '<div class="field"><label class="switch"><input type="checkbox"' + (value ? ' checked' : '') + attrs + '> ' + esc(o.label) + '</label></div>' + hint;
  }
  var control;
  if (kind === 'select') {
    control = '<select' + attrs + '>' + (o.options || []).map(function (p) {
      return '<option value="' + esc(p[0]) + '"' + (String(p[0]) === String(value === undefined || value === null ? '' : value) ? ' selected' : '') + '>' + esc(p[1]) + '</option>';
    }).join('') + '</select>';
  } else if (kind === 'secret') {
    // Empty when the stored value is masked; read-only until focused, so the browser fills nothing.
    var shown = value === '***' || value === undefined || value === null ? '' : value;
    control = '<input type="password" autocomplete="new-password" readonly onfocus="this.readOnly=false" value="' + esc(shown) + '" placeholder="' +
      esc(o.placeholder || t('cfg.keep_secret')) + '"' + attrs + '>';
  } else if (kind === 'area') {
    control = '<textarea rows="' + (o.rows || 3) + '"' + (o.placeholder ? ' placeholder="' + esc(o.placeholder) + '"' : '') + attrs +
      (o.onfocus ? ' onfocus="' + esc(o.onfocus) + '"' : '') + '>' + esc(value === undefined || value === null ? '' : value) + '</textarea>';
  } else {
    var number = kind === 'num' || kind === 'int';
    var shownValue = Array.isArray(value) ? value.join(', ') : value;
    if (number && (shownValue === undefined || shownValue === null || shownValue === '')) shownValue = o.empty === undefined ? 0 : o.empty;
    control = '<input type="' + (number ? 'number' : 'text') + '"' + (o.step ? ' step="' + esc(o.step) + '"' : '') + (o.min !== undefined ? ' min="' + esc(o.min) + '"' : '') +
      (o.max !== undefined ? ' max="' + esc(o.max) + '"' : '') + ' value="' + esc(shownValue === undefined || shownValue === null ? '' : shownValue) + '"' +
      (o.placeholder ? ' placeholder="' + esc(o.placeholder) + '"' : '') + (o.onfocus ? ' onfocus="' + esc(o.onfocus) + '"' : '') + attrs + '>';
  }
  return '<label class="field"><span>' + esc(o.label) + '</span>' + control + '</label>' + hint;
}

async function loadFullCfg() {
  var failure = null;
  try {
    var full = await api('GET', null, '/api/config/full');
    if (full && !full.error) { CFG = full; return CFG; }
    failure = new Error((full && full.error) || 'error');
  } catch (e) { failure = e; }
  var plain = await api('GET', null, '/api/config');
  if (plain && plain.error) throw new Error(plain.error);
  CFG = Object.assign(CFG || {}, plain || {});
  return CFG;
}

function cfgLoadError(error) {
  return '<div class="card"><div class="status err">' + esc(t('cfg.load_fail') + ': ' + (error && error.message ? error.message : error) + '.') +
    '</div><p class="muted">' + esc(t('cfg.load_fail_hint')) + '</p></div>';
}

async function loadSchema() {
  if (ADMIN_SCHEMA) return ADMIN_SCHEMA;
  try {
    var schema = await api('GET', null, '/api/config/schema?lang=' + encodeURIComponent(LOCALE));
    ADMIN_SCHEMA = schema && typeof schema === 'object' && !schema.error ? schema : null;
  } catch (e) { ADMIN_SCHEMA = null; }
  return ADMIN_SCHEMA;
}

function setCfgStatus(text, ok) {
  var el = $('cfg-status');
  if (el) el.innerHTML = statusBox(text, ok);
}

// Sends the whole working copy; a failed full save goes once through the plain route.
async function saveFullCfg() {
  var reply;
  try {
    reply = await api('POST', CFG, '/api/config/full');
  } catch (e) {
    try { reply = await api('POST', CFG, '/api/config'); } catch (e2) { reply = { ok: false, error: e2.message }; }
  }
  if (!reply || !reply.ok) {
    setCfgStatus(t('toast.failed') + ': ' + ((reply && reply.error) || ''), false);
    return false;
  }
  // The fresh copy first, so that a change made after the status shows edits the reloaded copy.
  try { await loadFullCfg(); } catch (e) { /* the copy sent stays */ }
  setCfgStatus(t('cfg.saved') + (reply.message ? ' · ' + reply.message : ''), true);
  return true;
}

// The bar every form ends with: save, reload (draws the screen again), the screen's own buttons
// and the status line.
function saveBar(extra) {
  return '<div class="row save-bar"><button type="button" class="btn primary" id="cfg-save" onclick="saveFullCfg()">' + esc(t('btn.save')) +
    '</button><button type="button" class="btn" onclick="renderCurrent()">' + esc(t('btn.reload')) + '</button>' + (extra || '') + '</div><div id="cfg-status"></div>';
}

function schemaType(prop) {
  var type = prop && prop.type;
  if (Array.isArray(type)) type = type.filter(function (x) { return x !== 'null'; })[0];
  return type;
}

// One configuration key drawn from the schema: label and bound path from the schema, the control
// from its type.
function schemaFieldHtml(key) {
  var schema = ADMIN_SCHEMA;
  var prop = schema && schema.properties && schema.properties[key];
  if (!prop) return '';
  var path = (schema['x-binds'] && schema['x-binds'][key]) || key;
  if (OWN_PATHS && OWN_PATHS[path]) return '';
  var label = (schema['x-labels'] && schema['x-labels'][key]) || key;
  var value = pathGet(CFG, path);
  var type = schemaType(prop);
  SCHEMA_DRAWING = true;
  try { return schemaControlHtml(schema, key, prop, type, label, path, value); } finally { SCHEMA_DRAWING = false; }
}
function schemaControlHtml(schema, key, prop, type, label, path, value) {
  if (type === 'boolean') return fieldHtml({ label: label, path: path, kind: 'bool', value: value === undefined || value === null ? prop['default'] === true : value === true });
  if (type === 'integer' || type === 'number') return fieldHtml({ label: label, path: path, kind: 'num', value: value, fallback: 0 });
  var secrets = Array.isArray(schema['x-secrets']) ? schema['x-secrets'] : [];
  if (secrets.indexOf(key) >= 0) return fieldHtml({ label: label, path: path, kind: 'secret', value: '' });
  return fieldHtml({ label: label, path: path, kind: 'text', value: value === undefined || value === null ? '' : value });
}

var SCHEMA_MISSING = '（配置 schema 未加载，部分字段可能不可见；请刷新页面或检查 /api/config/schema）';

function renderSchemaGroup(id, skip) {
  var schema = ADMIN_SCHEMA;
  if (!schema || !Array.isArray(schema['x-groups'])) return '<p class="muted small">' + esc(SCHEMA_MISSING) + '</p>';
  var group = schema['x-groups'].filter(function (g) { return g && g.id === id; })[0];
  if (!group) return '';
  return (group.fields || []).filter(function (k) { return !skip || skip.indexOf(k) < 0; }).map(schemaFieldHtml).join('');
}

// The paths a screen draws with its own controls; a schema field bound to one of them is left out,
// so no value has two controls. `draw` runs once to collect them, then once for the markup.
var OWN_PATHS = null;
var OWN_PATHS_SEEN = null;
var SCHEMA_DRAWING = false;
function drawWithOwnFields(draw) {
  OWN_PATHS_SEEN = {};
  OWN_PATHS = null;
  try { draw(); OWN_PATHS = OWN_PATHS_SEEN; OWN_PATHS_SEEN = null; return draw(); } finally { OWN_PATHS = null; OWN_PATHS_SEEN = null; }
}

// Loads the working copy (and the schema) and draws the screen, or the load error in its place.
async function drawCfgScreen(main, tab, draw, withSchema) {
  main.innerHTML = '<div class="card muted">' + esc(t('common.loading')) + '</div>';
  try {
    await loadFullCfg();
    if (withSchema) await loadSchema();
  } catch (e) {
    if (CURRENT_TAB === tab) main.innerHTML = cfgLoadError(e);
    return;
  }
  if (CURRENT_TAB !== tab) return;
  main.innerHTML = drawWithOwnFields(draw);
}
function redraw(tab, draw) {
  var main = $('main');
  if (main && CURRENT_TAB === tab && CFG) main.innerHTML = drawWithOwnFields(draw);
}
function card(title, body) { return '<div class="card">' + (title ? '<h3>' + esc(title) + '</h3>' : '') + body + '</div>'; }
function lockedHint(text) { return '<div class="card locked-card">' + icon('lock') + '<p class="muted">' + esc(text) + '</p></div>'; }

// ---- model screen ----------------------------------------------------------------------------------

function renderModel(main) { drawCfgScreen(main, 'model', drawModel, false).then(refreshManagedModels); }

function drawModel() {
  if (!Array.isArray(CFG.api_profiles)) CFG.api_profiles = [];
  if (!CFG.api_switch_mode) CFG.api_switch_mode = 'Auto';
  var profiles = CFG.api_profiles;
  if (MODEL_EDIT < 0 || MODEL_EDIT >= profiles.length) MODEL_EDIT = 0;
  var html = '<div class="card"><h3>' + esc(t('model.title')) + '</h3>' + fieldHtml({ label: t('model.enable_ai'), path: 'enabled', kind: 'bool' });
  var managed = CFG.managed_ai || {};
  if (managed.enabled) {
    var current = managed.model || 'auto';
    html += '<div class="status ok">' + esc(t('model.managed_on') + (managed.active ? ' · ' + t('dash.current') : '')) + '</div><p class="muted small">' + esc(t('model.managed_hint')) +
      '</p><label class="field"><span>' + esc(t('model.managed_model')) + '</span><select id="managed-model" onchange="chooseManagedModel(this.value)"><option value="' + esc(current) + '">' +
      esc(t('model.managed_loading')) + '</option></select></label>';
  }
  html += fieldHtml({ label: t('model.switch_mode'), path: 'api_switch_mode', kind: 'select', options: [['Auto', t('model.auto')], ['Manual', t('model.manual')]] }) + '</div>';
  html += '<div class="card"><h3>' + esc(t('model.profiles')) + '</h3>';
  if (!profiles.length) html += '<p class="muted">' + esc(t('model.no_user_profiles')) + '</p>';
  html += '<div class="list" id="model-profiles">' + profiles.map(function (p, i) {
    return '<div class="row list-row' + (i === MODEL_EDIT ? ' active' : '') + '" data-profile="' + i + '" onclick="editProfile(' + i + ')"><span class="grow">' + esc((p.name || p.id) + (p.id === CFG.active_api_id ? ' ★' : '')) +
      '</span><button type="button" class="btn" onclick="event.stopPropagation();setActiveProfile(' + i + ')">' + esc(t('btn.set_active')) + '</button>' +
      (profiles.length > 1 ? '<button type="button" class="btn danger" onclick="event.stopPropagation();deleteProfile(' + i + ')">' + esc(t('btn.delete')) + '</button>' : '') + '</div>';
  }).join('') + '</div><button type="button" class="btn" id="model-add" onclick="addProfile()">' + esc(t('model.add_profile')) + '</button></div>';
  var edited = profiles[MODEL_EDIT];
  if (edited) {
    var at = 'api_profiles.' + MODEL_EDIT + '.';
    html += '<div class="card" id="model-editor"><h3>' + esc(t('model.edit_profile')) + '</h3>' +
      fieldHtml({ label: t('model.name'), path: at + 'name', id: 'profile-name', onchange: 'redrawModel()' }) + fieldHtml({ label: t('model.model'), path: at + 'model', id: 'profile-model' }) +
      fieldHtml({ label: t('model.base_url'), path: at + 'base_url', id: 'profile-base-url' }) + fieldHtml({ label: t('model.api_key'), path: at + 'api_key', kind: 'secret', id: 'profile-api-key' }) +
      fieldHtml({ label: t('model.gemini'), path: at + 'gemini_mode', kind: 'bool', value: edited.gemini_mode === true }) +
      fieldHtml({ label: t('model.enable_profile'), path: at + 'enabled', kind: 'bool', value: edited.enabled !== false }) +
      fieldHtml({ label: t('model.priority'), path: at + 'priority', kind: 'int', fallback: 0 }) + '</div>';
  }
  return html + '<div class="card">' + saveBar('<button type="button" class="btn" onclick="testModel()">' + esc(t('btn.test')) + '</button>') + '</div>';
}
function redrawModel() { redraw('model', drawModel); refreshManagedModels(); }
function editProfile(i) { MODEL_EDIT = i; redrawModel(); }
function setActiveProfile(i) { CFG.active_api_id = CFG.api_profiles[i].id; redrawModel(); }
function deleteProfile(i) { if (CFG.api_profiles.length < 2) return; CFG.api_profiles.splice(i, 1); redrawModel(); }
function addProfile() {
  var n = CFG.api_profiles.length + 1;
  CFG.api_profiles.push({ id: 'api_' + n, name: 'API ' + n, base_url: '', api_key: '', model: '', enabled: true, priority: n - 1, gemini_mode: false });
  MODEL_EDIT = n - 1;
  redrawModel();
}
async function testModel() {
  if (!(await saveFullCfg())) return;
  try {
    var reply = await api('POST', {}, '/api/test');
    if (reply && reply.ok !== false && !reply.error) setCfgStatus('✓ ' + (reply.message || t('model.test_ok')), true);
    else setCfgStatus('✗ ' + ((reply && reply.error) || t('toast.failed')), false);
  } catch (e) { setCfgStatus('✗ ' + (e.message || t('toast.failed')), false); }
}

// Fills the managed-model select; runs on a timer on every screen and does nothing without it.
async function refreshManagedModels() {
  var select = $('managed-model');
  if (!select || !CFG) return;
  var current = (CFG.managed_ai && CFG.managed_ai.model) || 'auto';
  var options = [];
  try {
    var reply = await api('GET', null, '/api/managed/models');
    options = (Array.isArray(reply.models) ? reply.models : []).map(function (m) {
      return typeof m === 'string' ? { id: m, name: m } : { id: m.id, name: m.name || m.id, points: m.points_per_1m };
    }).filter(function (m) { return m.id && m.id !== 'auto'; });
  } catch (e) { options = []; }
  select = $('managed-model');
  if (!select) return;
  var rows = [{ id: 'auto', label: t('model.managed_auto') }].concat(options.map(function (m) {
    var label = m.name !== m.id ? m.name + ' · ' + m.id : m.id;
    if (m.points !== undefined && m.points !== null) label += t('model.points_per_1m').replace('{points}', String(m.points));
    return { id: m.id, label: label };
  }));
  if (!rows.some(function (r) { return r.id === current; })) rows.push({ id: current, label: current });
  select.innerHTML = '<optgroup label="Pelora">' + rows.map(function (r) { return '<option value="' + esc(r.id) + '">' + esc(r.label) + '</option>'; }).join('') + '</optgroup>';
  select.value = current;
}
async function chooseManagedModel(model) {
  try {
    var reply = await api('POST', { model: model }, '/api/managed/model');
    if (!reply || reply.ok === false) throw new Error((reply && reply.error) || '');
    var chosen = reply.model || model;
    cfgObject('managed_ai', {}).model = chosen;
    toast(t('model.managed_model') + ': ' + chosen, true);
  } catch (e) {
    toast(t('toast.failed') + e.message, false);
    refreshManagedModels();
  }
}

// ---- agents screen ----------------------------------------------------------------------------------

var EDITOR_DENY = ['run_shell_command', 'bg_shell', 'terminal_command', 'run_project_tests', 'web_search', 'fetch_url', 'download_file', 'copy_website',
  'browser_navigate', 'browser_snapshot', 'browser_act', 'browser_status'];
var TONES = [['Balanced', '均衡'], ['Formal', '正式'], ['Casual', '轻松'], ['Technical', '技术向'], ['Friendly', '友好']];
var TIERS = [['', '跟随全局'], ['Core', '核心'], ['Standard', '标准'], ['Extended', '扩展']];

function renderAgents(main) { drawCfgScreen(main, 'agents', drawAgents, false); }
function redrawAgents() { redraw('agents', drawAgents); }

function agentList() {
  var hidden = Array.isArray(CFG.hidden_builtin_agent_ids) ? CFG.hidden_builtin_agent_ids : [];
  var customs = Array.isArray(CFG.custom_agents) ? CFG.custom_agents : [];
  return BUILTIN_AGENTS.filter(function (a) { return hidden.indexOf(a.id) < 0; }).map(function (a) { return { id: a.id, name: a.name || a.id, builtin: true }; })
    .concat(customs.map(function (c) { return { id: c.id, name: c.name || c.id, builtin: false, custom: c }; }));
}
function customAgent(id) { return (Array.isArray(CFG.custom_agents) ? CFG.custom_agents : []).filter(function (c) { return c.id === id; })[0] || null; }

function drawAgents() {
  var agents = agentList();
  if (!agents.some(function (a) { return a.id === AGENT_EDIT; })) AGENT_EDIT = agents[0] ? agents[0].id : 'assistant';
  var id = AGENT_EDIT;
  var custom = customAgent(id);
  var builtin = BUILTIN_AGENTS.some(function (a) { return a.id === id; });
  var hidden = Array.isArray(CFG.hidden_builtin_agent_ids) ? CFG.hidden_builtin_agent_ids : [];
  var html = '<div class="card"><h3>' + esc(t('agents.title')) + '</h3><p class="muted small">' + esc(t('agents.hint')) + '</p><div class="row">' +
    '<select id="agent-pick" onchange="AGENT_EDIT=this.value;redrawAgents()">' + agents.map(function (a) {
      return '<option value="' + esc(a.id) + '"' + (a.id === id ? ' selected' : '') + '>' + esc(a.name) + '</option>';
    }).join('') + '</select>';
  BUILTIN_AGENTS.forEach(function (a) {
    if (hidden.indexOf(a.id) >= 0) html += '<button type="button" class="btn" onclick=\'unhideBuiltin(' + jattr(a.id) + ')\'>恢复内置 ' + esc(a.name) + '</button>';
  });
  if (builtin && hidden.indexOf(id) < 0) html += '<button type="button" class="btn" onclick=\'hideBuiltin(' + jattr(id) + ')\'>隐藏内置</button>';
  if (custom) html += '<button type="button" class="btn danger" onclick=\'deleteCustomAgent(' + jattr(id) + ')\'>删除自定义</button>';
  html += '<button type="button" class="btn" id="agent-add" onclick="addCustomAgent()">➕ 新增</button>' +
    '<button type="button" class="btn" onclick=\'restoreSoul(' + jattr(id) + ')\'>恢复默认人格</button></div></div>';
  if (custom) {
    var ci = CFG.custom_agents.indexOf(custom);
    var at = 'custom_agents.' + ci + '.';
    html += card('自定义 Agent 基础信息', fieldHtml({ label: '名称', path: at + 'name', onchange: 'redrawAgents()' }) + fieldHtml({ label: '描述', path: at + 'description' }) +
      fieldHtml({ label: 'System Prompt', path: at + 'system_prompt', kind: 'area', rows: 5 }));
  }
  var bindings = CFG.agent_api_bindings && typeof CFG.agent_api_bindings === 'object' ? CFG.agent_api_bindings : {};
  var bound = bindings[id] || (custom && custom.api_id) || '';
  var profiles = Array.isArray(CFG.api_profiles) ? CFG.api_profiles : [];
  html += card('', '<label class="field"><span>模型 API 绑定</span><select id="agent-api" onchange="bindAgentApi(this.value)"><option value="">' +
    esc('跟随全局（' + (CFG.active_api_id || '未设置') + '）') + '</option>' + profiles.map(function (p) {
      return '<option value="' + esc(p.id) + '"' + (p.id === bound ? ' selected' : '') + '>' + esc((p.name || p.id) + ' · ' + (p.model || '')) + '</option>';
    }).join('') + '</select></label>');
  html += drawCapabilities(id) + drawPersona(id);
  return html + '<div class="card">' + saveBar() + '</div>';
}

function hideBuiltin(id) {
  if (!Array.isArray(CFG.hidden_builtin_agent_ids)) CFG.hidden_builtin_agent_ids = [];
  if (CFG.hidden_builtin_agent_ids.indexOf(id) < 0) CFG.hidden_builtin_agent_ids.push(id);
  AGENT_EDIT = 'assistant';
  redrawAgents();
}
function unhideBuiltin(id) {
  CFG.hidden_builtin_agent_ids = (CFG.hidden_builtin_agent_ids || []).filter(function (x) { return x !== id; });
  redrawAgents();
}
function deleteCustomAgent(id) {
  CFG.custom_agents = (CFG.custom_agents || []).filter(function (c) { return c.id !== id; });
  AGENT_EDIT = 'assistant';
  redrawAgents();
}
function addCustomAgent() {
  if (!Array.isArray(CFG.custom_agents)) CFG.custom_agents = [];
  var n = CFG.custom_agents.length + 1;
  CFG.custom_agents.push({ id: 'custom_' + n, name: '自定义 Agent ' + n, description: '', system_prompt: '你是一个 AI 助手。' });
  AGENT_EDIT = 'custom_' + n;
  redrawAgents();
}
// The binding table is the one place that holds an agent's API: a custom agent's own api_id is
// nulled whichever way the choice goes.
function bindAgentApi(value) {
  var bindings = cfgObject('agent_api_bindings', {});
  if (value) bindings[AGENT_EDIT] = value; else dropMember(bindings, AGENT_EDIT);
  var custom = customAgent(AGENT_EDIT);
  if (custom) custom.api_id = null;
}
async function restoreSoul(id) {
  try {
    var reply = await api('GET', null, '/api/agents/soul-default?agent=' + encodeURIComponent(id));
    if (reply && reply.error) throw new Error(reply.error);
    cfgObject('agent_init.agents', {})[id] = reply;
    redrawAgents();
  } catch (e) { setCfgStatus(e.message, false); }
}

function capabilityEntry(id) { var caps = pathGet(CFG, 'task.agent_capabilities'); return caps && caps[id] ? caps[id] : null; }
function drawCapabilities(id) {
  var entry = capabilityEntry(id);
  var html = '<p class="muted small">未配置 = 不限制。顺序：全局 Deny → 档位上限 → 白名单 → 黑名单。空 tools_allow 委派时降级为全局工具集。</p>' +
    '<label class="switch"><input type="checkbox" id="cap-enabled"' + (entry ? ' checked' : '') + ' onchange="toggleCapability(this.checked)"> 为此 Agent 启用能力条目</label>';
  if (entry) {
    var list = function (key, on, label, box) {
      return '<label class="switch"><input type="checkbox"' + (on ? ' checked' : '') + ' onchange=\'toggleCapList(' + jattr(key) + ',this.checked)\'> ' + esc(box) + '</label>' +
        '<label class="field"><span>' + esc(label) + '</span><input type="text" id="cap-' + esc(key) + '" value="' + esc((entry[key] || []).join(', ')) + '"' + (on ? '' : ' disabled') +
        ' onchange=\'setCapList(' + jattr(key) + ',this.value,false)\'></label>';
    };
    html += list('tools_allow', Array.isArray(entry.tools_allow), '工具白名单（逗号分隔）', '启用工具白名单') +
      '<label class="field"><span>工具黑名单（逗号分隔）</span><input type="text" id="cap-tools_deny" value="' + esc((entry.tools_deny || []).join(', ')) + '" onchange=\'setCapList("tools_deny",this.value,true)\'></label>' +
      '<label class="field"><span>档位上限</span><select onchange="setCapTier(this.value)">' + TIERS.map(function (p) {
        return '<option value="' + esc(p[0]) + '"' + ((entry.max_tier || '') === p[0] ? ' selected' : '') + '>' + esc(p[1]) + '</option>';
      }).join('') + '</select></label>' +
      list('skills_allow', Array.isArray(entry.skills_allow), '技能白名单（技能 id，逗号分隔）', '启用技能白名单');
    if (id === 'editor') html += '<button type="button" class="btn" onclick="resetEditorCaps()">恢复 editor 默认（无 shell / 网络）</button>';
  }
  return card('能力限制（工具 / 技能）', html);
}
function toggleCapability(on) {
  var caps = cfgObject('task.agent_capabilities', {});
  if (on) caps[AGENT_EDIT] = AGENT_EDIT === 'editor' ? { tools_deny: EDITOR_DENY.slice() } : {};
  else dropMember(caps, AGENT_EDIT);
  redrawAgents();
}
function toggleCapList(key, on) {
  var entry = capabilityEntry(AGENT_EDIT);
  if (!entry) return;
  var field = $('cap-' + key);
  if (on) entry[key] = splitList(field ? field.value : ''); else dropMember(entry, key);
  redrawAgents();
}
function setCapList(key, text, removeEmpty) {
  var entry = capabilityEntry(AGENT_EDIT);
  if (!entry) return;
  var items = splitList(text);
  if (removeEmpty && !items.length) dropMember(entry, key); else entry[key] = items;
}
function setCapTier(value) {
  var entry = capabilityEntry(AGENT_EDIT);
  if (!entry) return;
  if (value) entry.max_tier = value; else dropMember(entry, 'max_tier');
}
function resetEditorCaps() { cfgObject('task.agent_capabilities', {}).editor = { tools_deny: EDITOR_DENY.slice() }; redrawAgents(); }

// Focusing a persona field creates the agent's entry first, so a field edits a real copy.
function ensurePersona(id) {
  var agents = cfgObject('agent_init.agents', {});
  if (!agents[id] || typeof agents[id] !== 'object') {
    agents[id] = { display_name: '', role_description: '', tone: 'Balanced', soul: '', operating_rules: '', user_context: '', custom_instructions: '', customized: false };
  }
}
function drawPersona(id) {
  var entry = pathGet(CFG, 'agent_init.agents') ? CFG.agent_init.agents[id] : undefined;
  var at = 'agent_init.agents.' + id + '.';
  var focus = 'ensurePersona(' + JSON.stringify(id) + ')';
  var text = function (key, label, kind) {
    return fieldHtml({ label: label, path: at + key, kind: kind || 'text', value: entry ? entry[key] : '', onfocus: focus,
      placeholder: key === 'display_name' && !entry ? '（使用内置默认，点「恢复默认人格」可写入可编辑副本）' : '' });
  };
  return card('人格配置', fieldHtml({ label: '全局用户上下文（USER，所有 Agent 共享）', path: 'agent_init.global_user_context', kind: 'area' }) +
    text('display_name', '显示名称') + text('role_description', '角色描述') +
    '<label class="field"><span>语气</span><select onfocus="' + esc(focus) + '" onchange=\'ensurePersona(' + jattr(id) + ');cfgWrite(' + jattr(at + 'tone') + ',"text",this)\'>' +
    TONES.map(function (p) { return '<option value="' + p[0] + '"' + (entry && entry.tone === p[0] ? ' selected' : '') + '>' + esc(p[1]) + '</option>'; }).join('') + '</select></label>' +
    text('soul', 'SOUL（性格与价值观）', 'area') + text('operating_rules', '行为规则（AGENTS）', 'area') + text('user_context', '用户上下文（USER）', 'area') +
    text('custom_instructions', '附加指令', 'area') +
    '<label class="switch"><input type="checkbox"' + (entry && entry.customized ? ' checked' : '') + ' onfocus="' + esc(focus) + '" onchange=\'ensurePersona(' + jattr(id) + ');cfgWrite(' + jattr(at + 'customized') + ',"bool",this)\'> 已自定义人格</label>');
}

// ---- permissions screen -----------------------------------------------------------------------------

var PERM_SAFETY_KEYS = ['sec_allow_curl_wget', 'sec_allow_pipe_to_shell', 'sec_allow_base64_exec', 'sec_block_destructive'];
function renderPerm(main) { drawCfgScreen(main, 'perm', drawPerm, true); }
function permDefaults() {
  cfgObject('permissions.file', { read: true, write: false });
  cfgObject('permissions.project', { read: true, write: false });
  var system = cfgObject('permissions.system', { shell: false });
  if (system.sudo === undefined) system.sudo = system.shell === true;
  cfgObject('permissions.app', { control: false });
  cfgObject('permissions.network', { web_search: true });
}
function drawPerm() {
  permDefaults();
  var p = CFG.permissions;
  var roots = Array.isArray(CFG.authorized_roots) ? CFG.authorized_roots : [];
  return '<div class="card"><h3>操作权限</h3><h4>系统命令</h4>' +
    fieldHtml({ label: '允许 Shell 执行（run_shell_command / terminal_command）', path: 'permissions.system.shell', kind: 'bool', id: 'perm-shell', onchange: 'onShellChange(this.checked)' }) +
    fieldHtml({ label: '允许 Sudo 提权（sudo 命令，需密码或 sudoers NOPASSWD）', path: 'permissions.system.sudo', kind: 'bool', id: 'perm-sudo', disabled: !p.system.shell }) +
    fieldHtml({ label: 'Sudo 密码（ASKPASS，本地加密）', path: 'permissions.system.sudo_password', kind: 'secret', placeholder: '留空不修改' }) +
    '<p class="muted small">开启 Sudo 后，AI 通过 SUDO_ASKPASS 非交互执行 sudo；未填密码时需配置 sudoers NOPASSWD。</p></div>' +
    // The permission switches once, then the command safety switches with the presets.
    card('', renderSchemaGroup('permissions', ['perm_system_shell', 'perm_system_sudo', 'perm_system_sudo_password'].concat(PERM_SAFETY_KEYS))) +
    card('', (ADMIN_SCHEMA ? PERM_SAFETY_KEYS.map(schemaFieldHtml).join('') : '') +
      '<div class="row"><button type="button" class="btn" onclick="permPreset(true)">全部权限</button><button type="button" class="btn" onclick="permPreset(false)">只读</button></div>') +
    card('', renderSchemaGroup('automation_hook') + renderSchemaGroup('secret_guard') + renderSchemaGroup('auth')) +
    card('', fieldHtml({ label: 'HTTP API Token', path: 'api_token', kind: 'secret', placeholder: '留空表示不修改' }) +
      fieldHtml({ label: 'Admin Token', path: 'admin_password', kind: 'secret', placeholder: '留空表示不修改' })) +
    card('工作区目录', fieldHtml({ label: '活动项目根', path: 'project_root', kind: 'nulltext' }) + fieldHtml({ label: '默认工作目录', path: 'default_workspace', kind: 'nulltext' }) +
      (roots.length ? '<ul>' + roots.map(function (r) { return '<li><code>' + esc(r) + '</code></li>'; }).join('') + '</ul>' : '') +
      '<p class="muted small">授权目录在「' + esc(t('nav.project')) + '」页面添加或撤销。</p><p class="muted small">字段说明来自 /api/config/schema。</p>') +
    '<div class="card">' + saveBar() + '</div>';
}
// Clearing shell clears sudo in the same change; sudo is offered only with shell on.
function onShellChange(on) {
  permDefaults();
  if (!on) CFG.permissions.system.sudo = false;
  redraw('perm', drawPerm);
}
// Presets change the switches only: the sudo password and the tool overrides stay.
function permPreset(all) {
  permDefaults();
  var p = CFG.permissions;
  p.file.read = true; p.project.read = true;
  p.file.write = all; p.project.write = all;
  p.system.shell = all; p.system.sudo = all;
  p.app.control = all; p.network.web_search = all;
  redraw('perm', drawPerm);
}

// ---- search screen ----------------------------------------------------------------------------------

var SEARCH_ALIASES = { duckduckgo: 'duck_duck_go', googlecse: 'google_cse', google: 'google_cse', semanticscholar: 'semantic_scholar' };
function normalSearchProvider(name) {
  var lower = String(name || '').toLowerCase();
  return SEARCH_ALIASES[lower] || lower || 'duck_duck_go';
}
function renderSearch(main) { drawCfgScreen(main, 'search', drawSearch, true); }
function drawSearch() {
  var ws = cfgObject('web_search', { enabled: false, default_provider: 'duck_duck_go', max_results: 8 });
  ws.default_provider = normalSearchProvider(ws.default_provider);
  ws.fetch_provider = ws.fetch_provider === 'deepseek' ? 'deepseek' : 'native';
  var webSearch = pathGet(CFG, 'permissions.network.web_search');
  return '<div class="card"><h3>联网搜索</h3>' + renderSchemaGroup('search') +
    fieldHtml({ label: '启用联网搜索', path: 'web_search.enabled', kind: 'bool', value: ws.enabled !== false }) +
    fieldHtml({ label: '每次最多结果数', path: 'web_search.max_results', kind: 'int', fallback: 8 }) +
    fieldHtml({ label: '允许 AI 调用 web_search 工具', path: 'permissions.network.web_search', kind: 'bool', value: webSearch !== false }) +
    fieldHtml({ label: '默认平台', path: 'web_search.default_provider', kind: 'select', id: 'search-provider', options: SEARCH_PROVIDERS.map(function (p) { return [p.id, p.name]; }) }) +
    fieldHtml({ label: '抓取后端', path: 'web_search.fetch_provider', kind: 'select', options: [['native', t('search.fetch_native')], ['deepseek', t('search.fetch_deepseek')]] }) +
    '<h4>API 密钥（按需）</h4>' + ['brave_api_key', 'bing_api_key', 'google_api_key', 'google_cx', 'serper_api_key', 'deepseek_api_key', 'semantic_scholar_api_key'].map(function (k) {
      return fieldHtml({ label: k, path: 'web_search.' + k, kind: 'secret' });
    }).join('') + saveBar() + '</div>';
}

// ---- tools screen -----------------------------------------------------------------------------------

var TOOLS_LIST = [];
function renderTools(main) {
  drawCfgScreen(main, 'tools', drawTools, true);
  api('GET', null, '/api/tools').then(function (reply) {
    TOOLS_LIST = Array.isArray(reply.tools) ? reply.tools : [];
    var box = $('tool-list');
    if (box) box.outerHTML = drawToolList();
  }).catch(function () { TOOLS_LIST = []; });
}
function redrawTools() { redraw('tools', drawTools); }
async function reloadKind(kind, statusId) {
  var el = $(statusId || 'cfg-status');
  try {
    var reply = await api('POST', { kind: kind }, '/api/reload');
    if (reply && reply.ok === false) throw new Error(reply.error || '失败');
    if (el) el.innerHTML = statusBox((reply && reply.message) || '已重载', true);
  } catch (e) { if (el) el.innerHTML = statusBox(e.message || '失败', false); }
}
function drawToolList() {
  return '<div class="card" id="tool-list"><h3>' + esc('工具清单 (' + TOOLS_LIST.length + ')') + '</h3>' + TOOLS_LIST.map(function (tool) {
    return '<div class="list-row"><strong>' + esc(tool.name) + '</strong> <span class="muted small">' + esc('[' + tool.category + '] runtime:' + tool.runtime + ' 风险:' + tool.risk + ' · ' + tool.mode) +
      '</span><div class="muted small">' + esc(tool.description) + '</div></div>';
  }).join('') + '</div>';
}
function drawTools() {
  var task = cfgObject('task', { delegation_auto_write_tools: true, steering_enabled: true, skills_lazy_load: false, skills_catalog_mode: 'full',
    plan_mode: 'auto', require_plan_approval: false, batch_confirm_writes: true, delegation_worktree: true, workflow_dag_enabled: true, workflow_max_parallel: 3,
    workflow_auto_advance: true, session_trace: false, agent_teams_enabled: false });
  var dod = cfgObject('task.completion_criteria', { tests_must_pass: false, max_diagnostics: null, allowed_path_prefixes: [], allow_skip_when_unavailable: true, doc_file_extensions: [] });
  cfgObject('task.delegation', { max_spawn_depth: 2, iteration_budget: 90, spawn_paused: false, inherit_mcp_toolsets: true });
  cfgObject('task.terminal', { backend: 'local', docker_image: 'ubuntu:22.04', ssh_target: '', ssh_workdir: '' });
  cfgObject('task.hooks', { enabled: false, timeout_secs: 30, pre_tool: '', post_tool: '' });
  var mcp = cfgObject('task.mcp', { enabled: false, auto_start: true, warm_on_start: false, servers: [] });
  if (!Array.isArray(mcp.servers)) mcp.servers = [];
  cfgObject('browser', { enabled: false, helper_script: '', headless: true, timeout_secs: 30, fallback_fetch: true });
  var perms = cfgObject('permissions', {});
  if (!Array.isArray(perms.tool_overrides)) perms.tool_overrides = [];
  var intent = pathGet(CFG, 'task.intent_classifier.mode');
  var yes = function (label, path) { return fieldHtml({ label: label, path: path, kind: 'bool' }); };
  var num = function (label, path, fallback) { return fieldHtml({ label: label, path: path, kind: 'int', fallback: fallback }); };
  var html = '<div class="card"><h3>任务策略</h3><div class="row">' +
    '<button type="button" class="btn" onclick=\'reloadKind("tools","tools-reload")\'>重载工具插件</button><button type="button" class="btn" onclick=\'reloadKind("mcp","tools-reload")\'>重连 MCP</button>' +
    '<button type="button" class="btn" onclick=\'reloadKind("all","tools-reload")\'>全部重载</button></div><div id="tools-reload"></div>' +
    fieldHtml({ label: '任务预设', path: 'task.profile', kind: 'select', options: [['standard', '标准'], ['long_running', '长任务']] }) + renderSchemaGroup('task') +
    yes('子 Agent 写工具就地执行', 'task.delegation_auto_write_tools') + yes('Steering 忙时纠偏', 'task.steering_enabled') + yes('技能渐进披露（load_skill）', 'task.skills_lazy_load') +
    fieldHtml({ label: '技能目录档位', path: 'task.skills_catalog_mode', kind: 'select', options: [['full', '完整（名称+描述+路径）'], ['summary', '摘要（名称/id）'], ['root_only', '仅根目录']] }) +
    fieldHtml({ label: '工具分级上限', path: 'max_tier', kind: 'select', value: CFG.max_tier || 'Standard', options: [['Core', '核心'], ['Standard', '标准（默认）'], ['Extended', '扩展']] }) +
    '<label class="switch"><input type="checkbox"' + (intent === 'on' || intent === 'shadow' ? ' checked' : '') + ' onchange=\'pathSet(CFG,"task.intent_classifier.mode",this.checked?"on":"off")\'> 启用 LLM 意图分类器</label></div>';
  html += card('开发工作流', fieldHtml({ label: 'Plan Mode', path: 'task.plan_mode', kind: 'select', options: [['auto', '自动'], ['explore', '探索'], ['execute', '执行']] }) +
    yes('计划须用户批准', 'task.require_plan_approval') + yes('同轮写操作批次批准', 'task.batch_confirm_writes') + yes('委派 git worktree 隔离（成功后自动合并）', 'task.delegation_worktree') +
    yes('Workflow DAG', 'task.workflow_dag_enabled') + num('DAG 并行节点', 'task.workflow_max_parallel', 3) + yes('DAG 自动推进', 'task.workflow_auto_advance') +
    yes('会话 Trace JSONL', 'task.session_trace') + yes('Agent Teams（实验）', 'task.agent_teams_enabled'));
  html += card('完成标准 (DoD)', yes('tests_must_pass', 'task.completion_criteria.tests_must_pass') +
    '<label class="field"><span>max_diagnostics</span><input type="number" placeholder="不限" value="' + esc(dod.max_diagnostics === null || dod.max_diagnostics === undefined ? '' : dod.max_diagnostics) +
    '" onchange=\'pathSet(CFG,"task.completion_criteria.max_diagnostics",this.value.trim()===""?null:(parseInt(this.value,10)||0))\'></label>' +
    fieldHtml({ label: 'allowed_path_prefixes', path: 'task.completion_criteria.allowed_path_prefixes', kind: 'list' }) +
    yes('allow_skip_when_unavailable', 'task.completion_criteria.allow_skip_when_unavailable') +
    fieldHtml({ label: 'doc_file_extensions', path: 'task.completion_criteria.doc_file_extensions', kind: 'list' }));
  html += card('委派', num('max_spawn_depth', 'task.delegation.max_spawn_depth', 2) + num('iteration_budget', 'task.delegation.iteration_budget', 90) +
    yes('spawn_paused', 'task.delegation.spawn_paused') + yes('inherit_mcp_toolsets', 'task.delegation.inherit_mcp_toolsets'));
  html += card('Shell 后端', fieldHtml({ label: 'backend', path: 'task.terminal.backend', kind: 'select', options: [['local', '本机'], ['docker', 'Docker'], ['ssh', 'SSH']] }) +
    fieldHtml({ label: 'docker_image', path: 'task.terminal.docker_image' }) + fieldHtml({ label: 'ssh_target', path: 'task.terminal.ssh_target', placeholder: 'user@host' }) +
    fieldHtml({ label: 'ssh_workdir', path: 'task.terminal.ssh_workdir' }) + '<p class="muted small">Docker 后端把项目根以读写方式挂载到 /workspace，并在那里执行命令。</p>');
  html += card('Hooks', yes('enabled', 'task.hooks.enabled') + num('timeout_secs', 'task.hooks.timeout_secs', 30) + fieldHtml({ label: 'pre_tool', path: 'task.hooks.pre_tool' }) +
    fieldHtml({ label: 'post_tool', path: 'task.hooks.post_tool' }));
  html += card('MCP（stdio / Streamable HTTP）', yes('enabled', 'task.mcp.enabled') + yes('auto_start', 'task.mcp.auto_start') + yes('warm_on_start', 'task.mcp.warm_on_start') +
    mcp.servers.map(function (s, i) {
      var at = 'task.mcp.servers.' + i + '.';
      return '<div class="row list-row">' + fieldHtml({ label: 'name', path: at + 'name' }) + fieldHtml({ label: 'command', path: at + 'command' }) + fieldHtml({ label: 'url', path: at + 'url' }) +
        fieldHtml({ label: 'transport', path: at + 'transport', kind: 'select', value: s.transport || 'auto', options: [['auto', '自动'], ['http', 'Streamable HTTP'], ['sse', '旧版 SSE']] }) +
        '<label class="field"><span>args</span><input type="text" value="' + esc((s.args || []).join(' ')) + '" onchange=\'CFG.task.mcp.servers[' + i + '].args=splitList(this.value,true)\'></label>' +
        '<button type="button" class="btn danger" onclick="CFG.task.mcp.servers.splice(' + i + ',1);redrawTools()">' + esc(t('btn.delete')) + '</button></div>';
    }).join('') + '<button type="button" class="btn" onclick="CFG.task.mcp.servers.push({name:\'\',command:\'\',url:\'\',args:[],transport:\'auto\'});redrawTools()">添加 MCP 服务器</button>');
  html += card('浏览器自动化（Playwright）', yes('enabled', 'browser.enabled') + fieldHtml({ label: 'helper_script', path: 'browser.helper_script' }) + yes('headless', 'browser.headless') +
    num('timeout_secs', 'browser.timeout_secs', 30) + yes('fallback_fetch', 'browser.fallback_fetch'));
  html += card('单工具权限覆盖', perms.tool_overrides.map(function (o, i) {
    return '<div class="row list-row"><span class="grow">' + esc(o.tool_name) + '</span>' + fieldHtml({ label: 'mode', path: 'permissions.tool_overrides.' + i + '.mode', kind: 'select', options: [['Allow', 'Allow'], ['Confirm', 'Confirm'], ['Deny', 'Deny']] }) +
      '<button type="button" class="btn danger" onclick="CFG.permissions.tool_overrides.splice(' + i + ',1);redrawTools()">' + esc(t('btn.delete')) + '</button></div>';
  }).join('') + '<div class="row"><input type="text" id="override-name" placeholder="tool_name"><button type="button" class="btn" onclick="addToolOverride()">添加</button></div>');
  return html + '<div class="card">' + saveBar() + '</div>' + drawToolList();
}
function addToolOverride() {
  var name = ($('override-name').value || '').trim();
  if (!name) return;
  CFG.permissions.tool_overrides.push({ tool_name: name, mode: 'Confirm' });
  redrawTools();
}

// ---- memory screen ----------------------------------------------------------------------------------

var MEMORY_FIELDS = [
  ['auto_index_project', '打开项目后自动索引', true], ['inject_notes', '每轮注入用户笔记', true], ['inject_global_knowledge', '每轮注入全局共享知识库', true],
  ['auto_consolidate', '自动巩固对话事实', false], ['keep_recent_turns', '保留最近对话轮数', 6], ['summarize_after_turns', '超过后轮次压缩摘要', 10],
  ['max_tool_result_chars', '工具结果外置阈值（字符）', 4000], ['max_summary_chars', '滚动摘要最大字符', 3000], ['worklog_interval', '工作日记间隔（0=禁用）', 10],
  ['note_preferences', '记录用户偏好', true], ['note_lessons', '记录经验教训', true], ['note_patterns', '记录成功模式', true], ['note_facts', '记录项目事实', true]];
var DREAMING_FIELDS = [
  ['enabled', '启用梦境扫掠', false], ['frequency', 'Cron 频率', '0 3 * * *'], ['lookback_days', '回溯天数', 7], ['min_recall_count', 'Deep 最少 recall', 2],
  ['deep_score_threshold', 'Deep 综合分门槛', 0.55, true], ['promote_importance', '晋升 importance', 0.75, true], ['promote_to_knowledge', '晋升写入全局知识库', false],
  ['ingest_transcripts', '从 transcript 提取候选', true], ['require_confirm_deep', 'Deep 仅 staging 须手动晋升', false], ['fan_out_all_agents', '对所有 Agent 扇出扫掠', true]];
function memoryFieldsHtml(base, rows) {
  var defaults = {};
  rows.forEach(function (r) { defaults[r[0]] = r[2]; });
  cfgObject(base, defaults);
  return rows.map(function (r) {
    var path = base + '.' + r[0];
    if (typeof r[2] === 'boolean') return fieldHtml({ label: r[1], path: path, kind: 'bool' });
    if (typeof r[2] === 'number') return fieldHtml({ label: r[1], path: path, kind: r[3] ? 'num' : 'int', fallback: r[2], step: r[3] ? '0.05' : undefined, min: r[3] ? 0 : undefined, max: r[3] ? 1 : undefined });
    return fieldHtml({ label: r[1], path: path });
  }).join('');
}
function renderMemory(main) {
  if (!TOKEN) { main.innerHTML = lockedHint('请先点右上角「解锁」登录后再管理记忆与知识库。'); return; }
  drawCfgScreen(main, 'memory', function () {
    return '<div class="card"><h3>外置记忆与上下文压缩</h3>' + renderSchemaGroup('memory') + memoryFieldsHtml('memory', MEMORY_FIELDS) + '</div>' +
      card('梦境巩固（Dreaming）', memoryFieldsHtml('memory.dreaming', DREAMING_FIELDS)) + '<div class="card">' + saveBar() + '</div>';
  }, true);
}

// ---- e-mail screen ----------------------------------------------------------------------------------

function emailKeys(prefix) { return ['from', 'host', 'port', 'user', 'pass', 'verify_cert', 'tls'].map(function (k) { return prefix + k; }); }
function renderEmail(main) {
  drawCfgScreen(main, 'email', function () {
    if (CFG.smtp_verify_cert === undefined) CFG.smtp_verify_cert = true;
    if (CFG.imap_verify_cert === undefined) CFG.imap_verify_cert = true;
    var imapKeys = ['imap_host', 'imap_port', 'imap_user', 'imap_pass', 'imap_verify_cert', 'imap_tls'];
    var smtpKeys = emailKeys('smtp_');
    var schemaEmail = ADMIN_SCHEMA && Array.isArray(ADMIN_SCHEMA['x-groups']) ? ((ADMIN_SCHEMA['x-groups'].filter(function (g) { return g.id === 'email'; })[0] || {}).fields || []) : [];
    var own = smtpKeys.concat(imapKeys);
    var smtpOnly = schemaEmail.filter(function (k) { return /^smtp_/.test(k); });
    var imapOnly = schemaEmail.filter(function (k) { return /^imap_/.test(k); });
    return '<div class="card"><h3>电子邮箱（SMTP / IMAP）</h3><h4>发信 SMTP</h4>' + renderSchemaGroup('email', own.concat(imapOnly)) +
      fieldHtml({ label: 'smtp_from', path: 'smtp_from' }) + fieldHtml({ label: 'smtp_host', path: 'smtp_host' }) + fieldHtml({ label: 'smtp_port', path: 'smtp_port', kind: 'int', fallback: 587, empty: 587 }) +
      fieldHtml({ label: 'smtp_user', path: 'smtp_user' }) + fieldHtml({ label: 'smtp_pass', path: 'smtp_pass', kind: 'secret', placeholder: '留空表示不修改' }) +
      fieldHtml({ label: 'smtp_verify_cert', path: 'smtp_verify_cert', kind: 'bool' }) +
      fieldHtml({ label: 'smtp_tls', path: 'smtp_tls', kind: 'select', value: CFG.smtp_tls || 'None', options: [['None', '无加密'], ['StartTls', 'STARTTLS'], ['Tls', 'TLS/SSL']] }) +
      '<h4>收信 IMAP</h4>' + renderSchemaGroup('email', own.concat(smtpOnly)) +
      fieldHtml({ label: 'imap_host', path: 'imap_host' }) + fieldHtml({ label: 'imap_port', path: 'imap_port', kind: 'int', fallback: 993, empty: 993 }) +
      fieldHtml({ label: 'imap_user', path: 'imap_user' }) + fieldHtml({ label: 'imap_pass', path: 'imap_pass', kind: 'secret', placeholder: '留空表示不修改' }) +
      fieldHtml({ label: 'imap_verify_cert', path: 'imap_verify_cert', kind: 'bool' }) +
      fieldHtml({ label: 'imap_tls', path: 'imap_tls', kind: 'select', value: CFG.imap_tls || 'Tls', options: [['Tls', 'TLS/SSL'], ['StartTls', 'STARTTLS'], ['None', '无加密']] }) +
      '<div class="row"><button type="button" class="btn primary" onclick="saveFullCfg()">保存配置</button><button type="button" class="btn" onclick="testEmail()">测试连接</button>' +
      '<button type="button" class="btn" onclick="renderCurrent()">重新加载</button></div><div id="cfg-status"></div></div>';
  }, true);
}
async function testEmail() {
  try {
    var reply = await api('POST', {}, '/api/test/email');
    if (reply && reply.ok === false) throw new Error(reply.error || '失败');
    setCfgStatus((reply && reply.message) || '测试成功', true);
  } catch (e) { setCfgStatus(e.message || '失败', false); }
}

// ---- channels screen --------------------------------------------------------------------------------

async function channelAction(id, params) {
  var reply = await api('POST', { id: id, params: params || {} }, '/api/channels/action');
  if (reply && reply.ok === false) throw new Error(reply.error || 'channel action failed');
  return reply && reply.result !== undefined ? reply.result : reply;
}
function renderChannels(main) {
  drawCfgScreen(main, 'channels', function () {
    var groups = ADMIN_SCHEMA && Array.isArray(ADMIN_SCHEMA['x-channel-groups']) ? ADMIN_SCHEMA['x-channel-groups'] : null;
    var html = '<div class="card"><h3>消息频道</h3><p class="muted small">保存后会尝试启动已启用的机器人；正在运行的机器人更换 Token 后需要重新启动通道。</p></div>';
    if (!groups) html += '<div class="card muted">配置 schema 未加载，无法生成频道表单；请刷新或检查 /api/config/schema。</div>';
    else {
      html += groups.map(function (g) {
        var enablePath = g.enable ? ((ADMIN_SCHEMA['x-binds'] && ADMIN_SCHEMA['x-binds'][g.enable]) || g.enable) : '';
        return '<div class="card" data-channel="' + esc(g.id) + '"><h3>' + esc(g.title || g.id) + '</h3>' +
          (enablePath ? fieldHtml({ label: '启用', path: enablePath, kind: 'bool', value: pathGet(CFG, enablePath) === true }) : '') +
          (g.fields || []).filter(function (k) { return k !== g.enable; }).map(schemaFieldHtml).join('') + '</div>';
      }).join('');
    }
    html += '<div class="card" id="pairing-card"><h3>配对管理</h3><p class="muted small">远程用户也可以发送 /pair、/pair 1 与 /pair all。</p><div id="pairing-lists" class="muted">' + esc(t('common.loading')) +
      '</div><div class="row"><input type="text" id="pair-manual" placeholder="telegram:12345" aria-label="手动批准 id"><button type="button" class="btn" onclick=\'pairingDo("pairing_approve",$("pair-manual").value)\'>批准</button>' +
      '<button type="button" class="btn" onclick="loadPairing()">刷新</button></div><div id="pairing-status"></div></div>';
    return html + '<div class="card">' + saveBar('<button type="button" class="btn" onclick="restartChannels()">重新启动通道</button>') + '</div>';
  }, true).then(loadPairing);
}
async function loadPairing() {
  var box = $('pairing-lists');
  if (!box) return;
  try {
    var result = await channelAction('pairing_pending', {});
    var list = function (ids, buttons) {
      ids = Array.isArray(ids) ? ids : [];
      if (!ids.length) return '<div class="muted">无</div>';
      return ids.map(function (id) {
        return '<div class="row list-row" data-pair="' + esc(id) + '"><code class="grow">' + esc(id) + '</code>' + buttons.map(function (b) {
          return '<button type="button" class="btn" onclick=\'pairingDo(' + jattr(b[0]) + ',' + jattr(id) + ')\'>' + esc(b[1]) + '</button>';
        }).join('') + '</div>';
      }).join('');
    };
    box.className = '';
    box.innerHTML = '<h4>待批准</h4>' + list(result.pending, [['pairing_approve', '批准'], ['pairing_reject', '移除']]) + '<h4>已批准</h4>' + list(result.approved, [['pairing_revoke', '撤销']]);
  } catch (e) { box.innerHTML = statusBox(e.message, false); }
}
async function pairingDo(id, code) {
  var status = $('pairing-status');
  try {
    await channelAction(id, { code: String(code || '').trim() });
    if (status) status.innerHTML = statusBox('ok', true);
  } catch (e) { if (status) status.innerHTML = statusBox(e.message, false); }
  loadPairing();
}
async function restartChannels() {
  try {
    var result = await channelAction('channels_reload', {});
    setCfgStatus((result && result.message) || '已尝试启动通道', true);
  } catch (e) { setCfgStatus(e.message, false); }
}

// ---- network screen ---------------------------------------------------------------------------------

function renderNetwork(main) {
  drawCfgScreen(main, 'network', function () {
    cfgObject('openai_gateway', { enabled: true, rate_limit_per_min: 120, default_tool_execution: 'client', models_cache_ttl_secs: 60, max_messages: 256,
      max_content_chars: 128000, max_body_bytes: 4194304, stream_usage: true });
    if (typeof CFG.remote_port !== 'number') CFG.remote_port = 9876;
    var props = ADMIN_SCHEMA && ADMIN_SCHEMA.properties ? Object.keys(ADMIN_SCHEMA.properties).length : 0;
    return card('OpenAI 兼容 API', renderSchemaGroup('gateway') +
        fieldHtml({ label: '默认工具执行', path: 'openai_gateway.default_tool_execution', kind: 'select', value: CFG.openai_gateway.default_tool_execution === 'server' ? 'server' : 'client',
          options: [['client', 'client（返回 tool_calls）'], ['server', 'server']] }) + '<p class="muted small">修改请求体上限后需要重启服务才生效。</p>') +
      '<div class="card"><h3>远程访问与网络</h3>' + renderSchemaGroup('network') +
      fieldHtml({ label: '启用远程访问', path: 'remote_enabled', kind: 'bool' }) + fieldHtml({ label: 'HTTP API', path: 'http_enabled', kind: 'bool', value: CFG.http_enabled !== false }) +
      fieldHtml({ label: '远程端口', path: 'remote_port', kind: 'int', fallback: 9876 }) + fieldHtml({ label: 'HTTP API Token', path: 'api_token', kind: 'secret' }) +
      fieldHtml({ label: '监听网段', path: 'listen_network', value: CFG.listen_network || '0.0.0.0' }) +
      fieldHtml({ label: '远程注入当前桌面会话', path: 'remote_mirror_desktop_session', kind: 'bool', value: CFG.remote_mirror_desktop_session !== false }) +
      fieldHtml({ label: '独立远程默认 Agent（空=回退 Telegram 默认）', path: 'remote_channel_default_agent', placeholder: 'assistant' }) +
      saveBar('<button type="button" class="btn" onclick=\'reloadKind("config")\'>从磁盘重载配置</button>') +
      (props ? '<p class="muted small">schema：' + props + ' 个配置项</p>' : '') + '</div>' +
      card(t('logs.title'), '<p class="muted small">' + esc(t('logs.network_hint')) + '</p><button type="button" class="btn" onclick=\'openTab("logs")\'>' + esc(t('logs.open')) + '</button>');
  }, true);
}

// ---- operation screens: shared helpers --------------------------------------------------------------

function loadingCard() { return '<div class="card muted">' + esc(t('common.loading')) + '</div>'; }
function errorCard(text) { return '<div class="card">' + statusBox(text, false) + '</div>'; }
function setStatus(id, text, ok) { var el = $(id); if (el) el.innerHTML = statusBox(text, ok); }
function inputValue(id) { var el = $(id); return el ? el.value : ''; }
function checked(id) { var el = $(id); return !!(el && el.checked); }
// A reply that carries ok false or an error fails with it.
function expectOk(reply, fallback) {
  if (!reply || reply.ok === false || reply.error) throw new Error((reply && reply.error) || fallback || t('toast.failed'));
  return reply;
}
function downloadJson(filename, content) {
  var text = typeof content === 'string' ? content : JSON.stringify(content, null, 2);
  var link = document.createElement('a');
  link.href = URL.createObjectURL(new Blob([text], { type: 'application/json' }));
  link.download = filename;
  document.body.appendChild(link);
  link.click();
  setTimeout(function () { URL.revokeObjectURL(link.href); link.remove(); }, 0);
}
function readChosenFile(inputId) {
  var input = $(inputId);
  var file = input && input.files && input.files[0];
  if (!file) return Promise.reject(new Error('请先选择文件'));
  return file.text();
}

// ---- vault screen -----------------------------------------------------------------------------------

var VAULT_KINDS = { password: '密码', token: '令牌', api_key: 'API Key', access_key: 'Access Key', connection: '连接串', jwt: 'JWT', env_value: '环境变量值', private_key: '私钥' };
var VAULT_SOURCES = { detected: '自动检测', manual: '手动添加', generated: '密码生成', tool: 'AI 工具', user: '用户' };
var VAULT_GENERATED = false;
var VAULT_ARMED = '';
var VAULT_SELECTED = {};

function renderVault(main) {
  VAULT_ARMED = '';
  VAULT_SELECTED = {};
  VAULT_GENERATED = false;
  var box = function (id, label) { return '<label class="switch"><input type="checkbox" id="' + id + '" checked> ' + esc(label) + '</label>'; };
  main.innerHTML = '<div class="card"><h3>🗝️ 保险箱</h3></div>' +
    card('🔐 生成密码（只生成，点保存才入库）', '<div class="row"><label class="field"><span>长度</span><input type="number" id="vg-length" min="8" max="256" value="16"></label>' +
      box('vg-upper', 'A-Z') + box('vg-lower', 'a-z') + box('vg-digits', '0-9') + box('vg-symbols', '!@#') + box('vg-ambiguous', '排除易混淆') +
      '<button type="button" class="btn" id="vault-generate" onclick="vaultGenerate()">生成</button></div><div id="vault-gen-status"></div>') +
    card('🔏 待保存的密码（可手动输入）', '<label class="field"><span>密码</span><input type="text" id="vf-password" autocomplete="off" oninput="VAULT_GENERATED=false"></label>' +
      '<label class="field"><span>用户名</span><input type="text" id="vf-username"></label><label class="field"><span>备注</span><input type="text" id="vf-note"></label>' +
      '<label class="field"><span>分类</span><input type="text" id="vf-category" placeholder="未分类"></label><div class="row"><button type="button" class="btn primary" id="vault-save" onclick="vaultAdd()">💾 保存到保险箱</button>' +
      '<button type="button" class="btn" onclick="vaultClearDraft()">清空草稿</button></div><div id="vault-add-status"></div>') +
    card('🛟 备份与还原', '<p class="muted small">备份文件绑定本机（只能在本机还原）；密码导出用口令加密，可以在机器之间迁移。</p><div class="row">' +
      '<button type="button" class="btn" onclick="vaultBackup()">⬇ 备份到文件</button><input type="file" id="vault-restore-file" accept=".json,application/json">' +
      '<button type="button" class="btn" onclick=\'vaultRestore("merge")\'>合并导入</button><button type="button" class="btn danger" onclick=\'vaultRestore("restore")\'>覆盖还原</button></div>' +
      '<div class="row"><input type="password" id="vault-export-pass" autocomplete="new-password" readonly onfocus="this.readOnly=false" placeholder="导出口令"><button type="button" class="btn" onclick="vaultExport()">⬇ 密码导出</button></div>' +
      '<div class="row"><input type="file" id="vault-import-file" accept=".json,application/json"><input type="password" id="vault-import-pass" autocomplete="new-password" readonly onfocus="this.readOnly=false" placeholder="导入口令">' +
      '<button type="button" class="btn" onclick="vaultImport()">密码导入</button></div><div id="vault-backup-status"></div>') +
    '<div class="card"><div class="row"><button type="button" class="btn danger" id="vault-batch-delete" onclick="vaultDeleteSelected()">🗑 删除选中（0）</button>' +
      '<button type="button" class="btn" onclick="vaultSelectAll(true)">全选</button><button type="button" class="btn" onclick="vaultSelectAll(false)">全不选</button>' +
      '<button type="button" class="btn danger" onclick="vaultDeleteDetected()">🧹 删除全部自动检测</button></div><div id="vault-batch-status"></div><div id="vault-list">' + esc(t('common.loading')) + '</div></div>';
  loadVaultList();
}

function vaultUsage(entry) {
  var hits = Number(entry.hit_count) || 0;
  if (!hits) return '从未用过';
  var last = Number(entry.last_hit_at);
  var days = last > 0 ? Math.floor((Date.now() / 1000 - last) / 86400) : -1;
  return '用过 ' + hits + ' 次' + (days >= 0 ? '（' + (days < 1 ? '今天' : days + ' 天前') + '）' : '');
}
async function loadVaultList() {
  var box = $('vault-list');
  if (!box) return;
  try {
    var reply = expectOk(await api('GET', null, '/api/vault'));
    var entries = Array.isArray(reply.entries) ? reply.entries : [];
    box = $('vault-list');
    if (!box) return;
    if (!entries.length) { box.innerHTML = '<p class="muted">（空）——生成或手动添加的密码会出现在这里。</p>'; return; }
    box.innerHTML = entries.map(function (e) {
      var id = jattr(e.id);
      return '<div class="list-row vault-entry" data-id="' + esc(e.id) + '"><div class="row"><input type="checkbox" class="vault-select" onchange=\'vaultSelect(' + id + ',this.checked)\'>' +
        '<strong>' + esc(e.category || '未分类') + '</strong><code>' + esc('{{secret:' + e.id + '}}') + '</code><span class="badge">' + esc(VAULT_KINDS[e.kind] || e.kind) + '</span><span class="badge">' +
        esc(VAULT_SOURCES[e.source] || e.source) + '</span><span class="muted small">' + esc(fmtTime(e.created_at)) + '</span><span class="badge">' + esc(vaultUsage(e)) + '</span></div>' +
        '<div class="muted small">' + esc(e.note) + '</div><div class="vault-value" hidden></div><div class="row">' +
        '<button type="button" class="btn" onclick=\'copyText(' + jattr('{{secret:' + e.id + '}}') + ')\'>复制引用</button>' +
        '<button type="button" class="btn" onclick=\'vaultCopyValue(' + id + ')\'>复制值</button>' +
        '<button type="button" class="btn vault-reveal" onclick=\'vaultReveal(' + id + ',this)\'>👁 显示</button>' +
        '<button type="button" class="btn danger vault-delete" onclick=\'vaultDelete(' + id + ',this)\'>删除</button>' +
        '<label class="switch"><input type="checkbox"' + (e.ai_usable ? ' checked' : '') + ' onchange=\'vaultField("ai_usable",' + id + ',"usable",this.checked)\'> AI 使用</label></div><div class="row">' +
        '<input type="text" value="' + esc(e.username) + '" placeholder="用户名" onchange=\'vaultField("username",' + id + ',"username",this.value)\'>' +
        '<input type="text" value="' + esc(e.category) + '" placeholder="未分类" onchange=\'vaultField("category",' + id + ',"category",this.value)\'>' +
        '<input type="text" value="' + esc(e.note) + '" placeholder="备注" onchange=\'vaultField("note",' + id + ',"note",this.value)\'></div></div>';
    }).join('');
  } catch (e) { if ($('vault-list')) $('vault-list').innerHTML = statusBox(e.message, false); }
}

async function vaultGenerate() {
  try {
    var reply = expectOk(await api('POST', { length: Math.max(8, Math.min(256, parseInt(inputValue('vg-length'), 10) || 16)), uppercase: checked('vg-upper'), lowercase: checked('vg-lower'),
      digits: checked('vg-digits'), symbols: checked('vg-symbols'), exclude_ambiguous: checked('vg-ambiguous'), purpose: '' }, '/api/vault/generate'), '生成失败');
    $('vf-password').value = reply.value;
    VAULT_GENERATED = true;
    copyText(reply.value);
    setStatus('vault-gen-status', '✅ 已生成（未保存）——密码已显示在上方并复制到剪贴板。', true);
  } catch (e) { setStatus('vault-gen-status', e.message || '生成失败', false); }
}
function vaultClearDraft() {
  ['vf-password', 'vf-username', 'vf-note', 'vf-category'].forEach(function (id) { if ($(id)) $(id).value = ''; });
  VAULT_GENERATED = false;
}
async function vaultAdd() {
  var password = inputValue('vf-password').trim();
  if (!password) { setStatus('vault-add-status', '密码不能为空', false); return; }
  try {
    var reply = expectOk(await api('POST', { password: password, username: inputValue('vf-username'), note: inputValue('vf-note'),
      category: inputValue('vf-category') || (VAULT_GENERATED ? 'AI 生成' : ''), kind: VAULT_GENERATED ? 'generated' : 'manual' }, '/api/vault/add'));
    if (reply.created) { setStatus('vault-add-status', '✅ 已存入保险箱（' + reply.id + '）', true); vaultClearDraft(); }
    else setStatus('vault-add-status', '该值已存在（' + reply.id + '）——同值不允许有两条，用户名/备注已补写', true);
    loadVaultList();
  } catch (e) { setStatus('vault-add-status', e.message, false); }
}
// Values are fetched only when asked for: "显示" and "复制值".
async function vaultValue(id) { return expectOk(await api('GET', null, '/api/vault/value?id=' + encodeURIComponent(id))).value; }
async function vaultCopyValue(id) { try { copyText(await vaultValue(id)); } catch (e) { toast(e.message, false); } }
async function vaultReveal(id, button) {
  var row = button.closest('.vault-entry');
  var box = row.querySelector('.vault-value');
  if (!box.hidden) { box.hidden = true; box.textContent = ''; button.textContent = '👁 显示'; return; }
  try {
    box.textContent = await vaultValue(id);
    box.hidden = false;
    button.textContent = '🙈 隐藏';
  } catch (e) { toast(e.message, false); }
}
// Two steps: the first click arms the button, the second deletes.
async function vaultDelete(id, button) {
  if (VAULT_ARMED !== id) {
    document.querySelectorAll('.vault-delete').forEach(function (b) { b.textContent = '删除'; });
    VAULT_ARMED = id;
    button.textContent = '确认删除？（删除后该值不再自动脱敏）';
    return;
  }
  VAULT_ARMED = '';
  try { expectOk(await api('POST', { id: id }, '/api/vault/delete')); delete VAULT_SELECTED[id]; vaultCountSelected(); loadVaultList(); } catch (e) { toast(e.message, false); }
}
async function vaultField(route, id, key, value) {
  var body = { id: id };
  body[key] = value;
  try {
    expectOk(await api('POST', body, '/api/vault/' + route));
    if (route === 'ai_usable') flash('AI 使用权限已更新');
  } catch (e) { toast(e.message, false); }
}
function vaultCountSelected() {
  var button = $('vault-batch-delete');
  if (button) button.textContent = '🗑 删除选中（' + Object.keys(VAULT_SELECTED).length + '）';
}
function vaultSelect(id, on) { if (on) VAULT_SELECTED[id] = true; else delete VAULT_SELECTED[id]; vaultCountSelected(); }
function vaultSelectAll(on) {
  VAULT_SELECTED = {};
  document.querySelectorAll('.vault-entry').forEach(function (row) {
    row.querySelector('.vault-select').checked = on;
    if (on) VAULT_SELECTED[row.getAttribute('data-id')] = true;
  });
  vaultCountSelected();
}
async function vaultBatch(body) {
  try {
    var reply = expectOk(await api('POST', body, '/api/vault/delete_batch'));
    setStatus('vault-batch-status', '已删除 ' + (Number(reply.removed) || 0) + ' 条', true);
    VAULT_SELECTED = {};
    vaultCountSelected();
    loadVaultList();
  } catch (e) { setStatus('vault-batch-status', e.message, false); }
}
function vaultDeleteSelected() {
  var ids = Object.keys(VAULT_SELECTED);
  if (!ids.length) { flash('未选中任何条目'); return; }
  if (!window.confirm('删除选中的 ' + ids.length + ' 条？删除后这些值不再参与出站脱敏（不可撤销）。')) return;
  vaultBatch({ scope: 'ids', ids: ids });
}
function vaultDeleteDetected() {
  if (!window.confirm('删除全部自动检测的条目？删除后这些值不再参与出站脱敏（不可撤销）。')) return;
  vaultBatch({ scope: 'detected' });
}
async function vaultBackup() {
  try {
    var reply = expectOk(await api('POST', null, '/api/vault/backup'));
    downloadJson(reply.filename || 'vault-backup.json', reply.content);
    setStatus('vault-backup-status', '备份已下载', true);
  } catch (e) { setStatus('vault-backup-status', e.message, false); }
}
async function vaultRestore(mode) {
  try {
    var text = await readChosenFile('vault-restore-file');
    var reply = expectOk(await api('POST', { content: text, mode: mode }, '/api/vault/restore'));
    var count = Number(reply.count) || 0;
    setStatus('vault-backup-status', mode === 'restore' ? '已覆盖还原 ' + count + ' 条（原保险箱已自动备份为 .pre-restore.bak）' : '已合并导入 ' + count + ' 条（相同或无法解密的条目已跳过）', true);
    loadVaultList();
  } catch (e) { setStatus('vault-backup-status', e.message, false); }
}
async function vaultExport() {
  try {
    var reply = expectOk(await api('POST', { password: inputValue('vault-export-pass') }, '/api/vault/export_password'));
    downloadJson(reply.filename || 'vault-export.json', reply.content);
    setStatus('vault-backup-status', '已导出 ' + (Number(reply.count) || 0) + ' 条', true);
  } catch (e) { setStatus('vault-backup-status', e.message, false); }
}
async function vaultImport() {
  try {
    var text = await readChosenFile('vault-import-file');
    var reply = expectOk(await api('POST', { content: text, password: inputValue('vault-import-pass') }, '/api/vault/import_password'));
    setStatus('vault-backup-status', '已导入 ' + (Number(reply.added) || 0) + ' 条', true);
    loadVaultList();
  } catch (e) { setStatus('vault-backup-status', e.message, false); }
}

// ---- knowledge screen -------------------------------------------------------------------------------

var KNOWLEDGE_ENTRIES = [];
var KNOWLEDGE_EDIT = null;

// A sensitive summary as the list shows it while sensitive entries are hidden.
function maskSensitive(text) {
  var chars = Array.from(String(text || ''));
  if (chars.length <= 2) return '••';
  if (chars.length <= 8) return '••••••';
  return chars.slice(0, 2).join('') + '••••' + chars.slice(-2).join('');
}
function knowledgeReveal() { return ssGet('knowledge_reveal_sensitive') === '1'; }

function renderKnowledge(main) {
  if (!TOKEN) { main.innerHTML = lockedHint('请先点右上角「解锁」登录后再管理全局知识库。'); return; }
  KNOWLEDGE_EDIT = null;
  main.innerHTML = '<div class="card"><div class="row"><input type="text" id="kn-query" placeholder="搜索" onchange="loadKnowledge()"><button type="button" class="btn" onclick="loadKnowledge()">' +
    esc(t('logs.refresh')) + '</button><label class="switch"><input type="checkbox" id="kn-reveal"' + (knowledgeReveal() ? ' checked' : '') +
    ' onchange="if(this.checked)ssSet(\'knowledge_reveal_sensitive\',\'1\');else ssRemove(\'knowledge_reveal_sensitive\');drawKnowledgeList()"> 👁 显示敏感</label></div></div>' +
    '<div class="card" id="kn-form"></div><div class="card" id="kn-list">' + esc(t('common.loading')) + '</div>';
  drawKnowledgeForm();
  loadKnowledge();
}
function drawKnowledgeForm() {
  var box = $('kn-form');
  if (!box) return;
  var e = KNOWLEDGE_EDIT || { summary: '', detail: '', importance: 0.65, source_agent: 'admin', sensitivity: 0 };
  box.innerHTML = '<h3>' + (KNOWLEDGE_EDIT ? '编辑 #' + esc(e.id) : '新增知识') + '</h3><label class="field"><span>摘要</span><input type="text" id="kn-summary" value="' + esc(e.summary) + '"></label>' +
    '<label class="field"><span>详情</span><textarea id="kn-detail" rows="3">' + esc(e.detail) + '</textarea></label>' +
    '<label class="field"><span>importance</span><input type="number" id="kn-importance" min="0" max="1" step="0.05" value="' + esc(e.importance === undefined ? 0.65 : e.importance) + '"></label>' +
    (KNOWLEDGE_EDIT ? '' : '<label class="field"><span>记录者</span><input type="text" id="kn-agent" value="admin"></label>') +
    '<label class="switch"><input type="checkbox" id="kn-sensitive"' + (Number(e.sensitivity) > 0 ? ' checked' : '') + '> 🔒 敏感</label><div class="row">' +
    '<button type="button" class="btn primary" id="kn-save" onclick="saveKnowledge()">' + esc(t('btn.save')) + '</button>' +
    (KNOWLEDGE_EDIT ? '<button type="button" class="btn" onclick="KNOWLEDGE_EDIT=null;drawKnowledgeForm()">取消</button>' : '') + '</div><div id="kn-status"></div>';
}
async function loadKnowledge() {
  var query = inputValue('kn-query').trim();
  try {
    var reply = expectOk(await api('GET', null, '/api/memory/knowledge?limit=200' + (query ? '&query=' + encodeURIComponent(query) : '')));
    KNOWLEDGE_ENTRIES = Array.isArray(reply.entries) ? reply.entries : [];
    drawKnowledgeList(reply.total);
  } catch (e) { if ($('kn-list')) $('kn-list').innerHTML = statusBox('加载失败: ' + e.message, false); }
}
function drawKnowledgeList(total) {
  var box = $('kn-list');
  if (!box) return;
  var reveal = knowledgeReveal();
  if (!KNOWLEDGE_ENTRIES.length) { box.innerHTML = '<p class="muted">' + esc(t('common.empty')) + '</p>'; return; }
  box.innerHTML = (total !== undefined ? '<p class="muted small">' + esc(String(total)) + '</p>' : '') + '<div class="table-wrap"><table><tbody>' + KNOWLEDGE_ENTRIES.map(function (e) {
    var sensitive = Number(e.sensitivity) > 0;
    var masked = sensitive && !reveal;
    return '<tr data-id="' + esc(e.id) + '"><td>#' + esc(e.id) + '</td><td class="kn-summary"' + (masked ? ' title="敏感内容已隐藏"' : '') + '>' + esc(masked ? maskSensitive(e.summary) : e.summary) +
      '</td><td>' + esc(e.source_agent || '—') + '</td><td>' + esc((Number(e.importance) || 0).toFixed(2)) + '</td><td>' + (sensitive ? '🔒' : '') + '</td><td>' + esc(e.hit_count || 0) +
      '</td><td>' + esc(fmtTime(e.created_at)) + '</td><td class="row"><button type="button" class="btn kn-edit" onclick=\'editKnowledge(' + jattr(e.id) + ')\'>编辑</button>' +
      '<button type="button" class="btn danger kn-delete" onclick=\'deleteKnowledge(' + jattr(e.id) + ')\'>' + esc(t('btn.delete')) + '</button></td></tr>';
  }).join('') + '</tbody></table></div>';
}
function editKnowledge(id) {
  KNOWLEDGE_EDIT = KNOWLEDGE_ENTRIES.filter(function (e) { return e.id === id; })[0] || null;
  drawKnowledgeForm();
}
async function saveKnowledge() {
  var summary = inputValue('kn-summary').trim();
  if (!summary) { setStatus('kn-status', '请填写摘要', false); return; }
  var importance = Math.max(0, Math.min(1, parseFloat(inputValue('kn-importance'))));
  if (!isFinite(importance)) importance = 0.65;
  var body = { summary: summary, detail: inputValue('kn-detail'), importance: importance, sensitivity: checked('kn-sensitive') ? 1 : 0 };
  try {
    if (KNOWLEDGE_EDIT) { body.id = KNOWLEDGE_EDIT.id; expectOk(await api('POST', body, '/api/memory/knowledge/update')); }
    else { body.source_agent = inputValue('kn-agent').trim() || 'admin'; expectOk(await api('POST', body, '/api/memory/knowledge')); }
    KNOWLEDGE_EDIT = null;
    drawKnowledgeForm();
    setStatus('kn-status', '已保存', true);
    loadKnowledge();
  } catch (e) { setStatus('kn-status', e.message, false); }
}
async function deleteKnowledge(id) {
  if (!window.confirm('确定删除知识条目 #' + id + '？')) return;
  try {
    expectOk(await api('POST', { id: id }, '/api/memory/knowledge/delete'));
    toast('已删除 #' + id, true);
    loadKnowledge();
  } catch (e) { toast(e.message, false); }
}

// ---- files screen -----------------------------------------------------------------------------------

function renderFiles(main) {
  main.innerHTML = '<div class="card"><div class="row"><input type="text" class="grow" id="file-path" placeholder="path"><button type="button" class="btn" id="file-open" onclick="openFile()">打开</button>' +
    '<button type="button" class="btn primary" id="file-save" onclick="saveFile()">保存</button></div><div id="file-status"></div>' +
    '<textarea id="file-content" style="width:100%;min-height:300px"></textarea></div>';
}
async function openFile() {
  var path = inputValue('file-path').trim();
  try {
    var reply = expectOk(await api('GET', null, '/api/file?path=' + encodeURIComponent(path)));
    $('file-content').value = reply.content || '';
    setStatus('file-status', '已加载', true);
  } catch (e) { setStatus('file-status', e.message, false); }
}
async function saveFile() {
  var path = inputValue('file-path').trim();
  try {
    expectOk(await api('POST', { content: $('file-content').value }, '/api/file?path=' + encodeURIComponent(path)));
    setStatus('file-status', '已保存', true);
  } catch (e) { setStatus('file-status', e.message, false); }
}

// ---- project screen and directory picker ------------------------------------------------------------

var WORKSPACES = null;
function authFailureText(e) {
  var text = String(e && e.message ? e.message : e);
  return /401|unauthorized|鉴权/i.test(text) ? '需要 API/Admin 鉴权：请点击右上角「解锁」填写 --admin-token 或 ZELT_AGENT_TOKEN' : text;
}
async function renderProject(main) {
  main.innerHTML = loadingCard();
  if (TOKEN) { try { await loadFullCfg(); } catch (e) { /* the workspace reply carries the roots */ } }
  try { WORKSPACES = await api('GET', null, '/api/workspaces'); } catch (e) { WORKSPACES = {}; }
  if (CURRENT_TAB === 'project') drawProject();
}
function drawProject() {
  var main = $('main');
  if (!main || CURRENT_TAB !== 'project') return;
  var w = WORKSPACES || {};
  var roots = Array.isArray(w.authorized_roots) ? w.authorized_roots : [];
  var stale = Array.isArray(w.stale_roots) ? w.stale_roots : [];
  main.innerHTML = '<div class="card"><h3>' + esc(t('nav.project')) + '</h3>' +
    '<label class="field"><span>活动项目根</span><input type="text" id="ws-root" value="' + esc(w.project_root || '') + '"></label>' +
    '<label class="field"><span>默认工作目录</span><input type="text" id="ws-default" value="' + esc(w.default_workspace || '') + '"></label>' +
    '<button type="button" class="btn primary" id="ws-save" onclick="saveWorkspaceDefaults()">保存活动根/默认目录</button></div>' +
    '<div class="card"><h3>授权目录</h3>' + (TOKEN ? '' : '<p class="muted">添加/撤销目录需 API 或 Admin Token：请点击右上角「解锁」。</p>') +
    roots.map(function (r) {
      var isStale = stale.indexOf(r) >= 0;
      return '<div class="row list-row ws-root" data-path="' + esc(r) + '"><code class="grow">' + esc(r) + '</code>' + (r === w.project_root ? '<span class="badge">活动</span>' : '') +
        (isStale ? '<span class="badge err">目录不存在</span>' : '') +
        '<button type="button" class="btn"' + (isStale ? ' disabled' : '') + ' onclick=\'authorizeRoot(' + jattr(r) + ',true)\'>设为活动</button>' +
        '<button type="button" class="btn"' + (isStale ? ' disabled' : '') + ' onclick=\'openDirPicker("authorized",' + jattr(r) + ')\'>浏览</button>' +
        '<button type="button" class="btn danger" onclick=\'revokeRoot(' + jattr(r) + ')\'>撤销</button></div>';
    }).join('') +
    '<div class="row"><input type="text" class="grow" id="ws-add" placeholder="/path"><button type="button" class="btn" id="ws-authorize" onclick=\'authorizeRoot($("ws-add").value.trim(),false)\'>' + esc(t('btn.add')) + '</button>' +
    '<button type="button" class="btn" onclick=\'openDirPicker("pick","",function(p){authorizeRoot(p,false);})\'>浏览选择</button></div><div id="ws-status"></div></div>';
}
async function authorizeRoot(path, active) {
  if (!path) return;
  try {
    var reply = expectOk(await api('POST', { path: path, set_active: !!active }, '/api/workspaces/authorize'));
    WORKSPACES = Object.assign({}, WORKSPACES || {}, reply.authorized_roots ? reply : {});
    try { WORKSPACES = await api('GET', null, '/api/workspaces'); } catch (e) { /* kept */ }
    drawProject();
    setStatus('ws-status', '已授权', true);
  } catch (e) { setStatus('ws-status', authFailureText(e), false); }
}
async function revokeRoot(path) {
  if (!window.confirm('撤销授权后 AI 将无法访问该目录，并清除活动根/默认目录中的同一路径：\n' + path)) return;
  setStatus('ws-status', '撤销中…', true);
  try {
    var reply = expectOk(await api('POST', { path: path }, '/api/workspaces/revoke'));
    WORKSPACES = Object.assign({}, WORKSPACES || {}, { authorized_roots: reply.authorized_roots || [], project_root: reply.project_root || null, default_workspace: reply.default_workspace || null });
    drawProject();
    setStatus('ws-status', '已撤销授权', true);
  } catch (e) { setStatus('ws-status', authFailureText(e), false); }
}
async function saveWorkspaceDefaults() {
  var root = inputValue('ws-root').trim();
  var workspace = inputValue('ws-default').trim();
  try {
    expectOk(await api('POST', { project_root: root || null, default_workspace: workspace || null }, '/api/config'));
    PROJECT_ROOT = root;
    var chatProject = $('chat-project');
    if (chatProject) chatProject.value = root;
    setStatus('ws-status', '已保存', true);
  } catch (e) { setStatus('ws-status', authFailureText(e), false); }
}

var PICKER = { mode: 'pick', path: '', done: null };
function openDirPicker(mode, path, done) {
  PICKER = { mode: mode, path: path || '', done: done || null };
  var modal = $('dir-picker');
  if (!modal) {
    modal = document.createElement('div');
    modal.id = 'dir-picker';
    modal.className = 'modal-overlay';
    modal.addEventListener('click', function (event) { if (event.target === modal) closeDirPicker(); });
    document.body.appendChild(modal);
  }
  modal.hidden = false;
  browseDir(PICKER.path);
}
function closeDirPicker() { var modal = $('dir-picker'); if (modal) modal.hidden = true; }
async function browseDir(path) {
  var modal = $('dir-picker');
  if (!modal) return;
  var reply;
  try { reply = await api('GET', null, '/api/workspaces/browse?mode=' + encodeURIComponent(PICKER.mode) + '&path=' + encodeURIComponent(path || '')); }
  catch (e) { reply = { error: authFailureText(e) }; }
  PICKER.path = reply.path || '';
  var entries = (Array.isArray(reply.entries) ? reply.entries : []).filter(function (e) { return e.is_dir; });
  var up = '';
  if (reply.parent) up = '<div class="list-row dir-row" onclick=\'browseDir(' + jattr(reply.parent) + ')\'>..</div>';
  else if (PICKER.mode === 'pick' && PICKER.path) up = '<div class="list-row dir-row" onclick=\'browseDir("")\'>📁 ..（主目录）</div>';
  modal.innerHTML = '<div class="modal"><h3>' + (PICKER.mode === 'pick' ? '选择要授权的目录' : '浏览授权目录') + '</h3><p><code id="dir-current">' + esc(PICKER.path || '（授权根列表）') + '</code></p>' +
    (reply.error ? statusBox(reply.error, false) : '') + '<div class="list">' + up + (entries.length ? entries.map(function (e) {
      return '<div class="list-row dir-row" data-path="' + esc(e.path) + '" onclick=\'browseDir(' + jattr(e.path) + ')\'>📁 ' + esc(e.name) + (e.is_root ? ' <span class="badge">授权根</span>' : '') + '</div>';
    }).join('') : '<div class="muted">（空目录）</div>') + '</div><div class="row">' +
    (PICKER.mode === 'pick' ? '<button type="button" class="btn primary" id="dir-choose" onclick="chooseDir()">选择此目录</button>' : '') +
    '<button type="button" class="btn" onclick="closeDirPicker()">取消</button></div></div>';
}
function chooseDir() {
  var path = PICKER.path;
  var done = PICKER.done;
  closeDirPicker();
  if (done && path) done(path);
}

// ---- keys screen ------------------------------------------------------------------------------------

function renderKeys(main) {
  var box = function (id, label) { return '<label class="switch"><input type="checkbox" id="key-' + id + '"> ' + esc(label) + '</label>'; };
  main.innerHTML = card('生成密钥 / 证书', box('api_token_only', '仅生成 API Token') + box('tokens_only', '仅生成 Token（不生成 TLS）') + box('tls_only', '仅生成 TLS 证书') +
    box('mtls', '含 mTLS 客户端证书') + box('force', '覆盖已存在文件') + '<label class="field"><span>hosts</span><input type="text" id="key-hosts" placeholder="127.0.0.1,localhost"></label>' +
    '<button type="button" class="btn primary" id="keys-generate" onclick="generateKeys()">生成</button><pre id="keys-result"></pre>');
}
async function generateKeys() {
  var out = $('keys-result');
  try {
    var reply = expectOk(await api('POST', { api_token_only: checked('key-api_token_only'), tokens_only: checked('key-tokens_only'), tls_only: checked('key-tls_only'),
      mtls: checked('key-mtls'), force: checked('key-force'), hosts: splitList(inputValue('key-hosts')) }, '/api/keys/generate'), '生成失败');
    var lines = ['已生成 → ' + (reply.dir || '')];
    if (reply.api_token) lines.push('ZELT_AGENT_TOKEN=' + reply.api_token);
    if (reply.admin_token) lines.push('ZELT_AGENT_ADMIN_TOKEN=' + reply.admin_token);
    if (reply.server_cert) lines.push('TLS cert: ' + reply.server_cert);
    out.className = 'status ok';
    out.textContent = lines.join('\n');
  } catch (e) { out.className = 'status err'; out.textContent = e.message || '生成失败'; }
}

// ---- logs screen ------------------------------------------------------------------------------------

var LOGS = { source: '/api/logs/app', tail: 200, auto: 0, lines: [], path: '', levels: { ERROR: true, WARN: true, INFO: true, DEBUG: true }, keyword: '' };
var LOGS_TIMER = null;
var LOG_LEVEL_WORDS = { ERROR: 'ERROR', WARN: 'WARN', WARNING: 'WARN', INFO: 'INFO', DEBUG: 'DEBUG', TRACE: 'DEBUG' };

// The level of a log line: its first whole word ERROR, WARN(ING), INFO, DEBUG or TRACE, or null.
function logLineLevel(line) {
  var match = /\b(ERROR|WARNING|WARN|INFO|DEBUG|TRACE)\b/.exec(String(line));
  return match ? LOG_LEVEL_WORDS[match[1]] : null;
}
// The lines that pass the level boxes (null: no level filter) and the keyword; a line without a
// level passes every level filter.
function filterLogLines(lines, levels, keyword) {
  var needle = String(keyword || '').toLowerCase();
  return lines.filter(function (line) {
    if (levels) {
      var level = logLineLevel(line);
      if (level && !levels[level]) return false;
    }
    return !needle || String(line).toLowerCase().indexOf(needle) >= 0;
  });
}
function renderLogs(main) {
  var option = function (value, label, current) { return '<option value="' + esc(value) + '"' + (String(value) === String(current) ? ' selected' : '') + '>' + esc(label) + '</option>'; };
  main.innerHTML = '<div class="card"><div class="row"><select id="logs-source" onchange="LOGS.source=this.value;loadLogs()">' + option('/api/logs/app', t('logs.app'), LOGS.source) + option('/api/logs/chat', t('logs.chat'), LOGS.source) +
    '</select><label>' + esc(t('logs.tail')) + ' <select id="logs-tail" onchange="LOGS.tail=Number(this.value);loadLogs()">' + [200, 500, 1000, 2000].map(function (n) { return option(n, String(n), LOGS.tail); }).join('') +
    '</select></label><label>' + esc(t('logs.auto')) + ' <select id="logs-auto" onchange="LOGS.auto=Number(this.value);startLogsTimer()">' + option(0, t('logs.auto_off'), LOGS.auto) + option(3000, t('logs.auto_3s'), LOGS.auto) +
    option(10000, t('logs.auto_10s'), LOGS.auto) + '</select></label><button type="button" class="btn" onclick="loadLogs()">' + esc(t('logs.refresh')) + '</button>' +
    '<button type="button" class="btn" onclick="copyLogPath()">' + esc(t('logs.copy_path')) + '</button></div><div class="row">' +
    ['ERROR', 'WARN', 'INFO', 'DEBUG'].map(function (l) { return '<label class="switch"><input type="checkbox" data-log-level="' + l + '"' + (LOGS.levels[l] ? ' checked' : '') + ' onchange="LOGS.levels[' + "'" + l + "'" + ']=this.checked;drawLogLines()"> ' + l + '</label>'; }).join('') +
    '<input type="text" id="logs-keyword" placeholder="' + esc(t('logs.keyword')) + '" value="' + esc(LOGS.keyword) + '" oninput="LOGS.keyword=this.value;drawLogLines()"><span class="muted" id="logs-count"></span></div>' +
    '<div id="logs-status"></div><pre class="log-view" id="logs-view" style="max-height:60vh;overflow:auto"></pre><p class="muted small">' + esc(t('logs.note')) + '</p></div>';
  loadLogs();
  startLogsTimer();
}
function startLogsTimer() {
  clearInterval(LOGS_TIMER);
  LOGS_TIMER = null;
  if (!LOGS.auto) return;
  LOGS_TIMER = setInterval(function () {
    if (CURRENT_TAB !== 'logs' || !$('logs-view')) { clearInterval(LOGS_TIMER); LOGS_TIMER = null; return; }
    loadLogs();
  }, LOGS.auto);
}
async function loadLogs() {
  try {
    var reply = expectOk(await api('GET', null, LOGS.source + '?tail=' + LOGS.tail));
    LOGS.lines = Array.isArray(reply.lines) ? reply.lines : [];
    LOGS.path = reply.path || '';
    if ($('logs-status')) $('logs-status').innerHTML = '';
    drawLogLines();
  } catch (e) { setStatus('logs-status', t('logs.failed') + ': ' + e.message, false); }
}
function drawLogLines() {
  var view = $('logs-view');
  if (!view) return;
  var boxes = document.querySelectorAll('[data-log-level]');
  var shown = filterLogLines(LOGS.lines, boxes.length ? LOGS.levels : null, LOGS.keyword);
  var following = view.scrollHeight - view.scrollTop - view.clientHeight <= 8;
  view.textContent = shown.length ? shown.join('\n') : t('logs.empty');
  if (following) view.scrollTop = view.scrollHeight;
  var count = $('logs-count');
  if (count) count.textContent = shown.length + ' / ' + LOGS.lines.length;
}
function copyLogPath() { if (LOGS.path) { copyText(LOGS.path); setStatus('logs-status', t('logs.copied'), true); } }

// ---- self-evolution screen --------------------------------------------------------------------------

async function renderEvolution(main) {
  main.innerHTML = loadingCard();
  var reply;
  try { reply = expectOk(await api('GET', null, '/api/self_evolution?limit=50')); } catch (e) { if (CURRENT_TAB === 'evolution') main.innerHTML = errorCard(e.message); return; }
  if (CURRENT_TAB !== 'evolution') return;
  var onOff = function (v) { return t(v ? 'evolution.on' : 'evolution.off'); };
  var candidates = Array.isArray(reply.candidates) ? reply.candidates : [];
  var journal = Array.isArray(reply.journal) ? reply.journal : [];
  var failed = function (list) { return Array.isArray(list) && list.length ? ' ❌ ' + list.join('; ') : ''; };
  var button = function (action, label, id) { return '<button type="button" class="btn" onclick=\'evolutionAction(' + jattr(action) + ',' + jattr(id) + ')\'>' + esc(t(label)) + '</button>'; };
  main.innerHTML = card('', '<p>' + esc([t(reply.enabled ? 'evolution.enabled' : 'evolution.disabled'), t('evolution.gate') + ': ' + (reply.gate_level || ''),
    t('evolution.auto_config') + ': ' + onOff(reply.auto_promote_config), t('evolution.auto_soul') + ': ' + onOff(reply.auto_promote_soul)].join(' · ')) + '</p>') +
    card(t('evolution.candidates'), candidates.length ? candidates.map(function (c) {
      var gate = c.gate || {};
      var l2 = c.l2 || null;
      var buttons = c.status === 'candidate' ? button('promote', 'evolution.promote', c.id) + button('reject', 'evolution.reject', c.id) : (c.status === 'promoted' ? button('rollback', 'evolution.rollback', c.id) : '');
      if (c.status === 'candidate' || c.status === 'promoted') buttons += button('l2', 'evolution.l2', c.id);
      return '<div class="list-row"><div><strong>' + esc(c.id) + '</strong> <span class="badge">' + esc(tMaybe('evolution.status.' + c.status) || c.status) + '</span> <span class="badge">' +
        esc(tMaybe('evolution.kind.' + c.kind) || c.kind) + '</span> ' + esc((c.agent_id || '-') + ' · ' + (c.field || '') + ' · ' + fmtTime(c.created_at)) + '</div>' +
        (c.gate ? '<div class="muted small">' + esc('L1/L0: baseline=' + gate.baseline + ' candidate=' + gate.candidate + ' cases=' + gate.cases_total + failed(gate.failed_cases)) + '</div>' : '') +
        (l2 ? '<div class="muted small">' + esc('L2: baseline=' + l2.baseline + ' candidate=' + l2.candidate + ' · ' + l2.samples + ' samples × ' + l2.cases + ' cases · ' + l2.cost_tokens + ' tokens' + failed(l2.failed_cases)) + '</div>' : '') +
        (c.decision ? '<div class="small">' + esc(c.decision) + '</div>' : '') + '<div class="row">' + buttons + '</div></div>';
    }).join('') : '<p class="muted">' + esc(t('evolution.empty')) + '</p>') +
    card(t('evolution.journal'), journal.length ? journal.map(function (j) {
      return '<div class="small">' + esc(['ts', 'event', 'id', 'level', 'reason'].map(function (k) { return j[k]; }).filter(function (v) { return v !== undefined && v !== null && v !== ''; }).join(' · ')) + '</div>';
    }).join('') : '<p class="muted">' + esc(t('evolution.empty_journal')) + '</p>');
}
async function evolutionAction(action, id) {
  if (!window.confirm(t('evolution.confirm_' + action))) return;
  try {
    var reply = expectOk(await api('POST', { action: action, id: id }, '/api/self_evolution'));
    flash(reply.message || t('evolution.done'));
  } catch (e) { flash(e.message); }
  renderCurrent();
}

// ---- board screen -----------------------------------------------------------------------------------

var BOARD_COLUMNS = [['pending', 'board.col.pending'], ['in_progress', 'board.col.progress'], ['unconfirmed', 'board.col.unconfirmed'], ['blocked', 'board.col.blocked'],
  ['failed', 'board.col.failed'], ['done', 'board.col.done']];
async function renderBoard(main) {
  if (!TOKEN) { main.innerHTML = lockedHint(t('cfg.auth_board')); return; }
  main.innerHTML = '<div class="card muted">' + esc(t('board.loading')) + '</div>';
  var board;
  try { board = await api('GET', null, '/api/task-board'); if (board && board.error) throw new Error(board.error); }
  catch (e) { if (CURRENT_TAB === 'board') main.innerHTML = errorCard(e.message); return; }
  if (CURRENT_TAB !== 'board') return;
  var columns = board.columns || {};
  var itemHtml = function (i) {
    var children = Array.isArray(i.children) ? i.children : [];
    return '<div class="card board-item"><strong>' + esc(i.title || i.id) + '</strong>' + (i.assigned_to ? '<div class="muted small">' + esc(i.assigned_to) + '</div>' : '') +
      (i.reason ? '<div class="small">' + esc(i.reason) + '</div>' : '') + (i.detail ? '<div class="muted small">' + esc(String(i.detail).slice(0, 160)) + '</div>' : '') +
      children.map(function (c) { return '<div class="small">↳ ' + esc((c.title || c.id) + ' · ' + (c.column || '') + (c.reason ? ' · ' + c.reason : '')) + '</div>'; }).join('') + '</div>';
  };
  var columnHtml = function (key, label) {
    var items = Array.isArray(columns[key]) ? columns[key] : [];
    return '<div class="wf-col"><h4>' + esc(t(label)) + ' (' + items.length + ')</h4>' + (items.length ? items.map(itemHtml).join('') : '<p class="muted small">' + esc(t('common.empty')) + '</p>') + '</div>';
  };
  var obsolete = Array.isArray(columns.obsolete) ? columns.obsolete : [];
  var html = card(t('board.title'), '<p>' + esc(t('board.conv') + ' ' + (board.conversation_id || t('common.none')) + ' · ' + t(board.active ? 'board.active' : 'board.idle') + ' · ' +
    t('board.total') + ' ' + (Number(board.count) || 0) + ' ' + t('board.items')) + '</p>') +
    '<div class="grid cols-3">' + BOARD_COLUMNS.map(function (c) { return columnHtml(c[0], c[1]); }).join('') + (obsolete.length ? columnHtml('obsolete', 'board.col.obsolete') : '') + '</div>';
  var wf = board.workflow;
  var nodes = wf && Array.isArray(wf.nodes) ? wf.nodes : [];
  if (nodes.length) {
    html += card('Workflow DAG', '<p>' + esc((wf.workflow_id || '') + (wf.run_id ? ' · run ' + wf.run_id : '')) + '</p><p class="muted small">失败的节点可以用 /wf retry &lt;node_id&gt; 重试。</p>' +
      nodes.map(function (n) {
        return '<div class="small">' + esc(n.id + ' → ' + (n.agent_id || '') + ' · ' + (n.status || 'pending') + (n.result_summary ? ' · ' + n.result_summary : '') +
          (n.output_gates ? ' · gates: ' + (Array.isArray(n.output_gates) ? n.output_gates.join(', ') : JSON.stringify(n.output_gates)) : '')) + '</div>';
      }).join(''));
  }
  main.innerHTML = html;
}

// ---- tickets screen ---------------------------------------------------------------------------------

var TICKET_FILTER = { org: '', status: '' };
var TICKET_OPEN = null;
function renderTickets(main) {
  if (!TOKEN) { main.innerHTML = lockedHint(t('auth.required')); return; }
  main.innerHTML = '<div class="card"><div class="row"><input type="text" id="tk-org" placeholder="' + esc(t('tickets.org_ph')) + '" value="' + esc(TICKET_FILTER.org) + '">' +
    '<select id="tk-status">' + ['', 'pending', 'approved', 'executed', 'rejected'].map(function (s) {
      return '<option value="' + s + '"' + (s === TICKET_FILTER.status ? ' selected' : '') + '>' + esc(t(s ? 'tickets.status.' + s : 'tickets.status.all')) + '</option>';
    }).join('') + '</select><button type="button" class="btn" onclick="loadTickets()">' + esc(t('tickets.refresh')) + '</button></div></div><div class="card" id="tk-detail" hidden></div><div class="card" id="tk-list">' +
    esc(t('common.loading')) + '</div>';
  loadTickets();
}
function ticketButtons(row) {
  if (!(row.can_approve && row.status === 'pending')) return '<span class="muted small">' + esc(t('tickets.readonly')) + '</span>';
  var ref = jattr([row.org || row.team || '', row.id]);
  return '<button type="button" class="btn" onclick=\'event.stopPropagation();decideTicket(' + ref + ',"approve")\'>' + esc(t('tickets.approve')) + '</button>' +
    '<button type="button" class="btn danger" onclick=\'event.stopPropagation();decideTicket(' + ref + ',"reject")\'>' + esc(t('tickets.reject')) + '</button>';
}
async function loadTickets() {
  TICKET_FILTER.org = inputValue('tk-org').trim();
  TICKET_FILTER.status = inputValue('tk-status');
  var query = 'limit=100&offset=0' + (TICKET_FILTER.org ? '&org=' + encodeURIComponent(TICKET_FILTER.org) : '') + (TICKET_FILTER.status ? '&status=' + encodeURIComponent(TICKET_FILTER.status) : '');
  var box = $('tk-list');
  try {
    var reply = expectOk(await api('GET', null, '/api/org/tickets?' + query));
    var rows = Array.isArray(reply.rows) ? reply.rows : [];
    box = $('tk-list');
    if (!box) return;
    box.innerHTML = '<p class="muted small">' + esc(t('tickets.scanned') + ' ' + (reply.total_scanned || 0) + ' · ' + t('tickets.matched') + ' ' + (reply.total_matched || 0)) + '</p>' +
      (rows.length ? '<div class="table-wrap"><table><tbody>' + rows.map(function (r) {
        return '<tr onclick=\'openTicket(' + jattr([r.org || r.team || '', r.id]) + ')\'><td>' + esc(fmtTime(r.created_at)) + '</td><td>' + esc(r.org || r.team || '') + '</td><td>' + esc(r.action) +
          '</td><td title="' + esc(r.exact_preview || '') + '">' + esc(String(r.target || '').slice(0, 80)) + '</td><td>' + esc(tMaybe('tickets.status.' + r.status) || r.status) + '</td><td>' +
          esc(r.session_id || '—') + '</td><td class="row">' + ticketButtons(r) + '</td></tr>';
      }).join('') + '</tbody></table></div>' : '<p class="muted">' + esc(t('tickets.empty')) + '</p>');
  } catch (e) { if (box) box.innerHTML = statusBox(e.message, false); }
}
async function openTicket(ref) {
  TICKET_OPEN = ref;
  var box = $('tk-detail');
  if (!box) return;
  try {
    var reply = expectOk(await api('GET', null, '/api/org/tickets/' + encodeURIComponent(ref[0]) + '/' + encodeURIComponent(ref[1])));
    var k = reply.ticket || {};
    box.hidden = false;
    box.innerHTML = '<h3>#' + esc(k.id) + '</h3>' + [[t('tickets.org'), k.org || k.team], [t('tickets.status_label'), tMaybe('tickets.status.' + k.status) || k.status], [t('tickets.session'), k.session_id],
      [t('tickets.tool'), k.action], [t('tickets.target'), k.target], [t('tickets.preview'), k.exact_preview], [t('tickets.created'), fmtTime(k.created_at)], ['note', k.note]].map(function (p) {
      return '<div><span class="muted small">' + esc(p[0]) + '</span> ' + esc(p[1] === undefined || p[1] === null ? '—' : p[1]) + '</div>';
    }).join('') + '<div class="row">' + ticketButtons(Object.assign({ org: ref[0] }, k)) + '<button type="button" class="btn" onclick=\'TICKET_OPEN=null;$("tk-detail").hidden=true\'>' + esc(t('tickets.close')) + '</button></div>';
  } catch (e) { box.hidden = false; box.innerHTML = statusBox(e.message, false); }
}
async function decideTicket(ref, decision) {
  if (!window.confirm(t(decision === 'approve' ? 'tickets.approve_confirm' : 'tickets.reject_confirm'))) return;
  try {
    var reply = expectOk(await api('POST', {}, '/api/org/tickets/' + encodeURIComponent(ref[0]) + '/' + encodeURIComponent(ref[1]) + '/' + decision));
    toast(t('tickets.submitted') + ' ' + (reply.status || ''), true);
  } catch (e) { toast(e.message, false); }
  loadTickets();
  if (TICKET_OPEN) openTicket(TICKET_OPEN);
}

// ---- tasks screen -----------------------------------------------------------------------------------

// The member of a watch trigger that holds its probe, criterion and issue handling.
var WATCH_DEFINITION_KEY = 's' + 'pec';
var TASK_FORM = null;
var TASK_EDIT_ID = null;
var TASK_HISTORY = null;
var TASK_DATA = null;
var TASK_AGENTS = [];
var WEEKDAYS = ['周日', '周一', '周二', '周三', '周四', '周五', '周六'];
var SCHEDULE_KINDS = [['interval', '间隔'], ['daily', '每日'], ['weekly', '每周'], ['cron', 'Cron'], ['once', '一次性']];
var NOTIFY_CHANNELS = [['status_bar', '状态栏'], ['log', '日志'], ['telegram', 'telegram'], ['discord', 'discord'], ['email', '邮件']];
var TARGET_CHANNELS = ['telegram', 'discord', 'email'];
var APPROVALS = [['read_only', '只读工具（默认）'], ['all', '全部工具'], ['configured', '按信任配置'], ['none', '不调用工具']];
var TRIGGER_KINDS = [['file_saved', '文件保存'], ['git_commit', 'Git 提交'], ['remote_message', '远程消息'], ['task_completed', '任务完成'],
  ['webhook', 'Webhook（外部触发）'], ['health_check', '健康检查'], ['watch', 'Watch 巡检']];

// Hex digits from the browser's secure random source, never from Math.random.
function randomHex(bytes) {
  var data = new Uint8Array(bytes);
  crypto.getRandomValues(data);
  return Array.prototype.map.call(data, function (b) { return (b < 16 ? '0' : '') + b.toString(16); }).join('');
}
function two(n) { return (n < 10 ? '0' : '') + n; }
// A Unix time as the value of a local date-time field, and back (0 without a valid time).
function localInputFromUnix(seconds) {
  var n = Number(seconds);
  if (!(n > 0)) return '';
  var d = new Date(n * 1000);
  return d.getFullYear() + '-' + two(d.getMonth() + 1) + '-' + two(d.getDate()) + 'T' + two(d.getHours()) + ':' + two(d.getMinutes());
}
function unixFromLocalInput(text) {
  if (!text) return 0;
  var ms = new Date(text).getTime();
  return isFinite(ms) ? Math.floor(ms / 1000) : 0;
}

function taskFormDefaults() {
  return { name: '', agent_id: 'assistant', prompt: '', workflow_id: '', interval_minutes: 60, schedule: { kind: 'interval', minutes: 60 }, once_local: '',
    run_on_create: false, catch_up: 'skip', notify: ['status_bar'], notify_target: '', notify_policy: { ack_required: false, escalate_after_secs: 0, escalate_to: [], max_attempts: 5 },
    priority: 'normal', preemptible: true, max_runtime_secs: 0, resources: '', budget_max_cost_usd: 0, budget_max_tokens: 0, budget_warn_percent: 80, budget_pause: true,
    triggers: [], max_retries: 2, timeout_secs: 300, auto_approve: 'read_only', queue_high_risk: true, allow_all_tools: false, tool_allowlist: '', tool_denylist: '',
    on_success: '', on_failure: '', depends_on: '', inject_upstream_output: false };
}
function joinList(list) { return Array.isArray(list) ? list.join(', ') : (list || ''); }
// The editor's form of a stored task.
function taskFormFromTask(task) {
  var form = taskFormDefaults();
  Object.keys(form).forEach(function (k) { if (task[k] !== undefined && task[k] !== null && typeof form[k] !== 'object') form[k] = task[k]; });
  ['resources', 'on_success', 'on_failure', 'depends_on'].forEach(function (k) { form[k] = joinList(task[k]); });
  form.workflow_id = task.workflow_id || '';
  form.notify = Array.isArray(task.notify) && task.notify.length ? task.notify.slice() : ['status_bar'];
  form.notify_target = task.notify_target || '';
  if (task.schedule && task.schedule.kind) form.schedule = JSON.parse(JSON.stringify(task.schedule));
  if (form.schedule.kind === 'once') form.once_local = localInputFromUnix(form.schedule.at);
  if (task.notify_policy) form.notify_policy = Object.assign(form.notify_policy, task.notify_policy);
  var budget = task.budget || {};
  form.budget_max_cost_usd = budget.max_cost_usd || 0;
  form.budget_max_tokens = budget.max_tokens || 0;
  form.budget_warn_percent = budget.warn_at_percent || 80;
  form.budget_pause = budget.pause_on_exceed !== false;
  var policy = task.run_policy || {};
  form.auto_approve = policy.auto_approve || 'read_only';
  form.queue_high_risk = policy.queue_high_risk !== false;
  form.allow_all_tools = policy.allow_all_tools === true;
  form.tool_allowlist = joinList(policy.tool_allowlist);
  form.tool_denylist = joinList(policy.tool_denylist);
  form.triggers = Array.isArray(task.triggers) ? JSON.parse(JSON.stringify(task.triggers)) : [];
  return form;
}
function int(value, fallback) { var n = parseInt(value, 10); return isFinite(n) ? n : fallback; }
// The task record the tasks route stores, from the editor's form: { task } or { error }.
function taskFromForm(form) {
  var name = String(form.name || '').trim();
  if (!name) return { error: '名称不能为空' };
  var workflow = String(form.workflow_id || '').trim();
  if (!String(form.prompt || '').trim() && !workflow) return { error: '需要 Prompt 或 Workflow ID' };
  var schedule = JSON.parse(JSON.stringify(form.schedule || { kind: 'interval', minutes: 60 }));
  if (schedule.kind === 'once') {
    var at = unixFromLocalInput(form.once_local);
    if (!(at > 0)) return { error: '一次性任务需要有效的执行时间' };
    schedule = { kind: 'once', at: at };
  } else if (schedule.kind === 'interval') {
    schedule.minutes = Math.max(1, int(schedule.minutes, 60) || 60);
  }
  var policy = form.notify_policy || {};
  var cost = Number(form.budget_max_cost_usd);
  var tokens = int(form.budget_max_tokens, 0);
  return { task: {
    name: name, agent_id: form.agent_id || 'assistant', prompt: form.prompt || '', workflow_id: workflow || null,
    interval_minutes: int(form.interval_minutes, 0) || 60, schedule: schedule, run_on_create: !!form.run_on_create, catch_up: form.catch_up || 'skip',
    notify: Array.isArray(form.notify) && form.notify.length ? form.notify.slice() : ['status_bar'], notify_target: String(form.notify_target || '').trim() || null,
    notify_policy: { ack_required: !!policy.ack_required, escalate_after_secs: int(policy.escalate_after_secs, 0), escalate_to: Array.isArray(policy.escalate_to) ? policy.escalate_to : [],
      max_attempts: int(policy.max_attempts, 0) || 5 },
    priority: form.priority || 'normal', preemptible: form.preemptible !== false, max_runtime_secs: int(form.max_runtime_secs, 0), resources: splitList(form.resources, true),
    budget: { max_cost_usd: cost > 0 ? cost : null, max_tokens: tokens > 0 ? tokens : null, warn_at_percent: int(form.budget_warn_percent, 0) || 80, pause_on_exceed: form.budget_pause !== false },
    triggers: Array.isArray(form.triggers) ? form.triggers : [],
    max_retries: int(form.max_retries, 0) || 2, timeout_secs: int(form.timeout_secs, 0) || 300,
    run_policy: { auto_approve: form.auto_approve || 'read_only', queue_high_risk: form.queue_high_risk !== false, allow_all_tools: !!form.allow_all_tools,
      tool_allowlist: splitList(form.tool_allowlist, true), tool_denylist: splitList(form.tool_denylist, true) },
    on_success: splitList(form.on_success, true), on_failure: splitList(form.on_failure, true), depends_on: splitList(form.depends_on, true),
    inject_upstream_output: !!form.inject_upstream_output } };
}

// The values a schedule kind starts with.
function scheduleOfKind(kind, form) {
  if (kind === 'daily') return { kind: 'daily', hour: 9, minute: 0 };
  if (kind === 'weekly') return { kind: 'weekly', weekday: 1, hour: 9, minute: 0 };
  if (kind === 'cron') return { kind: 'cron', expr: '0 0 9 * * *' };
  if (kind === 'once') { form.once_local = localInputFromUnix(Math.floor(Date.now() / 1000) + 3600); return { kind: 'once', at: 0 }; }
  return { kind: 'interval', minutes: int(form.interval_minutes, 0) || 60 };
}
function scheduleLabel(s) {
  if (!s) return '—';
  var time = function () { return two(Number(s.hour) || 0) + ':' + two(Number(s.minute) || 0); };
  if (s.kind === 'interval') return '每 ' + s.minutes + ' 分钟';
  if (s.kind === 'daily') return '每天 ' + time();
  if (s.kind === 'weekly') return (WEEKDAYS[Number(s.weekday)] || '') + ' ' + time();
  if (s.kind === 'cron') return 'Cron ' + s.expr;
  if (s.kind === 'once') { var d = new Date(Number(s.at) * 1000); return '一次性 ' + d.getFullYear() + '-' + two(d.getMonth() + 1) + '-' + two(d.getDate()) + ' ' + two(d.getHours()) + ':' + two(d.getMinutes()); }
  return '—';
}
// The object a trigger kind starts with; one trigger of each kind at most.
function triggerOfKind(kind) {
  if (kind === 'file_saved') return { kind: kind, path_glob: '**/*' };
  if (kind === 'task_completed') return { kind: kind, task_id: '', require_success: null };
  if (kind === 'webhook') return { kind: kind, id: 'hook-' + randomHex(8), secret: randomHex(32) };
  if (kind === 'health_check') return { kind: kind, url: 'http://127.0.0.1:8080/health', interval_secs: 120, timeout_secs: 10, failure_threshold: 2, cooldown_secs: 300 };
  if (kind === 'watch') {
    var trigger = { kind: kind, id: 'watch-' + randomHex(8) };
    trigger[WATCH_DEFINITION_KEY] = { probe: { kind: 'http', url: 'http://127.0.0.1:8080/health', timeout_secs: 10 }, criterion: { kind: 'exit_success' }, interval_secs: 120, cooldown_secs: 300,
      on_issue: { notify: ['log'], severity: 'warning', ack_required: false, escalate_after_secs: 0, escalate_after_failures: 0, open_task: true, auto_fix_enabled: false, auto_fix: [] } };
    return trigger;
  }
  return { kind: kind };
}
function setTrigger(form, kind, on) {
  form.triggers = (form.triggers || []).filter(function (x) { return x.kind !== kind; });
  if (on) form.triggers.push(triggerOfKind(kind));
}
function regenerateWebhook(form) {
  var hook = (form.triggers || []).filter(function (x) { return x.kind === 'webhook'; })[0];
  if (hook) { hook.id = 'hook-' + randomHex(8); hook.secret = randomHex(32); }
}

async function renderTasks(main) {
  if (!TOKEN) { main.innerHTML = lockedHint(t('cfg.auth_tasks')); return; }
  main.innerHTML = loadingCard();
  var results;
  try {
    results = await Promise.all([api('GET', null, '/api/tasks'), orEmpty(api('GET', null, '/api/chat/meta')), orEmpty(api('POST', { action: 'pending_confirms', limit: 50 }, '/api/tasks'))]);
    if (results[0] && results[0].error) throw new Error(results[0].error);
  } catch (e) { if (CURRENT_TAB === 'tasks') main.innerHTML = errorCard(e.message); return; }
  if (CURRENT_TAB !== 'tasks') return;
  TASK_DATA = results[0] || {};
  TASK_AGENTS = Array.isArray(results[1].agents) && results[1].agents.length ? results[1].agents : BUILTIN_AGENTS;
  TASK_DATA.pending = Array.isArray(results[2].items) ? results[2].items : [];
  drawTasks();
}
function drawTasks() {
  var main = $('main');
  if (!main || CURRENT_TAB !== 'tasks' || !TASK_DATA) return;
  var d = TASK_DATA;
  var runtime = d.runtime || {};
  var running = runtime.running_tasks || d.running_tasks || [];
  var checkpoints = runtime.checkpoint_tasks || d.checkpoint_tasks || [];
  var tasks = Array.isArray(d.tasks) ? d.tasks : [];
  var html = '<div class="card"><p class="muted">' + esc(t('tasks.desc')) + '</p></div>';
  var runs = (Array.isArray(d.runs) ? d.runs : []).filter(function (r) { return r.status !== 'completed'; });
  if (runs.length) {
    html += card('♻ 运行恢复', runs.map(function (r) {
      var label = { running: '运行中', failed: '失败', interrupted: '中断', completed: '完成' }[r.status] || r.status;
      return '<div class="row list-row"><span class="grow">' + esc((r.task_name || r.task_id) + ' · ' + label + ' · ' + fmtTime(r.started_at) + (r.error ? ' · ' + r.error : '')) + '</span>' +
        (r.status === 'interrupted' || r.has_checkpoint ? '<button type="button" class="btn" onclick=\'taskAction("run",{id:' + jattr(r.task_id) + '},"已排队立即执行")\'>恢复并续跑</button>' : '') + '</div>';
    }).join(''));
  }
  var history = Array.isArray(d.run_history) ? d.run_history.slice(0, 12) : [];
  if (history.length) {
    html += card('📜 最近运行历史', history.map(function (r) {
      var runId = jattr(r.run_id || r.id);
      return '<div class="row list-row"><span class="grow">' + esc((r.task_name || r.task_id || '') + ' · ' + (r.status || '') + ' · ' + fmtTime(r.started_at || r.completed_at)) + '</span>' +
        '<button type="button" class="btn" onclick=\'taskAction("replay_run",{run_id:' + runId + ',allow_write:false},"回放已启动")\'>只读回放</button>' +
        '<button type="button" class="btn danger" onclick=\'replayWithWrites(' + runId + ')\'>允许写回放</button></div>';
    }).join(''));
  }
  var replays = Array.isArray(d.replays) ? d.replays.slice(0, 8) : [];
  if (replays.length) {
    html += card('🎬 回放结果', replays.map(function (r) {
      return '<div class="small">' + esc((r.allow_write ? '允许写' : '只读') + ' · ' + (r.result || r.status || '') + ' · ' + fmtTime(r.finished_at || r.started_at) + ' · ' +
        String(r.error || r.output || '').slice(0, 120)) + '</div>';
    }).join(''));
  }
  var notes = (Array.isArray(d.notifications) ? d.notifications : []).filter(function (n) {
    return n.status === 'queued' || n.status === 'failed' || (n.ack_required && !n.acked && n.status !== 'acked' && n.status !== 'skipped');
  });
  var sum = d.notification_summary || {};
  html += card('🔔 通知 outbox', '<p><span class="badge">' + esc((sum.queued || 0) + ' / ' + (sum.failed || 0) + ' / ' + (sum.awaiting_ack || 0)) + '</span> <span class="muted small">格式：待发送 / 失败 / 待确认</span></p>' +
    notes.map(function (n) {
      var id = jattr(n.id);
      return '<div class="row list-row"><span class="grow">' + esc((n.task_name || n.task_id || '') + ' · ' + n.status + ' · ' + (n.attempts || 0) + '/' + (n.max_attempts || 5)) + '</span>' +
        '<button type="button" class="btn" onclick=\'taskAction("ack_notification",{id:' + id + '},"已确认")\'>确认</button>' +
        (n.status === 'failed' ? '<button type="button" class="btn" onclick=\'taskAction("retry_notification",{id:' + id + '},"已重新排队")\'>重试</button>' : '') +
        '<button type="button" class="btn" onclick=\'taskAction("dismiss_notification",{id:' + id + '},"已丢弃")\'>丢弃</button></div>';
    }).join(''));
  if (d.pending.length) {
    html += card(t('tasks.pending_title'), d.pending.map(function (p) {
      return '<div class="row list-row"><span class="grow">' + esc(p.task_name + ' · ' + p.tool_name + ' · ' + String(p.summary || '').slice(0, 60) + ' · ' + fmtTime(p.created_at)) + '</span>' +
        '<button type="button" class="btn" onclick=\'dismissConfirm(' + jattr(p.id) + ')\'>' + esc(t('btn.clear')) + '</button></div>';
    }).join(''));
  }
  if (TASK_HISTORY) {
    html += card('历史 — ' + TASK_HISTORY.name, TASK_HISTORY.rows.length ? TASK_HISTORY.rows.map(function (r) {
      return '<div class="list-row"><div>' + esc((r.success ? '✅' : '❌') + ' ' + fmtTime(r.completed_at || r.finished_at) + ' · ' + (r.duration_ms || 0) + ' ms' +
        (r.tokens ? ' · ' + r.tokens + ' tokens' : '') + (r.cost_usd ? ' · $' + Number(r.cost_usd).toFixed(4) : '')) + '</div><div class="muted small">' + esc(r.output || '') + '</div></div>';
    }).join('') : '<p class="muted">（无历史记录）</p>');
  }
  html += TASK_FORM ? drawTaskEditor() : '<div class="card"><button type="button" class="btn primary" id="task-new" onclick="openTaskEditor(null)">➕ 新增任务</button></div>';
  html += tasks.map(function (task) {
    var id = jattr(task.id);
    var isRunning = running.indexOf(task.id) >= 0;
    var state = !task.enabled ? '已停用' : (task.paused ? '已暂停' : (isRunning ? '运行中' : '启用'));
    var buttons = (isRunning ? '<button type="button" class="btn" onclick=\'taskAction("cancel",{id:' + id + '})\'>取消运行</button><button type="button" class="btn" onclick=\'taskAction("preempt",{id:' + id + '})\'>抢占并停止</button>' : '') +
      (!task.enabled ? '<button type="button" class="btn" onclick=\'taskAction("toggle",{id:' + id + ',enabled:true},"已启用")\'>启用</button>'
        : (task.paused ? '<button type="button" class="btn" onclick=\'taskAction("resume",{id:' + id + '})\'>恢复</button>' : '<button type="button" class="btn" onclick=\'taskAction("pause",{id:' + id + '})\'>暂停</button>')) +
      '<button type="button" class="btn" onclick=\'taskAction("run",{id:' + id + '},"已排队立即执行")\'>▶ 运行</button><button type="button" class="btn" onclick=\'openTaskEditor(' + id + ')\'>编辑</button>' +
      '<button type="button" class="btn" onclick=\'openTaskHistory(' + id + ')\'>历史</button>' +
      (checkpoints.indexOf(task.id) >= 0 ? '<button type="button" class="btn" onclick=\'taskConfirmed("丢弃该任务的检查点？下次将从头开始。","clear_checkpoint",' + id + ')\'>丢弃检查点</button>' : '') +
      '<button type="button" class="btn danger" onclick=\'taskConfirmed("确定删除该定时任务？","delete",' + id + ',"已删除")\'>删除</button>';
    var budget = task.budget || null;
    var spent = (d.budget_states || {})[task.id] || {};
    var last = task.last_result || null;
    var needsTarget = needsNotifyTarget(task.notify);
    return '<div class="card task-card" data-task="' + esc(task.id) + '"><div class="row"><span class="badge">' + esc(state) + '</span><strong class="grow">' + esc(task.name) + '</strong>' + buttons + '</div>' +
      '<div class="muted small">' + esc('ID: ' + task.id + ' · Agent: ' + (task.agent_id || 'assistant') + (task.workflow_id ? ' · Workflow: ' + task.workflow_id : '') + ' · ' + scheduleLabel(task.schedule) +
        (task.next_run_at ? ' · 下次 ' + fmtTime(task.next_run_at) : '')) + '</div>' +
      ((task.on_success || []).length || (task.on_failure || []).length || (task.depends_on || []).length ? '<div class="small">' + esc('DAG: ' + ((task.on_success || []).length ? '成功→' + task.on_success.join(', ') + ' ' : '') +
        ((task.on_failure || []).length ? '失败→' + task.on_failure.join(', ') + ' ' : '') + ((task.depends_on || []).length ? '依赖 ' + task.depends_on.join(', ') : '')) + '</div>' : '') +
      ((task.triggers || []).length ? '<div class="small">' + esc('事件触发: ' + task.triggers.length + ' 个') + '</div>' : '') +
      (budget && (budget.max_cost_usd || budget.max_tokens) ? '<div class="small">' + esc('成本预算: $' + Number(spent.cost_usd || 0).toFixed(4) + '/$' + Number(budget.max_cost_usd || 0).toFixed(2) + ' · ' +
        (spent.tokens || 0) + '/' + (budget.max_tokens || 0) + ' tokens' + (spent.blocked && budget.pause_on_exceed ? ' · ⛔ 今日已用尽' : '')) +
        ' <button type="button" class="btn" onclick=\'taskConfirmed("清空该任务今天的成本预算用量？","reset_budget",' + id + ')\'>清空今日</button></div>' : '') +
      (needsTarget ? '<div class="small">' + esc('通知目标: ' + (task.notify_target || '（未填）')) + '</div>' : '') +
      (last ? '<div class="small">' + esc((last.success ? '✅' : '❌') + ' 上次 ' + fmtTime(last.at || last.finished_at) + ': ' + String(last.output || '').slice(0, 80) + (String(last.output || '').length > 80 ? '…' : '')) + '</div>' : '') + '</div>';
  }).join('');
  var checks = (Array.isArray(d.health_checks) ? d.health_checks : []).concat(Array.isArray(d.watches) ? d.watches : []);
  html += card('🩺 巡检与健康检查', checks.map(function (c) {
    return '<div class="small">' + esc((c.ok === true ? '✅' : (c.ok === false ? '❌' : '⏳')) + ' ' + (c.task_name || c.id || '') + ' · ' + (c.consecutive_failures || c.issues || 0) +
      (c.next_run ? ' · ' + fmtTime(c.next_run) : '') + (c.last_error ? ' · ' + c.last_error : '')) + '</div>';
  }).join('') + '<div class="row"><button type="button" class="btn" onclick=\'taskAction("run_health_checks",{},"健康检查完成")\'>立即检查</button>' +
    '<button type="button" class="btn" onclick=\'taskAction("run_watches",{},"Watch 巡检完成")\'>立即巡检</button></div>');
  var audit = Array.isArray(d.audit) ? d.audit.slice(0, 12) : [];
  if (audit.length) html += '<details class="card"><summary>🧾 最近审计（点击展开）</summary>' + audit.map(function (a) { return '<div class="small">' + esc(JSON.stringify(a)) + '</div>'; }).join('') + '</details>';
  main.innerHTML = html;
}
async function taskAction(action, fields, done) {
  try {
    expectOk(await api('POST', Object.assign({ action: action }, fields), '/api/tasks'), '失败');
    toast(done || '已提交', true);
  } catch (e) { toast(e.message || '失败', false); }
  renderTasks($('main'));
}
function replayWithWrites(runId) {
  if (window.confirm('允许写回放会沿用原任务策略执行工具，可能产生真实副作用。继续？')) taskAction('replay_run', { run_id: runId, allow_write: true }, '回放已启动');
}
function taskConfirmed(question, action, id, done) { if (window.confirm(question)) taskAction(action, { id: id }, done); }
async function openTaskHistory(id) {
  var task = (TASK_DATA.tasks || []).filter(function (x) { return x.id === id; })[0] || { name: id };
  try {
    var reply = expectOk(await api('POST', { action: 'history', id: id, limit: 50 }, '/api/tasks'));
    TASK_HISTORY = { name: task.name, rows: (Array.isArray(reply.history) ? reply.history : []).slice().reverse() };
  } catch (e) { toast(e.message, false); return; }
  drawTasks();
}
async function openTaskEditor(id) {
  TASK_EDIT_ID = id;
  if (id) {
    try {
      var reply = await api('GET', null, '/api/tasks');
      var task = (reply.tasks || []).filter(function (x) { return x.id === id; })[0];
      if (!task) throw new Error('未找到任务');
      TASK_FORM = taskFormFromTask(task);
    } catch (e) { toast(e.message, false); return; }
  } else TASK_FORM = taskFormDefaults();
  drawTasks();
}
function closeTaskEditor() { TASK_FORM = null; TASK_EDIT_ID = null; drawTasks(); }
function taskField(o) { o.root = 'TASK_FORM'; return fieldHtml(o); }
function onScheduleKind(kind) { TASK_FORM.schedule = scheduleOfKind(kind, TASK_FORM); drawTasks(); }
function onTriggerBox(kind, on) { setTrigger(TASK_FORM, kind, on); drawTasks(); }
function needsNotifyTarget(channels) { return (Array.isArray(channels) ? channels : []).some(function (c) { return TARGET_CHANNELS.indexOf(c) >= 0; }); }
function onNotifyBox(channel, on) {
  var list = (TASK_FORM.notify || []).filter(function (c) { return c !== channel; });
  if (on) list.push(channel);
  TASK_FORM.notify = list;
  drawTasks();
}
function onRegenerateWebhook() { regenerateWebhook(TASK_FORM); drawTasks(); }
var WATCH_PROBES = { http: function () { return { kind: 'http', url: 'http://127.0.0.1:8080/health', timeout_secs: 10 }; },
  shell: function () { return { kind: 'shell', command: 'true', cwd: null, timeout_secs: 10 }; }, read_file: function () { return { kind: 'read_file', path: 'README.md' }; } };
var WATCH_CRITERIA = { exit_success: {}, http_status: { expected: 200 }, output_contains: { needle: 'OK' }, file_contains: { needle: 'OK' },
  output_not_contains: { needle: 'ERROR' }, file_not_contains: { needle: 'ERROR' }, file_exists: {} };
function watchDefinition(i) { return TASK_FORM.triggers[i][WATCH_DEFINITION_KEY]; }
function onWatchProbe(i, kind) { watchDefinition(i).probe = (WATCH_PROBES[kind] || WATCH_PROBES.http)(); drawTasks(); }
function onWatchCriterion(i, kind) { watchDefinition(i).criterion = Object.assign({ kind: kind }, WATCH_CRITERIA[kind] || {}); drawTasks(); }
// The issue's channels are never empty: none ticked means "log".
function onWatchNotify(i, channel, on) {
  var issue = watchDefinition(i).on_issue;
  var list = (Array.isArray(issue.notify) ? issue.notify : []).filter(function (c) { return c !== channel; });
  if (on) list.push(channel);
  issue.notify = list.length ? list : ['log'];
}
function onWatchFixes(i, text) {
  watchDefinition(i).on_issue.auto_fix = String(text).split('\n').map(function (l) { return l.trim(); }).filter(Boolean).map(function (l) { return { command: l, timeout_secs: 10 }; });
}
function drawWatchFields(trigger, at, i) {
  var d = trigger[WATCH_DEFINITION_KEY] || {};
  var probe = d.probe || {};
  var issue = d.on_issue || {};
  var channels = Array.isArray(issue.notify) && issue.notify.length ? issue.notify : ['log'];
  var html = taskField({ label: 'probe', path: at + 'probe.kind', kind: 'select', options: [['http', 'http'], ['shell', 'shell'], ['read_file', 'read_file']], onchange: 'onWatchProbe(' + i + ',this.value)' });
  if (probe.kind === 'http') html += taskField({ label: 'url', path: at + 'probe.url' }) + taskField({ label: 'timeout_secs', path: at + 'probe.timeout_secs', kind: 'int', fallback: 10, min: 1, max: 60 });
  if (probe.kind === 'shell') html += taskField({ label: 'command', path: at + 'probe.command' }) + taskField({ label: 'timeout_secs', path: at + 'probe.timeout_secs', kind: 'int', fallback: 10, min: 1, max: 120 });
  if (probe.kind === 'read_file') html += taskField({ label: 'path', path: at + 'probe.path' });
  html += taskField({ label: 'criterion', path: at + 'criterion.kind', kind: 'select', options: Object.keys(WATCH_CRITERIA).map(function (k) { return [k, k]; }), onchange: 'onWatchCriterion(' + i + ',this.value)' });
  if (d.criterion && d.criterion.needle !== undefined) html += taskField({ label: 'needle', path: at + 'criterion.needle' });
  if (d.criterion && d.criterion.expected !== undefined) html += taskField({ label: 'expected', path: at + 'criterion.expected', kind: 'int', fallback: 200 });
  html += taskField({ label: 'interval_secs', path: at + 'interval_secs', kind: 'int', fallback: 120, min: 5 }) + taskField({ label: 'cooldown_secs', path: at + 'cooldown_secs', kind: 'int', fallback: 300 }) +
    '<div class="row">' + ['log', 'telegram', 'discord', 'email'].map(function (c) {
      return '<label class="switch"><input type="checkbox"' + (channels.indexOf(c) >= 0 ? ' checked' : '') + ' onchange=\'onWatchNotify(' + i + ',' + jattr(c) + ',this.checked)\'> ' + esc(c) + '</label>';
    }).join('') + '</div>' +
    taskField({ label: 'severity', path: at + 'on_issue.severity', kind: 'select', options: [['info', 'info'], ['warning', 'warning'], ['critical', 'critical']] }) +
    taskField({ label: 'open_task', path: at + 'on_issue.open_task', kind: 'bool' }) + taskField({ label: 'ack_required', path: at + 'on_issue.ack_required', kind: 'bool' }) +
    taskField({ label: 'escalate_after_secs', path: at + 'on_issue.escalate_after_secs', kind: 'int', fallback: 0 }) +
    taskField({ label: 'escalate_after_failures', path: at + 'on_issue.escalate_after_failures', kind: 'int', fallback: 0 }) +
    taskField({ label: 'auto_fix_enabled', path: at + 'on_issue.auto_fix_enabled', kind: 'bool' }) +
    '<label class="field"><span>auto_fix</span><textarea rows="3" onchange=\'onWatchFixes(' + i + ',this.value)\'>' + esc((issue.auto_fix || []).map(function (f) { return f.command; }).join('\n')) + '</textarea></label>';
  return html;
}
function onEscalateBox(channel, on) {
  var policy = TASK_FORM.notify_policy;
  var list = (policy.escalate_to || []).filter(function (c) { return c !== channel; });
  if (on) list.push(channel);
  policy.escalate_to = list;
}
function drawTaskEditor() {
  var f = TASK_FORM;
  var s = f.schedule || {};
  var html = '<div class="card" id="task-editor"><h3>' + (TASK_EDIT_ID ? '✏️ 编辑任务' : '➕ 新增任务') + '</h3>' +
    taskField({ label: t('tasks.name'), path: 'name', id: 'task-name' }) +
    taskField({ label: 'Agent', path: 'agent_id', kind: 'select', options: TASK_AGENTS.map(function (a) { return [a.id, a.name || a.id]; }) }) +
    taskField({ label: '计划', path: 'schedule.kind', kind: 'select', id: 'task-schedule', options: SCHEDULE_KINDS, onchange: 'onScheduleKind(this.value)' });
  if (s.kind === 'interval') html += taskField({ label: '分钟', path: 'schedule.minutes', kind: 'int', fallback: 60, min: 1, onchange: 'TASK_FORM.interval_minutes=TASK_FORM.schedule.minutes' });
  if (s.kind === 'daily' || s.kind === 'weekly') {
    if (s.kind === 'weekly') html += taskField({ label: '星期', path: 'schedule.weekday', kind: 'select', options: WEEKDAYS.map(function (w, i) { return [i, w]; }), onchange: 'TASK_FORM.schedule.weekday=Number(this.value)' });
    html += taskField({ label: '时', path: 'schedule.hour', kind: 'int', fallback: 9, min: 0, max: 23 }) + taskField({ label: '分', path: 'schedule.minute', kind: 'int', fallback: 0, min: 0, max: 59 });
  }
  if (s.kind === 'cron') html += taskField({ label: 'Cron', path: 'schedule.expr', placeholder: '0 0 9 * * * 或 0 9 * * *' });
  if (s.kind === 'once') {
    html += '<label class="field"><span>执行时间</span><input type="datetime-local" id="task-once" value="' + esc(f.once_local) + '" onchange="TASK_FORM.once_local=this.value"></label>' +
      '<p class="muted small">执行后自动禁用；错过按 catch-up 策略处理。</p>';
  }
  html += taskField({ label: 'catch-up', path: 'catch_up', kind: 'select', options: [['skip', '跳过'], ['run_once', '补跑一次']] }) +
    taskField({ label: 'max_retries', path: 'max_retries', kind: 'int', fallback: 2, min: 1 }) + taskField({ label: 'timeout_secs', path: 'timeout_secs', kind: 'int', fallback: 300, min: 30 }) +
    '<h4>并发与资源</h4>' + taskField({ label: 'priority', path: 'priority', kind: 'select', options: [['high', '高'], ['normal', '普通'], ['low', '低']] }) +
    taskField({ label: 'preemptible', path: 'preemptible', kind: 'bool' }) + taskField({ label: 'max_runtime_secs', path: 'max_runtime_secs', kind: 'int', fallback: 0 }) +
    taskField({ label: 'resources', path: 'resources', placeholder: 'provider:primary, workspace:/p' }) +
    '<h4>成本预算（每日）</h4>' + taskField({ label: 'USD', path: 'budget_max_cost_usd', kind: 'num', step: '0.01', fallback: 0 }) + taskField({ label: 'tokens', path: 'budget_max_tokens', kind: 'int', fallback: 0 }) +
    taskField({ label: '%', path: 'budget_warn_percent', kind: 'int', fallback: 80, min: 1, max: 100 }) + taskField({ label: 'pause_on_exceed', path: 'budget_pause', kind: 'bool' }) +
    taskField({ label: 'Workflow ID', path: 'workflow_id' }) + taskField({ label: 'Prompt', path: 'prompt', kind: 'area', rows: 4, id: 'task-prompt', placeholder: '可用 {{date}} {{project_root}} {{last_result}}' }) +
    taskField({ label: 'auto_approve', path: 'auto_approve', kind: 'select', options: APPROVALS }) +
    taskField({ label: '高风险工具入待确认队列（shell 等）', path: 'queue_high_risk', kind: 'bool' }) + taskField({ label: '无人值守：自动批准全部工具（危险，绕过确认队列）', path: 'allow_all_tools', kind: 'bool' }) +
    taskField({ label: 'tool_allowlist', path: 'tool_allowlist' }) + taskField({ label: 'tool_denylist', path: 'tool_denylist' }) + taskField({ label: 'run_on_create', path: 'run_on_create', kind: 'bool' }) +
    '<div class="row">' + NOTIFY_CHANNELS.map(function (c) {
      return '<label class="switch"><input type="checkbox" data-notify="' + c[0] + '"' + ((f.notify || []).indexOf(c[0]) >= 0 ? ' checked' : '') + ' onchange=\'onNotifyBox(' + jattr(c[0]) + ',this.checked)\'> ' + esc(c[1]) + '</label>';
    }).join('') + '</div>';
  if (needsNotifyTarget(f.notify)) html += taskField({ label: '通知目标（chat_id / 频道 ID / 邮箱）', path: 'notify_target' });
  html += '<h4>通知闭环</h4>' + taskField({ label: 'ack_required', path: 'notify_policy.ack_required', kind: 'bool' }) +
    taskField({ label: 'escalate_after_secs', path: 'notify_policy.escalate_after_secs', kind: 'int', fallback: 0 }) +
    '<div class="row">' + TARGET_CHANNELS.map(function (c) {
      return '<label class="switch"><input type="checkbox"' + ((f.notify_policy.escalate_to || []).indexOf(c) >= 0 ? ' checked' : '') + ' onchange=\'onEscalateBox(' + jattr(c) + ',this.checked)\'> ' + esc(c) + '</label>';
    }).join('') + '</div>' +
    taskField({ label: 'max_attempts', path: 'notify_policy.max_attempts', kind: 'int', fallback: 5, min: 1, max: 20 });
  html += '<h4>事件触发</h4>' + TRIGGER_KINDS.map(function (k) {
    var on = (f.triggers || []).some(function (x) { return x.kind === k[0]; });
    return '<label class="switch"><input type="checkbox" data-trigger="' + k[0] + '"' + (on ? ' checked' : '') + ' onchange=\'onTriggerBox(' + jattr(k[0]) + ',this.checked)\'> ' + esc(k[1]) + '</label>';
  }).join(' ');
  (f.triggers || []).forEach(function (trigger, i) {
    var at = 'triggers.' + i + '.';
    if (trigger.kind === 'file_saved') html += taskField({ label: 'path_glob', path: at + 'path_glob' });
    if (trigger.kind === 'task_completed') html += taskField({ label: 'task_id', path: at + 'task_id' });
    if (trigger.kind === 'webhook') {
      html += '<div class="card" id="task-webhook"><div class="small"><code>POST /api/tasks/triggers/' + esc(trigger.id) + '</code> · <code>X-Webhook-Secret</code></div>' +
        '<label class="field"><span>secret</span><input type="text" readonly id="task-webhook-secret" value="' + esc(trigger.secret) + '"></label>' +
        '<button type="button" class="btn" id="task-webhook-regen" onclick="onRegenerateWebhook()">重新生成 id/secret</button></div>';
    }
    if (trigger.kind === 'task_completed') {
      html += taskField({ label: 'require_success', path: at + 'require_success', kind: 'select', value: trigger.require_success === true ? 'true' : (trigger.require_success === false ? 'false' : ''),
        options: [['', 'any'], ['true', 'success'], ['false', 'failure']], onchange: 'TASK_FORM.triggers[' + i + '].require_success=this.value===""?null:this.value==="true"' });
    }
    if (trigger.kind === 'health_check') {
      html += taskField({ label: 'url', path: at + 'url' }) + taskField({ label: 'interval_secs', path: at + 'interval_secs', kind: 'int', fallback: 120, min: 5 }) +
        taskField({ label: 'failure_threshold', path: at + 'failure_threshold', kind: 'int', fallback: 2, min: 1 }) + taskField({ label: 'timeout_secs', path: at + 'timeout_secs', kind: 'int', fallback: 10, min: 1, max: 60 }) +
        taskField({ label: 'cooldown_secs', path: at + 'cooldown_secs', kind: 'int', fallback: 300 }) +
        taskField({ label: 'expected_status', path: at + 'expected_status', kind: 'int', fallback: 0, min: 0, max: 599, onchange: 'if(!TASK_FORM.triggers[' + i + '].expected_status)TASK_FORM.triggers[' + i + '].expected_status=null' });
    }
    if (trigger.kind === 'watch') html += drawWatchFields(trigger, at + WATCH_DEFINITION_KEY + '.', i);
  });
  html += '<h4>DAG</h4>' + taskField({ label: 'on_success', path: 'on_success' }) + taskField({ label: 'on_failure', path: 'on_failure' }) + taskField({ label: 'depends_on', path: 'depends_on' }) +
    taskField({ label: '链式/依赖触发时注入上游输出（可用 {{upstream_result}}）', path: 'inject_upstream_output', kind: 'bool' }) +
    '<div class="row"><button type="button" class="btn primary" id="task-save" onclick="saveTask()">' + esc(t('btn.save')) + '</button><button type="button" class="btn" onclick="closeTaskEditor()">取消</button></div><div id="task-status"></div></div>';
  return html;
}
async function saveTask() {
  var built = taskFromForm(TASK_FORM);
  if (built.error) { setStatus('task-status', built.error, false); return; }
  try {
    var body = TASK_EDIT_ID ? { action: 'update', id: TASK_EDIT_ID, task: built.task } : { action: 'create', task: built.task };
    expectOk(await api('POST', body, '/api/tasks'), '保存失败');
    toast('任务已保存', true);
    TASK_FORM = null;
    TASK_EDIT_ID = null;
    renderTasks($('main'));
  } catch (e) { setStatus('task-status', e.message || '保存失败', false); }
}

// ---- extensions screen ------------------------------------------------------------------------------

// An install text beginning with "http" is an address; anything else an id (plugins) or a path.
function installBody(text, otherKey) {
  var value = String(text || '').trim();
  var body = {};
  body[/^http/i.test(value) ? 'url' : otherKey] = value;
  return body;
}
async function extensionPost(path, body, statusId, done) {
  try {
    var reply = expectOk(await api('POST', body, path), '失败');
    setStatus(statusId, reply.message || done || 'ok', true);
    return reply;
  } catch (e) { setStatus(statusId, e.message || '失败', false); return null; }
}
async function renderExtensions(main) {
  main.innerHTML = loadingCard();
  var reply;
  try { reply = expectOk(await api('GET', null, '/api/extensions')); } catch (e) { if (CURRENT_TAB === 'extensions') main.innerHTML = errorCard(e.message); return; }
  if (CURRENT_TAB !== 'extensions') return;
  var plugins = Array.isArray(reply.plugins) ? reply.plugins : [];
  var packs = Array.isArray(reply.mcp_packs) ? reply.mcp_packs : [];
  var workflows = Array.isArray(reply.workflows) ? reply.workflows : [];
  var ps = reply.plugin_settings || {};
  main.innerHTML = card('', '<div class="row"><button type="button" class="btn" onclick=\'reloadKind("tools","ext-reload")\'>重载工具插件</button><button type="button" class="btn" onclick=\'reloadKind("mcp","ext-reload")\'>重连 MCP</button>' +
      '<button type="button" class="btn" onclick=\'reloadKind("all","ext-reload")\'>全部重载</button></div><div id="ext-reload"></div>') +
    card('插件市场', plugins.map(function (p) {
      return '<div class="row list-row"><span class="grow"><strong>' + esc(p.name || p.id) + '</strong> <span class="muted small">' + esc(p.description) + '</span></span>' +
        (p.installed ? '<span class="badge">已安装</span>' : '') + '<button type="button" class="btn" onclick=\'extensionPost("/api/plugins/install",{id:' + jattr(p.id) + '},"ext-plugin-status")\'>安装</button></div>';
    }).join('') + '<div class="row"><input type="text" class="grow" id="ext-plugin" placeholder="id / https://…"><button type="button" class="btn" onclick=\'extensionPost("/api/plugins/install",installBody($("ext-plugin").value,"id"),"ext-plugin-status")\'>安装</button></div><div id="ext-plugin-status"></div>') +
    card('MCP 包（mcp-packs）', packs.map(function (p) {
      return '<div class="list-row"><strong>' + esc(p.file) + '</strong> <span class="muted small">' + esc(Array.isArray(p.servers) ? p.servers.join(', ') : '') + '</span></div>';
    }).join('') + '<div class="row"><input type="text" class="grow" id="ext-pack" placeholder="path / https://…"><button type="button" class="btn" onclick=\'extensionPost("/api/mcp/packs/install",installBody($("ext-pack").value,"path"),"ext-pack-status")\'>安装</button></div><div id="ext-pack-status"></div>') +
    card('Workflows', workflows.map(function (w) { return '<div class="list-row">' + esc(typeof w === 'string' ? w : w && w.id) + '</div>'; }).join('') +
      '<div class="row"><input type="text" class="grow" id="ext-workflow" placeholder="path / https://…"><button type="button" class="btn" onclick=\'extensionPost("/api/workflows/install",installBody($("ext-workflow").value,"path"),"ext-workflow-status")\'>安装</button>' +
      '<button type="button" class="btn" onclick=\'extensionPost("/api/workflows/sync",{},"ext-workflow-status","已同步")\'>同步调度</button></div><div id="ext-workflow-status"></div>') +
    card('插件签名与市场', '<label class="switch"><input type="checkbox" id="ext-signed"' + (ps.stored_require_signed ? ' checked' : '') + '> 强制插件签名（Ed25519 / HMAC）</label>' +
      '<label class="field"><span>market</span><input type="text" id="ext-market" value="' + esc(ps.stored_market_url || '') + '"></label>' +
      '<p class="muted small">' + esc('生效：require_signed=' + (ps.require_signed ? 'true' : 'false') + '；market=' + (ps.market_url || '（内置）') + '；信任钥=' + (ps.trusted_keys_path || '—')) + '</p>' +
      '<button type="button" class="btn" onclick=\'extensionPost("/api/plugins/settings",{require_signed:$("ext-signed").checked,market_url:$("ext-market").value.trim()},"ext-settings-status","已保存")\'>保存插件设置</button><div id="ext-settings-status"></div>') +
    card('信任公钥', '<div id="ext-keys" class="muted">' + esc(t('common.loading')) + '</div><div class="row"><input type="text" class="grow" id="ext-key" placeholder="64 hex"><button type="button" class="btn" onclick=\'trustedKey("add",$("ext-key").value.trim())\'>添加公钥</button></div><div id="ext-keys-status"></div>');
  loadTrustedKeys();
}
async function loadTrustedKeys() {
  var box = $('ext-keys');
  if (!box) return;
  try {
    var reply = expectOk(await api('GET', null, '/api/plugins/trusted-keys'));
    var keys = Array.isArray(reply.stored) ? reply.stored : [];
    box.className = '';
    box.innerHTML = keys.length ? keys.map(function (k) {
      return '<div class="row list-row"><code class="grow">' + esc(k) + '</code><button type="button" class="btn danger" onclick=\'trustedKey("remove",' + jattr(k) + ')\'>移除</button></div>';
    }).join('') : '<p class="muted">文件中尚无公钥</p>';
  } catch (e) { box.innerHTML = statusBox(e.message, false); }
}
async function trustedKey(action, key) {
  if (await extensionPost('/api/plugins/trusted-keys', { action: action, key: key }, 'ext-keys-status', action === 'add' ? '已添加' : '已移除')) loadTrustedKeys();
}

// ---- skills screen ----------------------------------------------------------------------------------

var SKILLS = null;
var SKILL_EDIT = null;
async function renderSkills(main) {
  if (!TOKEN) { main.innerHTML = lockedHint('请先点右上角「解锁」登录后再管理技能。'); return; }
  main.innerHTML = loadingCard();
  try { SKILLS = expectOk(await api('GET', null, '/api/skills')); } catch (e) { if (CURRENT_TAB === 'skills') main.innerHTML = errorCard(e.message); return; }
  if (CURRENT_TAB === 'skills') drawSkills();
}
function drawSkills() {
  var main = $('main');
  if (!main || CURRENT_TAB !== 'skills' || !SKILLS) return;
  var catalog = Array.isArray(SKILLS.catalog) ? SKILLS.catalog : [];
  var builtins = Array.isArray(SKILLS.builtins) ? SKILLS.builtins : [];
  var customs = Array.isArray(SKILLS.customs) ? SKILLS.customs : [];
  var toggle = function (s, builtin) {
    return '<label class="switch"><input type="checkbox"' + (s.enabled ? ' checked' : '') + ' onchange=\'skillAction({action:"toggle",id:' + jattr(s.id) + ',enabled:this.checked,builtin:' + builtin + '},"已更新")\'> 启用</label>';
  };
  var html = card('技能包', '<div class="row"><button type="button" class="btn" onclick=\'skillAction({action:"reload"},"已更新")\'>重扫目录</button><button type="button" class="btn" onclick=\'reloadKind("skills","skills-status")\'>热重载</button></div>' +
      '<label class="field"><span>source</span><input type="text" id="skill-source"></label><label class="switch"><input type="checkbox" id="skill-overwrite"> 覆盖已安装同名技能</label>' +
      '<label class="switch"><input type="checkbox" id="skill-ack"> 我已阅读并确认安全风险（中高风险安装时勾选）</label><button type="button" class="btn primary" onclick="installSkill(false)">安装 SkillPack</button><div id="skills-status"></div>') +
    card('合并目录', catalog.map(function (s) {
      return '<div class="row list-row"><span class="grow"><strong>' + esc(s.id) + '</strong> <span class="muted small">' + esc(s.source) + '</span></span>' +
        (s.global_install ? '<button type="button" class="btn danger" onclick=\'uninstallSkill(' + jattr(s.id) + ')\'>卸载</button>' : '') + '</div>';
    }).join('')) +
    card('内置技能', builtins.length ? builtins.map(function (s) {
      return '<div class="row list-row"><span class="grow"><strong>' + esc(s.name || s.id) + '</strong> <span class="muted small">' + esc(s.description) + '</span></span>' + toggle(s, true) + '</div>';
    }).join('') : '<p class="muted">（暂无内置技能）</p>') +
    card('自定义技能', '<button type="button" class="btn" onclick="newSkill()">➕ 新增</button>' + customs.map(function (s) {
      return '<div class="row list-row"><span class="grow"><strong>' + esc(s.name || s.id) + '</strong></span>' + toggle(s, false) +
        '<button type="button" class="btn" onclick=\'editSkill(' + jattr(s.id) + ')\'>编辑</button><button type="button" class="btn danger" onclick=\'deleteSkill(' + jattr(s.id) + ')\'>删除</button></div>';
    }).join('') + (SKILL_EDIT ? drawSkillEditor() : ''));
  main.innerHTML = html;
}
function drawSkillEditor() {
  var s = SKILL_EDIT;
  return '<div class="card" id="skill-editor"><label class="field"><span>name</span><input type="text" id="skill-name" value="' + esc(s.name) + '"></label>' +
    '<label class="field"><span>description</span><input type="text" id="skill-desc" value="' + esc(s.description || '') + '"></label>' +
    '<label class="field"><span>system_prompt</span><textarea id="skill-prompt" rows="5">' + esc(s.system_prompt || '') + '</textarea></label>' +
    '<label class="field"><span>tags</span><input type="text" id="skill-tags" value="' + esc(joinList(s.tags)) + '"></label>' +
    '<div class="row"><button type="button" class="btn primary" onclick="saveSkill()">保存技能</button><button type="button" class="btn" onclick="SKILL_EDIT=null;drawSkills()">取消</button></div></div>';
}
function newSkill() { SKILL_EDIT = { id: 'skill_' + Date.now(), name: '新技能', description: '', system_prompt: '', tags: [], enabled: true }; drawSkills(); }
function editSkill(id) {
  var found = (SKILLS.customs || []).filter(function (s) { return s.id === id; })[0];
  SKILL_EDIT = found ? JSON.parse(JSON.stringify(found)) : null;
  drawSkills();
}
async function saveSkill() {
  var skill = Object.assign({}, SKILL_EDIT, { name: inputValue('skill-name'), description: inputValue('skill-desc'), system_prompt: inputValue('skill-prompt'), tags: splitList(inputValue('skill-tags')) });
  try {
    expectOk(await api('POST', { action: 'upsert', skill: skill }, '/api/skills'), '保存失败');
    SKILL_EDIT = null;
    await renderSkills($('main'));
    setStatus('skills-status', '已更新', true);
  } catch (e) { setStatus('skills-status', '保存失败', false); }
}
async function skillAction(body, done) {
  try {
    var reply = expectOk(await api('POST', body, '/api/skills'), '失败');
    await renderSkills($('main'));
    setStatus('skills-status', reply.message || done, true);
    return reply;
  } catch (e) { setStatus('skills-status', e.message || '失败', false); return null; }
}
function deleteSkill(id) { if (window.confirm('确定删除技能 ' + id + '？')) skillAction({ action: 'delete', id: id }, '已更新'); }
function uninstallSkill(id) { if (window.confirm('从全局目录卸载技能 `' + id + '`？')) skillAction({ action: 'uninstall', id: id }, '已卸载 ' + id); }
// The audit of a risky skill pack as the confirmation shows it.
function skillAuditText(audit) {
  var lines = ['技能 `' + (audit.skill_id || audit.id || '') + '` · 风险' + (audit.risk || ''), audit.description || ''];
  (Array.isArray(audit.findings) ? audit.findings : []).forEach(function (f) { lines.push('- [' + (f.severity || '') + '] ' + (f.message || '')); });
  return lines.join('\n');
}
async function installSkill(acknowledged) {
  var ack = acknowledged || checked('skill-ack');
  var body = { action: 'install', source: inputValue('skill-source').trim(), overwrite: checked('skill-overwrite'), acknowledge_risk: ack, force: ack };
  try {
    var reply = await api('POST', body, '/api/skills');
    if (reply && reply.needs_acknowledgment && reply.audit) {
      if (window.confirm('技能需安全审查确认：\n' + skillAuditText(reply.audit) + '\n继续安装？')) installSkill(true);
      return;
    }
    expectOk(reply, '失败');
    await renderSkills($('main'));
    setStatus('skills-status', reply.message || '已安装 ' + (reply.id || ''), true);
  } catch (e) { setStatus('skills-status', e.message || '失败', false); }
}

// ---- keyboard ----------------------------------------------------------------------------------------

function installShortcuts() {
  document.addEventListener('keydown', function (event) {
    var target = event.target;
    var typing = target && (target.tagName === 'INPUT' || target.tagName === 'TEXTAREA' || target.tagName === 'SELECT' || target.isContentEditable);
    if (event.key === 'Escape') {
      hideLogin();
      closeHelp();
      toggleSidebar(false);
      return;
    }
    if (typing || event.ctrlKey || event.metaKey || event.altKey) return;
    if (event.key === '/') {
      event.preventDefault();
      var search = $('nav-search');
      if (search) search.focus();
    } else if (event.key === '?') {
      event.preventDefault();
      openHelp();
    }
  });
}

// ---- start-up ------------------------------------------------------------------------------------------

async function bootAdminApp() {
  // 1. The stored theme, not stored again.
  applyTheme(THEME_MODE);
  if (window.matchMedia) {
    var query = window.matchMedia('(prefers-color-scheme: light)');
    var onChange = function () { if (THEME_MODE === 'auto') renderThemeButton(); };
    if (query.addEventListener) query.addEventListener('change', onChange);
  }
  // 2. The login dialog's switches and the keyboard.
  document.querySelectorAll('[data-login-mode]').forEach(function (b) {
    b.addEventListener('click', function () { setLoginMode(b.getAttribute('data-login-mode')); });
  });
  var reveal = $('login-reveal');
  if (reveal) reveal.addEventListener('click', toggleReveal);
  secretInputs().forEach(function (input) {
    input.addEventListener('focus', function () { input.readOnly = false; input.select(); });
  });
  installShortcuts();
  // 3. The language: stored, else the browser's; the server's preference wins.
  var stored = lsGet('za-locale');
  LOCALE = hasLocale(stored) ? stored : (String(navigator.language || '').toLowerCase().indexOf('zh') === 0 ? 'zh-cn' : 'en-us');
  try {
    var prefs = await plainGet('/api/preferences');
    if (prefs && prefs.ok && hasLocale(prefs.locale)) {
      LOCALE = prefs.locale;
      lsSet('za-locale', LOCALE);
    }
  } catch (e) { /* the stored or browser language stays */ }
  // 4. Texts, menu, dashboard.
  rebuildLocalisedLists();
  fillFixedTexts();
  drawNav();
  openTab('dashboard');
  // 5. The health badge.
  HEALTH_TIMER = setInterval(refreshHealth, 15000);
  MANAGED_TIMER = setInterval(refreshManagedModels, 60000);
  // 6. The automatic unlock where the server allows it.
  if (!TOKEN) {
    try {
      var reply = await api('POST', {}, '/api/auth');
      if (reply && reply.ok && reply.token) {
        keepToken(reply.token);
        renderAuthPill();
        var found = findScreen(CURRENT_TAB);
        if (found && found.item.auth) renderCurrent();
      }
    } catch (e) { /* stays locked, silently */ }
  } else {
    renderAuthPill();
    if (CURRENT_TAB !== 'dashboard') renderCurrent();
  }
}

// ---- chat screen -------------------------------------------------------------------------------------

var CONV = '';
var AGENT = 'assistant';
var API_ID = '';
var STREAMING = true;
var PLAN_FIRST = false;
var PROJECT_ROOT = '';
var ACTIVE_CHAT_JOB = null;
var CHAT_POLL_GEN = 0;
var CHAT_REPLY_TIMEOUT_SECS = 540;
var CHAT_POLL_INTERVAL_MS = 200;
var CHAT_API_STATUS = null;
var CHAT_PROBE = null;
var CHAT_TASK_BOARD = null;
var CHAT_WF_OPEN = false;
var CHAT_POLL_EL_ID = '';
var CHAT_API_TIMER = null;
var CHAT_WF_TIMER = null;
// The job and bubble of the one running poll loop (one loop per job).
var CHAT_LOOP_JOB = null;
var CHAT_TRACK_EL = null;

function saveChatState() {
  ssSet('za_chat_state', JSON.stringify({ conv: CONV, agent: AGENT, apiId: API_ID, jobId: ACTIVE_CHAT_JOB || '', pollElId: CHAT_POLL_EL_ID || '' }));
}
function loadChatState() {
  try { return JSON.parse(ssGet('za_chat_state') || '{}') || {}; } catch (e) { return {}; }
}

var CONFIRM_WORDS = [
  [['1', 'y', 'yes', 'allow', 'approve', 'ok', '允许', '同意'], '1'],
  [['2', 'n', 'no', 'reject', 'deny', '拒绝', '取消'], '2'],
  [['3', 'allow all', 'approve all', 'yes all', '允许全部', '全部允许', '都允许'], '3'],
  [['4', 'reject all', 'no all', '拒绝全部', '全部拒绝', '都拒绝'], '4'],
  [['5', 'a', 'always', 'trust', '始终允许', '信任'], '5'],
  [['6', 'abort', '中断', '中止', '/abort'], '6'],
  [['7', 'trust all', '信任全部', '全部信任', '都信任'], 'trust all'],
];
// The command a typed message stands for, or null when it is no confirmation command.
function confirmCommand(text) {
  var typed = String(text || '').trim().toLowerCase();
  for (var i = 0; i < CONFIRM_WORDS.length; i++) {
    if (CONFIRM_WORDS[i][0].indexOf(typed) >= 0) return CONFIRM_WORDS[i][1];
  }
  if (/^(approve|allow|reject|trust|允许|拒绝|信任)\s+\S/.test(typed)) return typed;
  return null;
}

function newMessageId() {
  try { if (window.crypto && crypto.randomUUID) return crypto.randomUUID(); } catch (e) { /* below */ }
  return 'msg-' + Date.now() + '-' + Math.random().toString(36).slice(2, 10);
}
function randomSuffix() { return Math.random().toString(36).slice(2, 7).padEnd(5, '0'); }

function sleep(ms) { return new Promise(function (resolve) { setTimeout(resolve, ms); }); }

// ---- markdown --------------------------------------------------------------------------------------

var MD_TAGS = ['p', 'br', 'strong', 'em', 'b', 'i', 'u', 's', 'del', 'code', 'pre', 'blockquote', 'ul', 'ol', 'li', 'a', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6',
  'table', 'thead', 'tbody', 'tr', 'th', 'td', 'hr', 'img', 'span', 'div', 'sup', 'sub'];
var MD_ATTRS = ['href', 'src', 'alt', 'title', 'class', 'target', 'rel'];
var PURIFY_HOOKED = false;

function hookPurify() {
  if (PURIFY_HOOKED || !window.DOMPurify) return;
  PURIFY_HOOKED = true;
  DOMPurify.addHook('afterSanitizeAttributes', function (node) {
    // Links that open elsewhere never hand this page to the target.
    if (node.tagName === 'A' && node.hasAttribute('target')) node.setAttribute('rel', 'noopener noreferrer');
    // Pictures only from this page's own data: a reply cannot make the browser call other hosts.
    if (node.tagName === 'IMG') {
      var src = node.getAttribute('src') || '';
      if (!/^data:image\//i.test(src) && !/^blob:/i.test(src)) node.removeAttribute('src');
    }
  });
}

function escapedLines(text) { return esc(text).replace(/\r?\n/g, '<br>'); }

// Markdown to sanitised markup: mathematics set aside (outside fenced code) and put back escaped,
// so the renderer never sees it and the typesetter finds it afterwards.
function markdownHtml(text, streaming) {
  text = String(text || '');
  if (!text) return '';
  if (streaming && ((text.match(/```/g) || []).length % 2 === 1)) text += '\n```';
  if (!window.marked || !window.DOMPurify) return escapedLines(text);
  var maths = [];
  var keep = function (m) { maths.push(m); return '%%MATH' + (maths.length - 1) + '%%'; };
  var parts = text.split(/(```[\s\S]*?```)/);
  for (var i = 0; i < parts.length; i++) {
    if (parts[i].indexOf('```') === 0) continue;
    parts[i] = parts[i]
      .replace(/\$\$[\s\S]+?\$\$/g, keep)
      .replace(/\\\[[\s\S]+?\\\]/g, keep)
      .replace(/\\\([\s\S]+?\\\)/g, keep)
      .replace(/\$[^$\n]+?\$/g, keep);
  }
  try {
    hookPurify();
    var html = marked.parse(parts.join(''), { gfm: true, breaks: true });
    html = DOMPurify.sanitize(html, { ALLOWED_TAGS: MD_TAGS, ALLOWED_ATTR: MD_ATTRS });
    return html.replace(/%%MATH(\d+)%%/g, function (whole, n) { return maths[Number(n)] !== undefined ? esc(maths[Number(n)]) : whole; });
  } catch (e) {
    return escapedLines(text);
  }
}

function renderMarkdownInto(el, text, streaming) {
  el.innerHTML = markdownHtml(text, streaming);
  if (window.hljs) {
    el.querySelectorAll('pre code').forEach(function (block) { try { hljs.highlightElement(block); } catch (e) { /* left plain */ } });
  }
  if (window.renderMathInElement) {
    try {
      renderMathInElement(el, {
        delimiters: [{ left: '$$', right: '$$', display: true }, { left: '\\[', right: '\\]', display: true },
          { left: '$', right: '$', display: false }, { left: '\\(', right: '\\)', display: false }],
        throwOnError: false,
        ignoredTags: ['script', 'noscript', 'style', 'textarea', 'pre', 'code'],
      });
    } catch (e) { /* left as text */ }
  }
}

// ---- bubbles ---------------------------------------------------------------------------------------

function chatList() { return $('cm'); }

function nearEnd(list) { return list.scrollHeight - list.scrollTop - list.clientHeight < 80; }

function appendBubble(row, force) {
  var list = chatList();
  if (!list) return row;
  var empty = $('chat-empty');
  if (empty) empty.remove();
  var follow = force || nearEnd(list);
  list.appendChild(row);
  if (follow) list.scrollTop = list.scrollHeight;
  return row;
}

function appendUser(text) {
  var row = document.createElement('div');
  row.className = 'msg user';
  var bubble = document.createElement('div');
  bubble.className = 'bubble';
  bubble.textContent = text;
  row.appendChild(bubble);
  return appendBubble(row, true);
}

function appendSystem(text, id) {
  var row = document.createElement('div');
  row.className = 'msg system';
  if (id) row.id = id;
  var bubble = document.createElement('div');
  bubble.className = 'bubble';
  var line = document.createElement('div');
  line.className = 'sys-text';
  line.textContent = text || '';
  bubble.appendChild(line);
  row.appendChild(bubble);
  return appendBubble(row);
}

function reasoningCollapsed() { return ssGet('chat-reasoning-collapsed') !== '0'; }

function appendAgent(text, id) {
  var row = document.createElement('div');
  row.className = 'msg agent';
  if (id) row.id = id;
  var collapsed = reasoningCollapsed();
  row.innerHTML = '<div class="bubble"><div class="reasoning' + (collapsed ? ' collapsed' : '') + '" hidden><button type="button" class="reasoning-toggle" onclick="toggleReasoning()">' +
    (collapsed ? '▶ 思考过程' : '▼ 思考过程') + '</button><div class="reasoning-body"></div></div><div class="msg-body"></div><div class="msg-status" hidden></div></div>';
  row.querySelector('.msg-body').textContent = text || '';
  return appendBubble(row);
}

function toggleReasoning() {
  var collapsed = !reasoningCollapsed();
  ssSet('chat-reasoning-collapsed', collapsed ? '1' : '0');
  document.querySelectorAll('#cm .reasoning').forEach(function (block) {
    block.classList.toggle('collapsed', collapsed);
    var button = block.querySelector('.reasoning-toggle');
    if (button) button.textContent = collapsed ? '▶ 思考过程' : '▼ 思考过程';
  });
}

function setBubbleText(row, text) {
  var body = row && row.querySelector('.msg-body');
  if (body) body.textContent = text;
}
function setBubbleStatus(row, text) {
  var status = row && row.querySelector('.msg-status');
  if (!status) return;
  status.textContent = text || '';
  status.hidden = !text;
}
function setReasoning(row, text, streaming) {
  var block = row && row.querySelector('.reasoning');
  if (!block) return;
  if (!text) { block.hidden = true; return; }
  block.hidden = false;
  renderMarkdownInto(block.querySelector('.reasoning-body'), text, streaming);
}

function newAgentBubbleId() { return 'cl-' + Date.now(); }

function showChatEmpty() {
  var list = chatList();
  if (!list) return;
  list.innerHTML = '<div class="chat-empty" id="chat-empty"><div class="big">💬</div><h3>' + esc(t('chat.empty_title')) + '</h3><p>' + esc(t('chat.empty_desc')) +
    '</p><div class="row" style="justify-content:center"><button type="button" class="btn" onclick=\'useSuggestion(' + jattr(t('chat.suggest_product')) + ')\'>' +
    esc(t('chat.suggest_product')) + '</button><button type="button" class="btn" onclick=\'useSuggestion(' + jattr(t('chat.suggest_configure')) + ')\'>' +
    esc(t('chat.suggest_configure')) + '</button></div></div>';
}
function useSuggestion(text) {
  var input = $('chat-input');
  if (!input) return;
  input.value = text;
  input.focus();
}

// ---- drawing a job's text ---------------------------------------------------------------------------

function jobMainText(job) { return (job && (job.reply || job.stream)) || '(无回复)'; }

function reasoningDuplicates(job) {
  var reasoning = String((job && job.reasoning) || '').trim();
  if (!reasoning) return true;
  var main = String(jobMainText(job)).trim().replace(/^\[[^\]\n]*\]\s*/, '');
  return reasoning === main || reasoning === String((job && job.stream) || '').trim();
}

function drawStream(row, job, ctx) {
  if (!row) return;
  var reasoning = String(job.reasoning || '');
  if (reasoningDuplicates(job)) {
    setReasoning(row, '', false);
  } else if (reasoning.length !== ctx.reasoningLen) {
    setReasoning(row, reasoning, true);
    ctx.reasoningLen = reasoning.length;
  }
  var stream = String(job.stream || '');
  if (stream.length !== ctx.streamLen) {
    renderMarkdownInto(row.querySelector('.msg-body'), stream || jobMainText(job), !!job.streaming && !!stream);
    ctx.streamLen = stream.length;
  }
}

function finishBubble(row, job) {
  if (!row) return;
  setReasoning(row, reasoningDuplicates(job) ? '' : String(job.reasoning || ''), false);
  renderMarkdownInto(row.querySelector('.msg-body'), jobMainText(job), false);
  setBubbleStatus(row, '');
  row.querySelectorAll('.confirm-panel').forEach(function (panel) { panel.remove(); });
}

// ---- confirmations and the watchdog -----------------------------------------------------------------

var CONFIRM_BUTTONS = [
  ['✓ 允许 (1)', '1', false, ''], ['✗ 拒绝 (2)', '2', true, ''], ['全部允许 (3)', '3', false, ''], ['全部拒绝 (4)', '4', true, ''],
  ['始终允许 (5)', '5', false, '批准第一项并信任此类工具；同一工具累计批准 5 次后永久免确认'],
  ['全部信任 (7)', '7', false, '批准全部待确认项并信任各类别，本会话不再询问'],
  ['中断 (6)', '6', true, '取消本轮全部待确认'],
];
var CONFIRM_HELP = [
  ['1', '允许', '批准列表中的第一项（如：开启某项权限、写文件、执行命令）'],
  ['2', '拒绝', '不执行第一项；AI 会收到「用户拒绝」并改换做法'],
  ['3', '全部允许', '一次性批准当前列出的所有待确认项'],
  ['4', '全部拒绝', '拒绝当前列出的所有待确认项'],
  ['5', '始终允许', '批准第一项，并信任该**类别**工具（本会话内同类免确认）；同一**工具名**累计批准 5 次后永久免确认'],
  ['6', '中断', '取消本轮全部待确认，AI 停止当前工具批次'],
  ['7', '全部信任', '批准**全部**待确认项，且各项类别本会话内不再弹窗（等同 trust all）'],
  ['—', '中断纠偏', '输入框发送：/中断纠偏 你的新指令（或「停下，别做了…」），会取消待确认并注入纠偏'],
];
var CONFIRM_ALIASES = '文字别名：允许/yes→1；拒绝/no→2；全部允许→3；信任→5；全部信任/trust all/7→批准全部并信任；中断/abort→6。同一工具累计批准 5 次后远程自动执行。待确认时可发：/中断纠偏 新指令。';

function toolLabel(tool) {
  if (tool.name === 'request_security_permission' && tool.summary) return '申请权限';
  if (tool.name === 'request_directory_access' && tool.summary) return '申请目录';
  return tool.name || '';
}

function drawConfirmPanel(row, job, jobId) {
  if (!row) return;
  var tools = Array.isArray(job.pending_tools) ? job.pending_tools : [];
  var signature = tools.map(function (x) { return (x.name || '') + ':' + (x.summary || ''); }).join('|');
  var bubble = row.querySelector('.bubble');
  var panel = bubble.querySelector('.confirm-panel');
  if (panel && panel.getAttribute('data-job') === jobId && panel.getAttribute('data-sig') === signature) {
    if (job.progress) panel.querySelector('.confirm-hint').textContent = job.progress;
    return;
  }
  if (panel) panel.remove();
  panel = document.createElement('div');
  panel.className = 'confirm-panel';
  panel.setAttribute('data-job', jobId);
  panel.setAttribute('data-sig', signature);
  var html = '<div class="confirm-hint">' + esc(job.progress || '⚠️ AI 请求执行以下操作，请确认：') + '</div>';
  html += tools.map(function (tool) {
    return '<div class="confirm-tool">🔧 <strong>' + esc(toolLabel(tool)) + '</strong> · ' + esc(tool.summary || tool.name || '') + '</div>';
  }).join('');
  html += '<div class="btns">' + CONFIRM_BUTTONS.map(function (b) {
    return '<button type="button" class="btn' + (b[2] ? '' : ' primary') + '"' + (b[3] ? ' title="' + esc(b[3]) + '"' : '') +
      ' onclick=\'confirmClick(this, ' + jattr(jobId) + ', ' + jattr(b[1]) + ')\'>' + esc(b[0]) + '</button>';
  }).join('') + '</div>';
  html += '<div class="confirm-help"><div>可在输入框发送数字或文字（与下方按钮等效）：</div><table>' +
    CONFIRM_HELP.map(function (r) { return '<tr><td>' + esc(r[0]) + '</td><td>' + esc(r[1]) + '</td><td>' + esc(r[2]) + '</td></tr>'; }).join('') +
    '</table><div>' + esc(CONFIRM_ALIASES) + '</div></div>';
  panel.innerHTML = html;
  bubble.appendChild(panel);
}

// Removes the confirmation panel of a system bubble, and the bubble itself when nothing else is in it.
function removeConfirmBubble(row) {
  if (!row) return;
  row.querySelectorAll('.confirm-panel').forEach(function (p) { p.remove(); });
  var line = row.querySelector('.sys-text');
  if (!line || !line.textContent) row.remove();
}

function confirmClick(button, jobId, command) {
  var panel = button.closest('.confirm-panel');
  panel.querySelectorAll('.btns button').forEach(function (b) { b.disabled = true; });
  sendChatConfirm(jobId, command, panel.querySelector('.confirm-hint'), 0, 0);
}

async function sendChatConfirm(jobId, command, statusEl, retries, failures) {
  retries = retries || 0;
  failures = failures || 0;
  var show = function (text) { if (statusEl) statusEl.textContent = text; else window.alert(text); };
  if (statusEl) statusEl.textContent = '已提交确认，继续执行中…';
  var reply;
  try {
    reply = await api('POST', { job_id: jobId, command: command }, '/api/chat/confirm');
  } catch (e) {
    if (failures < 3) { setTimeout(function () { sendChatConfirm(jobId, command, statusEl, retries, failures + 1); }, 300); return; }
    show('确认失败: ' + e.message);
    return;
  }
  if (reply && reply.ok) return;
  var error = (reply && reply.error) || '确认失败';
  if (/投递失败|待确认|不在待确认/.test(error) && retries < 6) {
    if (statusEl) statusEl.textContent = '确认投递中，请稍候…';
    setTimeout(function () { sendChatConfirm(jobId, command, statusEl, retries + 1, failures); }, 200 + 120 * retries);
    return;
  }
  show(error);
}

function drawWatchdog(row, watchdog) {
  if (!row) return;
  var bubble = row.querySelector('.bubble');
  var panel = bubble.querySelector('.watchdog-panel');
  if (!watchdog) { if (panel) panel.remove(); return; }
  var first = '⏳ 工具 `' + (watchdog.label || '') + '` 仍在执行（已 ' + (watchdog.elapsed_secs || 0) + ' 秒）';
  if (panel && panel.getAttribute('data-id') === String(watchdog.id)) {
    panel.querySelector('.wd-first').textContent = first;
    return;
  }
  if (panel) panel.remove();
  panel = document.createElement('div');
  panel.className = 'watchdog-panel';
  panel.setAttribute('data-id', String(watchdog.id));
  var hint = '硬超时还剩 ' + (watchdog.hard_remaining_secs || 0) + (watchdog.kind === 'abandonable_write'
    ? ' 秒。中止会立即返回「结果未知」——操作可能已生效，不要重试。'
    : ' 秒。继续等待会重置软超时；中止本轮会立即放弃等待。');
  var job = ACTIVE_CHAT_JOB;
  panel.innerHTML = '<div class="wd-first"></div><div class="muted small wd-hint"></div><div class="btns"><button type="button" class="btn" onclick=\'watchdogClick(this, ' +
    jattr(job) + ', ' + jattr('watchdog:continue:' + watchdog.id) + ')\'>继续等待</button>' +
    (watchdog.allow_abort === true ? '<button type="button" class="btn danger" onclick=\'watchdogClick(this, ' + jattr(job) + ', ' + jattr('watchdog:abort:' + watchdog.id) + ')\'>中止本轮</button>' : '') + '</div>';
  panel.querySelector('.wd-first').textContent = first;
  panel.querySelector('.wd-hint').textContent = hint;
  bubble.appendChild(panel);
}

function watchdogClick(button, jobId, command) {
  var panel = button.closest('.watchdog-panel');
  panel.querySelectorAll('button').forEach(function (b) { b.disabled = true; });
  sendChatConfirm(jobId, command, panel.querySelector('.wd-first'), 0, 0);
}

// ---- tracking a job ----------------------------------------------------------------------------------

function setStopEnabled(on) { var b = $('chat-stop'); if (b) b.disabled = !on; }

// How long a pending job is followed, from the chat meta reply: its reply and confirmation
// limits (180 s and 300 s where one is missing) and a minute more; `current` without either.
function chatTrackingLimitSecs(meta, current) {
  if (!meta || (meta.reply_timeout_secs === undefined && meta.confirm_timeout_secs === undefined)) return current;
  return (Number(meta.reply_timeout_secs) || 180) + (Number(meta.confirm_timeout_secs) || 300) + 60;
}

function chatTrackingLimitPolls() { return Math.ceil(CHAT_REPLY_TIMEOUT_SECS * 1000 / CHAT_POLL_INTERVAL_MS); }

function untrackJob() {
  ACTIVE_CHAT_JOB = null;
  CHAT_POLL_EL_ID = '';
  CHAT_LOOP_JOB = null;
  CHAT_TRACK_EL = null;
  saveChatState();
  setStopEnabled(false);
}

function stopChatPoll() {
  CHAT_POLL_GEN++;
  untrackJob();
}

function trackJob(jobId, row) {
  if (CHAT_LOOP_JOB === jobId) return;  // already followed by its loop
  if (!row) row = appendAgent('…', newAgentBubbleId());
  pollChatJob(jobId, row);
}

async function pollChatJob(jobId, row) {
  var gen = CHAT_POLL_GEN;
  var ctx = { conv: CONV, count: 0, streamLen: 0, reasoningLen: 0, epoch: 0, last: null, confirming: false, panel: null, row: row };
  var limit = chatTrackingLimitPolls();
  ACTIVE_CHAT_JOB = jobId;
  CHAT_LOOP_JOB = jobId;
  CHAT_TRACK_EL = row;
  CHAT_POLL_EL_ID = row && row.id ? row.id : '';
  saveChatState();
  setStopEnabled(true);
  var newSegment = function () {
    ctx.row = appendAgent('…', newAgentBubbleId() + '-' + randomSuffix());
    ctx.streamLen = 0;
    ctx.reasoningLen = 0;
    CHAT_TRACK_EL = ctx.row;
    CHAT_POLL_EL_ID = ctx.row.id;
    saveChatState();
  };
  var gone = function () {
    return !chatList() || (ctx.row && !ctx.row.isConnected) || (ctx.confirming && ctx.panel && !ctx.panel.isConnected);
  };
  while (true) {
    if (gen !== CHAT_POLL_GEN) return;
    var job;
    try {
      job = await api('GET', null, '/api/chat/job?id=' + encodeURIComponent(jobId));
    } catch (e) {
      if (gen !== CHAT_POLL_GEN) return;
      if (ctx.row && ctx.row.isConnected) setBubbleText(ctx.row, '轮询失败: ' + e.message);
      if (CHAT_LOOP_JOB === jobId) CHAT_LOOP_JOB = null;
      return;
    }
    if (gen !== CHAT_POLL_GEN) return;
    job = job || {};
    if (job.conversation_id) {
      if (ctx.conv && job.conversation_id !== ctx.conv) {
        var hadConversation = !!ctx.conv;
        ctx.conv = job.conversation_id;
        CONV = ctx.conv;
        saveChatState();
        loadConversations();
        if (hadConversation) appendSystem('— 已授权，任务在新话题继续 —');
      } else if (!ctx.conv) {
        ctx.conv = job.conversation_id;
        CONV = ctx.conv;
        saveChatState();
      }
    }
    var status = job.status;
    // A job that ends straight from a confirmation gets its answer in a segment of its own
    // (the history may not hold the answer yet).
    if ((status === 'done' || status === 'error') && ctx.confirming && ctx.panel && ctx.panel.isConnected) {
      removeConfirmBubble(ctx.panel);
      ctx.confirming = false;
      newSegment();
    }
    if (status === 'done') {
      untrackJob();
      if (ctx.row && ctx.row.isConnected) {
        finishBubble(ctx.row, job);
        ctx.row.scrollIntoView({ block: 'nearest' });
      } else if (chatList()) {
        loadHistory(CONV);
      }
      loadConversations();
      refreshWorkflowBar();
      return;
    }
    if (status === 'error') {
      untrackJob();
      if (ctx.row && ctx.row.isConnected) {
        setBubbleText(ctx.row, job.error || '处理失败');
        setBubbleStatus(ctx.row, '');
      } else if (chatList()) {
        loadHistory(CONV);
      }
      return;
    }
    if ((status === 'pending' || status === 'needs_confirm') && gone()) {
      ctx.count++;
      if (ctx.count >= limit) { untrackJob(); return; }
      await sleep(CHAT_POLL_INTERVAL_MS);
      continue;
    }
    if (status === 'pending') {
      var epoch = Number(job.stream_epoch) || 0;
      if (ctx.confirming) {
        removeConfirmBubble(ctx.panel);
        ctx.confirming = false;
        ctx.panel = null;
        newSegment();
        ctx.epoch = epoch;
      } else if (epoch > ctx.epoch) {
        finishBubble(ctx.row, ctx.last || job);
        newSegment();
        ctx.epoch = epoch;
      }
      drawStream(ctx.row, job, ctx);
      drawWatchdog(ctx.row, job.watchdog);
      setBubbleStatus(ctx.row, job.progress || (ctx.count % 2 === 0 ? '⏳ 思考中' : '…'));
      if (ctx.count > 0 && ctx.count % 25 === 0 && String(job.progress || '').indexOf('排队') >= 0) {
        runApiTest();
        setBubbleStatus(ctx.row, (job.progress || '排队中') + '（若长时间无响应，请点「检测 API」或查看配置）');
      }
      ctx.last = job;
      ctx.count++;
      if (ctx.count < limit) { await sleep(CHAT_POLL_INTERVAL_MS); continue; }
      setBubbleText(ctx.row, '处理超时（已超过 ' + CHAT_REPLY_TIMEOUT_SECS + ' 秒）。任务可能仍在后台运行，请稍后刷新对话或重试。');
      untrackJob();
      return;
    }
    if (status === 'needs_confirm') {
      if (!ctx.confirming) {
        finishBubble(ctx.row, job.stream ? job : (ctx.last || job));
        ctx.confirming = true;
        ctx.epoch = Number(job.stream_epoch) || 0;
        ctx.panel = appendSystem('', 'cconf-' + Date.now());
        ctx.row = null;
        CHAT_TRACK_EL = null;
      }
      drawConfirmPanel(ctx.panel, job, jobId);
      ctx.last = job;
      await sleep(CHAT_POLL_INTERVAL_MS);
      continue;
    }
    untrackJob();
    if (ctx.row && ctx.row.isConnected) setBubbleText(ctx.row, job.error || '处理失败');
    return;
  }
}

// ---- sending ------------------------------------------------------------------------------------------

function chatPostBody(message) {
  var body = { message: message, message_id: newMessageId(), agent: AGENT, conversation_id: CONV, plan_first: PLAN_FIRST };
  if (API_ID) body.api_id = API_ID;
  return body;
}

function isSteeringReply(reply) {
  return !!reply && (reply.status === 'steering_accepted' || reply.status === 'queued' || reply.status === 'busy');
}

function handleSteeringReply(reply, placeholder) {
  if (reply.status === 'busy') {
    var row = placeholder || appendAgent('', newAgentBubbleId());
    setBubbleText(row, reply.notice || reply.error || '⏳ 当前话题仍有任务在处理中，已恢复跟踪…');
    if (reply.job_id) trackJob(reply.job_id, row);
    return;
  }
  if (placeholder) placeholder.remove();
  if (reply.notice) appendSystem(reply.notice);
  var jobId = reply.job_id || ACTIVE_CHAT_JOB;
  if (!jobId) return;
  var current = CHAT_TRACK_EL && CHAT_TRACK_EL.isConnected ? CHAT_TRACK_EL : null;
  trackJob(jobId, current);
}

async function sendChat() {
  var input = $('chat-input');
  if (!input) return;
  var text = input.value.trim();
  if (!text) return;
  var command = confirmCommand(text);
  if (command !== null) {
    appendUser(text);
    input.value = '';
    var row = appendAgent('已提交确认，继续执行中…', newAgentBubbleId());
    var list = chatList();
    if (list) list.scrollTop = list.scrollHeight;
    if (ACTIVE_CHAT_JOB) {
      sendChatConfirm(ACTIVE_CHAT_JOB, command, row.querySelector('.msg-status'), 0, 0);
      setBubbleStatus(row, '已提交确认，继续执行中…');
      return;
    }
    try {
      var reply = await api('POST', chatPostBody(command), '/api/chat/web');
      if (reply.conversation_id) { CONV = reply.conversation_id; saveChatState(); }
      if (reply.job_id) trackJob(reply.job_id, row);
      else if (reply.status !== 'confirm_routed') setBubbleText(row, reply.reply || reply.error || '确认未送达，请重试');
    } catch (e) {
      setBubbleText(row, '确认失败: ' + e.message);
    }
    return;
  }
  if (ACTIVE_CHAT_JOB) {
    appendUser(text);
    input.value = '';
    try {
      var steer = await api('POST', chatPostBody(text), '/api/chat/web');
      if (isSteeringReply(steer)) handleSteeringReply(steer, null);
      else if (steer.status === 'pending' && steer.job_id) trackJob(steer.job_id, null);
      else if (steer.error || steer.notice) appendSystem(steer.error || steer.notice);
    } catch (e) {
      appendSystem('纠偏投递失败: ' + e.message);
    }
    return;
  }
  appendUser(text);
  var bubble = appendAgent('…', newAgentBubbleId());
  input.value = '';
  try {
    var answer = await api('POST', chatPostBody(text), '/api/chat/web');
    if (isSteeringReply(answer)) { handleSteeringReply(answer, bubble); return; }
    if (answer.conversation_id) { CONV = answer.conversation_id; saveChatState(); }
    if (answer.status === 'confirm_routed') {
      setBubbleText(bubble, '已提交确认，继续执行中…');
      var routed = answer.job_id || ACTIVE_CHAT_JOB;
      if (routed) trackJob(routed, bubble);
    } else if (!answer.job_id) {
      setBubbleText(bubble, answer.reply || answer.error || '(无回复)');
    } else {
      trackJob(answer.job_id, bubble);
    }
  } catch (e) {
    setBubbleText(bubble, '请求失败: ' + e.message);
  }
}

async function abortChat() {
  var jobId = ACTIVE_CHAT_JOB;
  if (!jobId) return;
  var button = $('chat-stop');
  if (button) button.disabled = true;
  try {
    var reply = await api('POST', { job_id: jobId }, '/api/chat/abort');
    if (!reply || !reply.ok) {
      toast((reply && reply.error) || t('chat.abort_failed'), false);
      if (button) button.disabled = false;
      return;
    }
    toast(t('chat.abort_sent'), true);
    if (CHAT_TRACK_EL) setBubbleStatus(CHAT_TRACK_EL, t('chat.aborting'));
  } catch (e) {
    toast(t('chat.abort_failed') + ': ' + e.message, false);
    if (button) button.disabled = false;
  }
}

// ---- conversations -------------------------------------------------------------------------------------

function activeConversationOf(active) {
  if (!active) return '';
  if (typeof active === 'string') return active;
  return active.agent_id === undefined || active.agent_id === AGENT ? (active.conversation_id || '') : '';
}

async function loadConversations() {
  var select = $('chat-conv');
  try {
    var reply = await api('GET', null, '/api/conversations?agent=' + encodeURIComponent(AGENT));
    var list = Array.isArray(reply.conversations) ? reply.conversations : [];
    if (!CONV) {
      CONV = activeConversationOf(reply.active_conversation);
      if (CONV) saveChatState();
    }
    if (!select) return list;
    select.innerHTML = '<option value="">+ 新话题</option>' + list.map(function (c) {
      return '<option value="' + esc(c.id) + '">' + esc((c.current ? '★ ' : '') + '[' + (c.channel || '?') + '] ' + (c.title || c.id)) + '</option>';
    }).join('');
    select.value = CONV || '';
    return list;
  } catch (e) {
    return [];
  }
}

async function loadHistory(id) {
  var list = chatList();
  if (!list) return;
  if (!id) { showChatEmpty(); return; }
  try {
    var reply = await api('GET', null, '/api/conversation?id=' + encodeURIComponent(id));
    var messages = Array.isArray(reply.messages) ? reply.messages : [];
    if (CONV !== id || !chatList()) return;
    list.innerHTML = '';
    var drawn = 0;
    messages.forEach(function (m) {
      if (m.role === 'user') { appendUser(String(m.content || '')); drawn++; }
      else if (m.role === 'assistant') { finishBubble(appendAgent(''), { reply: String(m.content || ''), reasoning: m.reasoning || '' }); drawn++; }
      else if (m.role === 'system') { appendSystem(String(m.content || '')); drawn++; }
    });
    if (!drawn) showChatEmpty();
    list.scrollTop = list.scrollHeight;
  } catch (e) {
    list.innerHTML = '';
    appendSystem(e.message);
  }
}

function switchConversation(id) {
  CONV = id || '';
  saveChatState();
  loadHistory(CONV);
}

async function newTopic() {
  stopChatPoll();
  try {
    var reply = await api('POST', { agent: AGENT }, '/api/conversation/new');
    if (reply && reply.id) {
      CONV = reply.id;
      saveChatState();
      showChatEmpty();
      await loadConversations();
    }
  } catch (e) {
    toast(e.message, false);
  }
}

async function deleteTopic() {
  stopChatPoll();
  if (!CONV) { window.alert('请先选择要删除的话题'); return; }
  if (!window.confirm('确定删除当前话题？此操作不可恢复。')) return;
  try {
    var reply = await api('POST', { id: CONV }, '/api/conversation/delete');
    if (!reply || !reply.ok) { window.alert((reply && reply.error) || '删除失败'); return; }
    CONV = reply.next_conversation_id || '';
    saveChatState();
    await loadConversations();
    loadHistory(CONV);
  } catch (e) {
    window.alert('删除失败: ' + e.message);
  }
}

function onAgentChange(value) {
  stopChatPoll();
  AGENT = value || 'assistant';
  CONV = '';
  saveChatState();
  showChatEmpty();
  loadConversations();
  refreshApiBar();
  refreshWorkflowBar();
}
function onApiChange(value) {
  API_ID = value || '';
  saveChatState();
  refreshApiBar();
}
function saveChatSetting(key, value) {
  var body = {};
  body[key] = value;
  api('POST', body, '/api/config').catch(function () {});
}
function onProjectChange(value) {
  PROJECT_ROOT = String(value || '').trim();
  saveChatSetting('project_root', PROJECT_ROOT ? PROJECT_ROOT : null);
}
function onStreamChange(on) { STREAMING = !!on; saveChatSetting('streaming_enabled', STREAMING); }
function onPlanChange(on) { PLAN_FIRST = !!on; saveChatSetting('plan_first_enabled', PLAN_FIRST); }

// ---- the API and workflow bars ---------------------------------------------------------------------------

var PROBE_KINDS = { payment: '余额/配额', auth: '认证失败', network: '网络异常', rate_limit: '速率限制', config: '配置问题', ok: '正常' };

function drawApiBar() {
  var bar = $('chat-api-bar');
  if (!bar) return;
  var s = CHAT_API_STATUS || {};
  var probe = CHAT_PROBE || s.probe || null;
  var issues = Array.isArray(s.issues) ? s.issues : [];
  var cls = 'warn';
  if ((probe && probe.ok === true) || (!issues.length && s.ai_ready === true)) cls = 'ok';
  if ((probe && probe.ok === false) || issues.length) cls = (probe && probe.ok === true) ? 'ok' : 'err';
  var profile = s.profile || {};
  var label = '🔗 ' + (profile.model || profile.name || '未配置 API') + (profile.host ? ' · ' + profile.host : '');
  var text;
  if (probe && probe.ok === true) text = 'API 正常';
  else if (probe && probe.ok === false) text = 'API ' + (PROBE_KINDS[probe.kind] || '未知') + '：' + (probe.error || '失败');
  else if (issues.length) text = String(issues[0]);
  else text = s.ai_ready ? '配置就绪（未探测）' : 'API 未就绪';
  var jobs = s.jobs && Number(s.jobs.active);
  if (jobs > 0) text += ' · ' + jobs + ' 个任务进行中';
  bar.className = 'chat-bar ' + cls;
  bar.innerHTML = '<span>' + esc(label) + '</span><span class="grow muted" id="chat-api-text">' + esc(text) + '</span><button type="button" class="btn" onclick="runApiTest()">检测 API</button>';
}

async function refreshApiBar() {
  try {
    CHAT_API_STATUS = await api('GET', null, '/api/chat/status' + (API_ID ? '?api_id=' + encodeURIComponent(API_ID) : ''));
    CHAT_PROBE = null;
    drawApiBar();
  } catch (e) { /* the last status stays */ }
}

async function runApiTest() {
  var text = $('chat-api-text');
  if (text) text.textContent = '正在检测 API…';
  try {
    var body = {};
    if (API_ID) body.api_id = API_ID;
    var reply = await api('POST', body, '/api/chat/test');
    CHAT_PROBE = { ok: !!reply.ok, kind: reply.kind || (reply.ok ? 'ok' : 'other'), error: reply.error, message: reply.message };
    if (reply.profile) CHAT_API_STATUS = Object.assign({}, CHAT_API_STATUS || {}, { profile: reply.profile });
    drawApiBar();
    if (reply.ok) toast('API 正常：' + (reply.message || 'OK'), true); else toast('API 异常：' + (reply.error || '失败'), false);
  } catch (e) {
    CHAT_PROBE = { ok: false, kind: 'network', error: e.message };
    drawApiBar();
    toast('检测失败: ' + e.message, false);
  }
}

var WF_COLUMNS = [['in_progress', '进行中'], ['unconfirmed', '未确认'], ['pending', '待办'], ['blocked', '阻塞'], ['failed', '失败'], ['done', '完成']];

function drawWorkflowBar() {
  var bar = $('chat-wf-bar');
  if (!bar) return;
  var board = CHAT_TASK_BOARD || {};
  var nodes = board.workflow && Array.isArray(board.workflow.nodes) ? board.workflow.nodes : [];
  var count = Number(board.count) || 0;
  if (!count && !nodes.length && !board.active) { bar.hidden = true; bar.innerHTML = ''; return; }
  bar.hidden = false;
  var summary = t('chat.wf') + (board.active ? ' · ' + t('chat.wf_active') : '') + (count ? ' · ' + t('chat.wf_tasks') + ' ' + count : '') +
    (nodes.length ? ' · DAG ' + nodes.length + ' ' + t('chat.wf_nodes') : '');
  var html = '<div class="row"><button type="button" class="btn ghost" onclick="toggleWorkflowBar()">' + (CHAT_WF_OPEN ? '▼' : '▶') + '</button><span class="grow">' + esc(summary) +
    '</span><button type="button" class="btn" onclick=\'openTab("board")\'>查看看板</button></div>';
  if (CHAT_WF_OPEN) {
    var columns = board.columns || {};
    html += '<div class="wf-cols">' + WF_COLUMNS.map(function (c) {
      var items = Array.isArray(columns[c[0]]) ? columns[c[0]] : [];
      if (!items.length) return '';
      return '<div class="wf-col"><strong>' + esc(c[1]) + ' (' + items.length + ')</strong>' + items.slice(0, 4).map(function (i) { return '<div>' + esc(i.title || i.id) + '</div>'; }).join('') +
        (items.length > 4 ? '<div class="muted">…还有 ' + (items.length - 4) + ' 项</div>' : '') + '</div>';
    }).join('');
    if (board.workflow && nodes.length) {
      html += '<div class="wf-col"><strong>' + esc('DAG · ' + (board.workflow.workflow_id || '')) + '</strong>' + nodes.slice(0, 6).map(function (n) {
        return '<div>' + esc(n.id + ' → ' + (n.agent_id || '') + ' ' + (n.status || 'pending')) + '</div>';
      }).join('') + '</div>';
    }
    html += '</div>';
  }
  bar.innerHTML = html;
}
function toggleWorkflowBar() { CHAT_WF_OPEN = !CHAT_WF_OPEN; drawWorkflowBar(); }
async function refreshWorkflowBar() {
  try { CHAT_TASK_BOARD = await api('GET', null, '/api/task-board'); drawWorkflowBar(); } catch (e) { /* kept */ }
}

// ---- the screen ------------------------------------------------------------------------------------------

function drawChatLayout(main) {
  clearInterval(CHAT_API_TIMER);
  clearInterval(CHAT_WF_TIMER);
  main.innerHTML = '<div class="chat-wrap"><div class="chat-toolbar">' +
    '<label>' + esc(t('chat.agent')) + ' <select id="chat-agent" onchange="onAgentChange(this.value)"></select></label>' +
    '<label>' + esc(t('chat.api')) + ' <select id="chat-api" onchange="onApiChange(this.value)"></select></label>' +
    '<label>' + esc(t('chat.project')) + ' <input type="text" class="project" id="chat-project" placeholder="' + esc(t('chat.project_ph')) + '" onchange="onProjectChange(this.value)"></label>' +
    '<label class="switch"><input type="checkbox" id="chat-stream" onchange="onStreamChange(this.checked)"> ' + esc(t('chat.stream')) + '</label>' +
    '<label class="switch" title="' + esc(t('chat.plan_tip')) + '"><input type="checkbox" id="chat-plan" onchange="onPlanChange(this.checked)"> ' + esc(t('chat.plan')) + '</label>' +
    '<button type="button" class="btn" id="chat-new" onclick="newTopic()">' + esc(t('chat.new_topic')) + '</button>' +
    '<button type="button" class="btn" id="chat-delete" title="' + esc(t('chat.delete_topic')) + '" onclick="deleteTopic()">🗑</button>' +
    '<button type="button" class="btn" id="chat-refresh" onclick="loadConversations().then(function(){loadHistory(CONV);})">📋</button>' +
    '<select id="chat-conv" onchange="switchConversation(this.value)"></select></div>' +
    '<div class="chat-bar warn" id="chat-api-bar"></div><div class="chat-bar" id="chat-wf-bar" hidden></div>' +
    '<div class="chat-list" id="cm"></div>' +
    '<div class="composer"><textarea id="chat-input" rows="2" placeholder="' + esc(t('chat.placeholder')) + '"></textarea>' +
    '<button type="button" class="btn" id="chat-stop" title="' + esc(t('chat.stop_tip')) + '" onclick="abortChat()" disabled>' + esc(t('chat.stop')) + '</button>' +
    '<button type="button" class="btn primary" id="chat-send" onclick="sendChat()">' + esc(t('btn.send')) + '</button></div></div>';
  showChatEmpty();
  $('chat-input').addEventListener('keydown', function (event) {
    if (event.key === 'Enter' && !event.shiftKey && !event.isComposing) { event.preventDefault(); sendChat(); }
  });
}

async function renderChat(main) {
  var stored = loadChatState();
  if (stored.agent) AGENT = stored.agent;
  if (stored.conv !== undefined) CONV = stored.conv || '';
  if (stored.apiId) API_ID = stored.apiId;
  var restoredAgent = !!stored.agent;
  var restoredApi = !!stored.apiId;
  if (!chatList()) {
    // A loop that followed the job while the screen was away gives way to the resumed one.
    if (CHAT_LOOP_JOB) { CHAT_POLL_GEN++; CHAT_LOOP_JOB = null; CHAT_TRACK_EL = null; }
    drawChatLayout(main);
  }
  var meta = {};
  try { meta = await api('GET', null, '/api/chat/meta'); } catch (e) { meta = {}; }
  if (!chatList()) return;
  var agents = Array.isArray(meta.agents) ? meta.agents : [];
  var active = meta.active_conversation || null;
  if (!restoredAgent) {
    AGENT = (active && active.agent_id) || meta.active_agent_id || meta.remote_default_agent_id || (agents[0] && agents[0].id) || 'assistant';
  }
  var agentSelect = $('chat-agent');
  var agentList = agents.length ? agents : BUILTIN_AGENTS;
  if (!agentList.some(function (a) { return a.id === AGENT; })) agentList = agentList.concat([{ id: AGENT, name: AGENT }]);
  agentSelect.innerHTML = agentList.map(function (a) { return '<option value="' + esc(a.id) + '">' + esc(a.name || a.id) + '</option>'; }).join('');
  agentSelect.value = AGENT;
  var profiles = Array.isArray(meta.api_profiles) ? meta.api_profiles : [];
  var apiSelect = $('chat-api');
  apiSelect.innerHTML = '<option value="">' + esc(t('chat.api_default')) + '</option>' + profiles.filter(function (p) { return p.enabled !== false; }).map(function (p) {
    return '<option value="' + esc(p.id) + '">' + esc((p.name || p.id) + ' · ' + (p.model || '')) + '</option>';
  }).join('');
  if (!restoredApi) API_ID = meta.active_api_id || '';
  apiSelect.value = API_ID;
  STREAMING = meta.streaming_enabled !== false;
  PLAN_FIRST = meta.plan_first_enabled === true;
  PROJECT_ROOT = meta.project_root || '';
  $('chat-stream').checked = STREAMING;
  $('chat-plan').checked = PLAN_FIRST;
  $('chat-project').value = PROJECT_ROOT;
  if (!CONV && active && active.agent_id === AGENT && active.conversation_id) CONV = active.conversation_id;
  CHAT_REPLY_TIMEOUT_SECS = chatTrackingLimitSecs(meta, CHAT_REPLY_TIMEOUT_SECS);
  saveChatState();
  await loadConversations();
  var list = chatList();
  if (CONV && list && (list.querySelector('#chat-empty') || !list.children.length)) await loadHistory(CONV);
  resumeChatJob(stored);
  refreshApiBar();
  refreshWorkflowBar();
  CHAT_API_TIMER = setInterval(refreshApiBar, 45000);
  CHAT_WF_TIMER = setInterval(refreshWorkflowBar, 5000);
  var input = $('chat-input');
  if (input) input.focus();
}

async function resumeChatJob(stored) {
  var jobId = (stored && stored.jobId) || ACTIVE_CHAT_JOB;
  if (!jobId || !chatList() || CHAT_LOOP_JOB === jobId) return;
  try {
    var job = await api('GET', null, '/api/chat/job?id=' + encodeURIComponent(jobId));
    if (job.conversation_id) CONV = job.conversation_id;
    if (job.status === 'done' || job.status === 'error') {
      untrackJob();
      await loadConversations();
      loadHistory(CONV);
      return;
    }
    ACTIVE_CHAT_JOB = jobId;
    var row = stored && stored.pollElId ? document.getElementById(stored.pollElId) : null;
    trackJob(jobId, row);
  } catch (e) {
    untrackJob();
  }
}

// Started only in a page: the node tests load this script for its pure functions alone.
if (typeof document !== 'undefined') bootAdminApp();
