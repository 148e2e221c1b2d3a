// A small MCP server over standard streams for the client's tests; Node.js alone, no packages.
//   node scripted_mcp_server.js [--no-tools] [--many N] [--dir FOLDER]
// Each tool shows one way a server may answer; `hold` waits until FOLDER/release exists and
// leaves a file FOLDER/held-<pid>-<n> while it waits, so a test can see calls in flight.
'use strict';
const fs = require('fs');
const path = require('path');
const readline = require('readline');

const argv = process.argv.slice(2);
const option = (name) => { const i = argv.indexOf(name); return i >= 0 ? argv[i + 1] : undefined; };
const noTools = argv.includes('--no-tools');
const many = Number(option('--many') || 0);
const dir = option('--dir');
let held = 0;

const write = (message) => process.stdout.write(JSON.stringify(message) + '\n');
const answer = (id, result) => write({ jsonrpc: '2.0', id, result });
const text = (id, value) => answer(id, { content: [{ type: 'text', text: value }] });

function toolList() {
  if (many > 0) {
    const tools = [];
    for (let i = 1; i <= many; i++) tools.push({ name: `tool_${i}`, description: `tool number ${i}`, inputSchema: { type: 'object' } });
    return tools;
  }
  const names = ['read_notes', 'write_notes', 'progress', 'string_id', 'log_line', 'fail', 'exit_after', 'image', 'hold', 'pid'];
  const tools = [{ name: 'echo', description: 'the echo tool', inputSchema: { type: 'object' } },
                 { name: 'long_words', description: 'a'.repeat(81) },
                 { name: 'wide_words', description: '字'.repeat(81), annotations: { readOnlyHint: 'yes' } }];
  for (const name of names) tools.push({ name, description: `the ${name} tool`, inputSchema: { type: 'object' } });
  tools.push({ description: 'no name at all' });
  tools.push({ name: '   ' });
  return tools;
}

function call(id, name, args) {
  switch (name) {
    case 'echo': return text(id, JSON.stringify(args));
    case 'read_notes': return text(id, 'notes');
    case 'write_notes': return text(id, 'written');
    case 'pid': return text(id, String(process.pid));
    case 'progress':
      write({ jsonrpc: '2.0', method: 'notifications/progress', params: { progress: 1, total: 2 } });
      return text(id, 'after progress');
    case 'string_id': return write({ jsonrpc: '2.0', id: String(id), result: { content: [] } });
    case 'log_line': return process.stdout.write('server starting up, not JSON\n');
    case 'fail': return write({ jsonrpc: '2.0', id, error: { code: -32000, message: 'boom' } });
    case 'exit_after':
      write({ jsonrpc: '2.0', method: 'notifications/message', params: { level: 'info', data: 'bye' } });
      return process.exit(0);
    case 'image':
      return answer(id, { content: [{ type: 'text', text: 'a tiny image' }, { type: 'image', data: 'iVBORw0K', mimeType: 'image/png' }] });
    case 'hold': {
      const marker = path.join(dir, `held-${process.pid}-${++held}`);
      fs.writeFileSync(marker, '');
      const timer = setInterval(() => {
        if (!fs.existsSync(path.join(dir, 'release'))) return;
        clearInterval(timer);
        text(id, `released ${process.pid}`);
      }, 20);
      return;
    }
    default: return write({ jsonrpc: '2.0', id, error: { code: -32601, message: `no tool ${name}` } });
  }
}

readline.createInterface({ input: process.stdin }).on('line', (line) => {
  if (!line.trim()) return;
  const message = JSON.parse(line);
  if (message.id === undefined) return;  // notifications
  if (message.method === 'initialize') return answer(message.id, { protocolVersion: '2024-11-05', capabilities: {} });
  if (message.method === 'tools/list') return answer(message.id, noTools ? {} : { tools: toolList() });
  if (message.method === 'tools/call') return call(message.id, message.params.name, message.params.arguments);
  write({ jsonrpc: '2.0', id: message.id, error: { code: -32601, message: 'unknown method' } });
}).on('close', () => process.exit(0));  // the client is gone: a call still held must not keep this alive
