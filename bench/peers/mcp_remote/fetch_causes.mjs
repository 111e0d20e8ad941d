// Loaded into mcp-remote (node --import) by ping_burst.mjs: tells on standard error why each of
// its HTTP requests that failed failed, which mcp-remote itself reports only as "fetch failed".
// Its HTTP client publishes every failed connect and request on these diagnostics channels.
//
//     fetch-failure connect ECONNRESET: read ECONNRESET
import diagnostics from 'node:diagnostics_channel';

const report = (stage, error) => {
  const code = error?.code ?? error?.name ?? 'unknown';
  process.stderr.write(`fetch-failure ${stage} ${code}: ${String(error?.message ?? error).split('\n')[0]}\n`);
};
diagnostics.subscribe('undici:client:connectError', ({ error }) => report('connect', error));
diagnostics.subscribe('undici:request:error', ({ error }) => report('request', error));
