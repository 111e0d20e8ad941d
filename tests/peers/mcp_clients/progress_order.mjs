// How many of a tool's progress notifications an independent client takes in before the
// call's result, with the session's standing GET stream open. A client stops listening for a
// call's progress once its result is in: progress arriving later is reported under an unknown
// token and lost.
//
//     node progress_order.mjs URL CLIENT RUNS CALLS COUNT
//
// CLIENT is "sdk" (the reference SDK's client) or "langchain" (LangChain's MCP adapters).
// Each of RUNS runs connects anew, waits until its standing stream is open, then calls the
// server's "progress" tool CALLS times back to back with {count: COUNT}, and closes. Prints
// one line, "delivered=… expected=… unknown=… standing=…" (standing: the runs whose GET
// stream was open before their first call). Exits 1 when a call failed.
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';
import { MultiServerMCPClient } from '@langchain/mcp-adapters';

const [url, clientName, runsText, callsText, countText] = process.argv.slice(2);
const runs = Number(runsText);
const calls = Number(callsText);
const count = Number(countText);
if (!url || !['sdk', 'langchain'].includes(clientName) || !(runs >= 1) || !(calls >= 1) || !(count >= 1)) {
  console.error('usage: node progress_order.mjs URL sdk|langchain RUNS CALLS COUNT');
  process.exit(2);
}

// Both clients fetch through the global fetch: a GET answered with an event stream is the
// standing stream, open from then on.
let standingOpened = () => {};
const realFetch = globalThis.fetch;
globalThis.fetch = async (input, init) => {
  const response = await realFetch(input, init);
  const method = (init?.method ?? 'GET').toUpperCase();
  if (method === 'GET' && response.ok && (response.headers.get('content-type') ?? '').startsWith('text/event-stream')) {
    standingOpened();
  }
  return response;
};

let unknown = 0;
const noteError = (error) => {
  if (String(error).includes('unknown token')) unknown += 1;
};

// A promise of the next standing stream's opening, at most `ms` later (false then).
function nextStandingStream(ms) {
  return new Promise((resolve) => {
    const timer = setTimeout(() => resolve(false), ms);
    standingOpened = () => {
      clearTimeout(timer);
      standingOpened = () => {};
      resolve(true);
    };
  });
}

async function runWithSDK(progressOfCall) {
  const client = new Client({ name: 'progress_order', version: '1.0' });
  client.onerror = noteError;
  const standing = nextStandingStream(5000);
  await client.connect(new StreamableHTTPClientTransport(new URL(url)));
  const open = await standing;
  for (let call = 0; call < calls; call += 1) {
    let received = 0;
    const result = await client.callTool({ name: 'progress', arguments: { count } }, undefined, {
      onprogress: () => { received += 1; },
    });
    if (result.isError) throw new Error('the tool reported an error');
    progressOfCall(received);
  }
  await client.close();
  return open;
}

async function runWithLangChain(progressOfCall) {
  let received = 0;
  const client = new MultiServerMCPClient({
    mcpServers: {
      example: { transport: 'http', url, automaticSSEFallback: false },
    },
    onProgress: () => { received += 1; },
  });
  const standing = nextStandingStream(5000);
  const tools = await client.getTools();
  const open = await standing;
  const tool = tools.find((candidate) => candidate.name.endsWith('progress'));
  if (!tool) throw new Error('the server lists no progress tool');
  for (let call = 0; call < calls; call += 1) {
    received = 0;
    await tool.invoke({ count });
    progressOfCall(received);
  }
  await client.close();
  return open;
}

// The reference SDK reports progress under a token it no longer knows through the client's
// error handler; LangChain's adapters give no access to it, so it is caught where the SDK
// logs nothing else: the process's warnings and errors.
const consoleError = console.error;
console.error = (...args) => {
  noteError(args.join(' '));
  consoleError(...args);
};

let delivered = 0;
let standingRuns = 0;
for (let run = 0; run < runs; run += 1) {
  const open = await (clientName === 'sdk' ? runWithSDK : runWithLangChain)((received) => {
    delivered += received;
  });
  if (open) standingRuns += 1;
}
console.log(`delivered=${delivered} expected=${runs * calls * count} unknown=${unknown} standing=${standingRuns}`);
