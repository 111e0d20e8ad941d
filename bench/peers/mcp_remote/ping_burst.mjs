// A burst through mcp-remote in front of a server: starts the proxy for URL with the bearer
// TOKEN, initializes, then writes COUNT pings to its standard input at once, as an AI app
// with many requests in flight does, and counts the answers until all have come or TIMEOUT
// seconds have passed. The proxy sends each request on a connection of its own. Prints one
// line and ends 0 when every ping was answered:
//
//     pings=3000 answered=3000 failed=0 unanswered=0 seconds=4.2
//
//     node ping_burst.mjs URL TOKEN [COUNT [TIMEOUT]]

import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { dirname, join } from 'node:path';

const [url, token, countText = '3000', timeoutText = '120'] = process.argv.slice(2);
if (!url || !token) {
  console.error('usage: node ping_burst.mjs URL TOKEN [COUNT [TIMEOUT]]');
  process.exit(2);
}
const count = Number(countText);
const here = dirname(fileURLToPath(import.meta.url));
const proxy = spawn(process.execPath,
  [join(here, 'node_modules/mcp-remote/dist/proxy.js'), url, '--header', `Authorization: Bearer ${token}`,
   '--transport', 'http-only', '--silent'],
  { stdio: ['pipe', 'pipe', 'ignore'] });

const pending = new Map();
let answered = 0;
let failed = 0;
const failures = new Map();
createInterface({ input: proxy.stdout }).on('line', (line) => {
  let message;
  try { message = JSON.parse(line); } catch { return; }
  const settle = pending.get(message.id);
  if (!settle) return;
  pending.delete(message.id);
  settle(message);
});

const send = (message) => proxy.stdin.write(JSON.stringify(message) + '\n');
const request = (id, method, params) => new Promise((resolve) => {
  pending.set(id, resolve);
  send({ jsonrpc: '2.0', id, method, ...(params ? { params } : {}) });
});

const finish = (code, startedAt) => {
  const seconds = (performance.now() - startedAt) / 1000;
  console.log(`pings=${count} answered=${answered} failed=${failed} unanswered=${count - answered - failed} ` +
    `seconds=${seconds.toFixed(1)}`);
  for (const [reason, times] of failures) console.log(`  ${times} × ${reason}`);
  proxy.kill();
  process.exit(code);
};

const initialized = await Promise.race([
  request(0, 'initialize', {
    protocolVersion: '2025-06-18', capabilities: {}, clientInfo: { name: 'ping-burst', version: '1.0' },
  }),
  new Promise((resolve) => setTimeout(() => resolve(null), 30_000)),
]);
if (!initialized?.result) {
  console.error('initialize failed:', JSON.stringify(initialized));
  proxy.kill();
  process.exit(1);
}
send({ jsonrpc: '2.0', method: 'notifications/initialized' });

const startedAt = performance.now();
const timer = setTimeout(() => finish(1, startedAt), Number(timeoutText) * 1000);
const answers = [];
const lines = [];
for (let id = 1; id <= count; ++id) {
  answers.push(new Promise((resolve) => pending.set(id, resolve)).then((message) => {
    if (message.result) {
      ++answered;
    } else {
      ++failed;
      const reason = message.error?.message ?? JSON.stringify(message);
      failures.set(reason, (failures.get(reason) ?? 0) + 1);
    }
  }));
  lines.push(JSON.stringify({ jsonrpc: '2.0', id, method: 'ping' }));
}
// One write: the proxy reads them all at once.
proxy.stdin.write(lines.join('\n') + '\n');
await Promise.all(answers);
clearTimeout(timer);
finish(answered === count ? 0 : 1, startedAt);
