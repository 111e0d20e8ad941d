// verdict.mjs judged against what the suite printed and saved in runs of the sse-retry
// scenario (samples/: a client that reconnected 826 ms, then 1418 ms after the stream ended,
// and one on time while the baseline listed the scenario), and against variants of them.
//
//     node --test tests/peers/conformance/verdict_test.mjs
import { judge } from './verdict.mjs';

import assert from 'node:assert/strict';
import { cpSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

const samples = join(dirname(fileURLToPath(import.meta.url)), 'samples');

// The report of the suite for its run of a single failing scenario.
const failedReport = (...scenarios) =>
  `\n\x1b[31mUnexpected failures (not in baseline):\x1b[0m\n${scenarios.map((name) => `  ✗ ${name}\n`).join('')}` +
  '\n\x1b[31mUnexpected failures detected: these scenarios are not in your expected-failures baseline.\x1b[0m\n';

// Edits the checks of the one sse-retry run saved under `results`.
function editRetryChecks(results, edit) {
  const folder = join(results, readdirSync(results).find((name) => name.startsWith('sse-retry-')));
  const path = join(folder, 'checks.json');
  writeFileSync(path, JSON.stringify(edit(JSON.parse(readFileSync(path, 'utf8')))));
}

function withTimingCheck(changes) {
  return (checks) => checks.map((check) =>
    check.id === 'client-sse-retry-timing' ? { ...check, ...changes, details: { ...check.details, ...changes.details } } : check);
}

// Saves `checks` as the suite saves a scenario's run.
function saveRun(results, scenario, checks) {
  const folder = join(results, `${scenario}-2026-12-11T22-30-00-000Z`);
  mkdirSync(folder, { recursive: true });
  writeFileSync(join(folder, 'checks.json'), JSON.stringify(checks));
}

const recordedLateChecks = () => {
  const results = join(samples, 'slightly-late', 'results');
  return JSON.parse(readFileSync(join(results, readdirSync(results)[0], 'checks.json'), 'utf8'));
};

const cases = [
  { name: 'a slightly late reconnection', sample: 'slightly-late', want: true, why: /tolerated.*826ms/ },
  { name: 'a very late reconnection', sample: 'very-late', want: false, why: /FAILURE client-sse-retry-timing/ },
  { name: 'a listed scenario that passes', sample: 'stale', want: false, why: /listed as failing, but it passes/ },
  {
    name: 'an early reconnection',
    sample: 'slightly-late',
    edit: (results) => editRetryChecks(results, withTimingCheck({
      status: 'FAILURE', errorMessage: 'Client reconnected too early (300ms instead of 500ms).',
      details: { actualDelayMs: 300, tooEarly: true, slightlyLate: false } })),
    want: false, why: /FAILURE client-sse-retry-timing: Client reconnected too early/,
  },
  {
    name: 'a timing left unmeasured',
    sample: 'slightly-late',
    edit: (results) => editRetryChecks(results, withTimingCheck({
      errorMessage: 'Could not measure timing - tool stream close time or GET reconnection time not recorded',
      details: { slightlyLate: undefined, veryLate: undefined, tooEarly: undefined } })),
    want: false, why: /WARNING client-sse-retry-timing: Could not measure/,
  },
  {
    name: 'a late reconnection without Last-Event-ID',
    sample: 'slightly-late',
    edit: (results) => editRetryChecks(results, (checks) => checks.map((check) =>
      check.id === 'client-sse-last-event-id' ? { ...check, status: 'WARNING' } : check)),
    want: false, why: /WARNING client-sse-last-event-id/,
  },
  {
    name: 'a late reconnection beside a failing scenario',
    sample: 'slightly-late',
    output: failedReport('sse-retry', 'tools_call'),
    edit: (results) => saveRun(results, 'tools_call', [{ id: 'tool-add-numbers', status: 'FAILURE', errorMessage: 'Tool was not called by client' }]),
    want: false, why: /tools_call: FAILURE tool-add-numbers/,
  },
  {
    name: 'a failing scenario that saved nothing',
    sample: 'slightly-late',
    output: failedReport('sse-retry', 'elicitation-sep1034-client-defaults'),
    want: false, why: /elicitation-sep1034-client-defaults: 0 saved results/,
  },
  {
    name: 'a late reconnection in a scenario under a folder',
    sample: 'slightly-late',
    output: failedReport('auth/sse-retry'),
    edit: (results) => saveRun(results, 'auth/sse-retry', recordedLateChecks()),
    want: true, why: /auth\/sse-retry: tolerated/,
  },
  { name: 'a suite that ended without its report', sample: 'slightly-late', output: 'Client test error: spawn ENOENT\n', want: false, why: /without naming a failing scenario/ },
];

for (const row of cases) {
  test(row.name, () => {
    const results = mkdtempSync(join(tmpdir(), 'verdict-'));
    try {
      cpSync(join(samples, row.sample, 'results'), results, { recursive: true });
      row.edit?.(results);
      const output = row.output ?? readFileSync(join(samples, row.sample, 'suite-output.txt'), 'utf8');
      const { passed, reasons } = judge(output, results);
      assert.equal(passed, row.want, reasons.join('\n'));
      assert.match(reasons.join('\n'), row.why);
    } finally {
      rmSync(results, { recursive: true, force: true });
    }
  });
}
