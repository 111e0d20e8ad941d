// A burst through mcp-remote in front of a server: starts the proxy for URL with the bearer
// TOKEN, initializes, then writes COUNT pings to its standard input at once, as an AI app
// with many requests in flight does, and counts the answers until all have come or TIMEOUT
// seconds have passed. The proxy sends each request on a connection of its own. Prints one
// line and ends 0 when every ping was answered:
//
//     pings=3000 answered=3000 failed=0 unanswered=0 seconds=4.2
//
// then where a lost request went: the errors the proxy answered with, the causes its HTTP
// client gave for its failed requests (fetch_causes.mjs), the longest the server's listen
// queue grew against its backlog, and the change of the kernel's TCP counters over the burst
// (machine-wide, so other traffic of the machine counts too):
//
//     proxy's HTTP failures: 88 × request UND_ERR_SOCKET: other side closed
//     listen queue: longest 4096 of 4096
//     kernel: ListenOverflows=120 ListenDrops=120 PassiveOpens=3001 ...
//
//     node ping_burst.mjs URL TOKEN [COUNT [TIMEOUT]]

import { execFileSync, spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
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
  ['--import', join(here, 'fetch_causes.mjs'), join(here, 'node_modules/mcp-remote/dist/proxy.js'), url,
   '--header', `Authorization: Bearer ${token}`, '--transport', 'http-only', '--silent'],
  { stdio: ['pipe', 'pipe', 'pipe'] });

const httpFailures = new Map();
createInterface({ input: proxy.stderr }).on('line', (line) => {
  if (!line.startsWith('fetch-failure ')) return;
  const reason = line.slice('fetch-failure '.length);
  httpFailures.set(reason, (httpFailures.get(reason) ?? 0) + 1);
});

// The kernel's TCP counters that tell of refused, dropped and reset connections.
const kCounters = {
  TcpExt: ['ListenOverflows', 'ListenDrops', 'TCPReqQFullDrop', 'TCPReqQFullDoCookies', 'TCPBacklogDrop',
    'TCPAbortOnData', 'TCPAbortOnClose', 'TCPTimeouts'],
  Tcp: ['PassiveOpens', 'ActiveOpens', 'AttemptFails', 'EstabResets', 'OutRsts', 'RetransSegs'],
};
function kernelCounters() {
  const values = {};
  for (const file of ['/proc/net/netstat', '/proc/net/snmp']) {
    let lines;
    try { lines = readFileSync(file, 'utf8').split('\n'); } catch { continue; }
    for (let i = 0; i + 1 < lines.length; i += 1) {
      const names = lines[i].split(' ');
      const numbers = lines[i + 1].split(' ');
      const group = names[0].replace(':', '');
      if (!kCounters[group] || numbers[0] !== names[0]) continue;
      for (const name of kCounters[group]) {
        const at = names.indexOf(name);
        if (at > 0) values[name] = Number(numbers[at]);
      }
    }
  }
  return values;
}

// The server's listen queue, sampled: /proc/net/tcp gives a listening socket's queue of
// connections not yet accepted as its rx_queue; ss gives its backlog.
const port = Number(new URL(url).port);
const portHex = port.toString(16).toUpperCase().padStart(4, '0');
const listenQueue = { longest: 0, backlog: '?' };
try {
  const listening = execFileSync('ss', ['-ltnH', `sport = :${port}`], { encoding: 'utf8' }).trim().split(/\s+/);
  if (listening[0] === 'LISTEN') listenQueue.backlog = listening[2];
} catch { /* without ss the backlog stays unknown */ }
const sampleListenQueue = () => {
  let table;
  try { table = readFileSync('/proc/net/tcp', 'utf8'); } catch { return; }
  for (const line of table.split('\n')) {
    const fields = line.trim().split(/\s+/);
    // local address, and state 0A: listening
    if (fields[1]?.endsWith(`:${portHex}`) && fields[3] === '0A') {
      listenQueue.longest = Math.max(listenQueue.longest, parseInt(fields[4].split(':')[1], 16));
    }
  }
};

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

let countersBefore = {};
let sampler;
const finish = (code, startedAt) => {
  const seconds = (performance.now() - startedAt) / 1000;
  clearInterval(sampler);
  const countersAfter = kernelCounters();
  console.log(`pings=${count} answered=${answered} failed=${failed} unanswered=${count - answered - failed} ` +
    `seconds=${seconds.toFixed(1)}`);
  for (const [reason, times] of failures) console.log(`  ${times} × ${reason}`);
  if (httpFailures.size > 0) console.log("proxy's HTTP failures:");
  for (const [reason, times] of httpFailures) console.log(`  ${times} × ${reason}`);
  console.log(`listen queue: longest ${listenQueue.longest} of ${listenQueue.backlog}`);
  console.log('kernel: ' + Object.keys(countersAfter)
    .map((name) => `${name}=${countersAfter[name] - (countersBefore[name] ?? 0)}`).join(' '));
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

countersBefore = kernelCounters();
sampler = setInterval(sampleListenQueue, 20);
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
