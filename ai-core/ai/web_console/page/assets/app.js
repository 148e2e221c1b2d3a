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
  var data = JSON.parse(text);
  if (response.status < 200 || response.status > 299) {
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
var SCREENS = { dashboard: renderDashboard, chat: renderChat };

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

function renderChat(main) {
  main.innerHTML = '<div class="card locked-card"><p class="muted">此页面在当前版本中不可用。</p></div>';
}

bootAdminApp();
