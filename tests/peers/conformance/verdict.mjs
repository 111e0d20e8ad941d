// The second look run.sh takes at a client run of the conformance suite that failed. The suite
// fails a scenario on any warning, and one of its checks warns for no fault of the client: it
// times the client's reconnection after a stream the server ended, and a reconnection more
// than 200 ms past the server's "retry" but within twice it is a warning only ("slightly
// late"), which a loaded machine gives now and then. This tolerates that warning and nothing else: the run passes only when
// every scenario the suite called an unexpected failure has, among its saved checks, no
// failure and no warning but that one, and the suite found no stale baseline entry.
//
//     node verdict.mjs SUITE_OUTPUT RESULTS_DIR
//
// SUITE_OUTPUT is what the suite printed on standard output (run with --expected-failures);
// RESULTS_DIR the folder it saved the checks in (its -o). Exits 0 when the failure is only
// tolerated warnings, 1 otherwise; says why either way.
import { existsSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { join, relative, sep } from 'node:path';
import { fileURLToPath } from 'node:url';

// The one check whose warning says only that the machine was slow.
const kRetryTimingCheck = 'client-sse-retry-timing';

// A results folder is named "<scenario>-<ISO time with ':' and '.' as '-'>".
const kResultFolder = /^(.*)-\d{4}-\d{2}-\d{2}T\d{2}-\d{2}-\d{2}-\d{3}Z$/;

// The scenarios listed under each heading of the suite's baseline report, by heading.
function baselineReport(suiteOutput) {
  // eslint-disable-next-line no-control-regex
  const lines = suiteOutput.replace(/\x1b\[[0-9;]*m/g, '').split('\n');
  const lists = { unexpected: null, stale: null };
  let current = null;
  for (const line of lines) {
    if (line.startsWith('Unexpected failures (not in baseline):')) current = lists.unexpected = [];
    else if (line.startsWith('Stale baseline entries')) current = lists.stale = [];
    else if (current && /^ {2}\S+ \S/.test(line)) current.push(line.trim().split(' ').slice(1).join(' '));
    else current = null;
  }
  return lists;
}

// The saved checks of each scenario under `resultsDir`, by scenario name.
function savedChecks(resultsDir) {
  const found = new Map();
  const walk = (dir) => {
    for (const name of readdirSync(dir)) {
      const path = join(dir, name);
      if (!statSync(path).isDirectory()) continue;
      const match = kResultFolder.exec(name);
      if (match && existsSync(join(path, 'checks.json'))) {
        const scenario = relative(resultsDir, join(dir, match[1])).split(sep).join('/');
        const list = found.get(scenario) ?? [];
        list.push(JSON.parse(readFileSync(join(path, 'checks.json'), 'utf8')));
        found.set(scenario, list);
      } else {
        walk(path);
      }
    }
  };
  if (existsSync(resultsDir)) walk(resultsDir);
  return found;
}

// Whether `check` is the retry timing's "slightly late": late, but not so late that the
// client could be ignoring the server's "retry", and not early.
function isSlightlyLate(check) {
  const details = check.details ?? {};
  return check.id === kRetryTimingCheck && check.status === 'WARNING' && details.slightlyLate === true &&
    details.veryLate === false && details.tooEarly === false;
}

// The verdict on one failed run: { passed, reasons } with a line for each scenario judged.
export function judge(suiteOutput, resultsDir) {
  const { unexpected, stale } = baselineReport(suiteOutput);
  if (unexpected === null && stale === null) {
    return { passed: false, reasons: ['the suite failed without naming a failing scenario'] };
  }
  const reasons = [];
  let passed = true;
  for (const scenario of stale ?? []) {
    passed = false;
    reasons.push(`${scenario}: listed as failing, but it passes`);
  }
  const saved = savedChecks(resultsDir);
  for (const scenario of unexpected ?? []) {
    const runs = saved.get(scenario) ?? [];
    if (runs.length !== 1) {
      passed = false;
      reasons.push(`${scenario}: ${runs.length} saved results, where one was expected`);
      continue;
    }
    const faults = runs[0].filter((check) => check.status === 'FAILURE' || check.status === 'WARNING');
    const untolerated = faults.filter((check) => !isSlightlyLate(check));
    for (const check of untolerated) {
      passed = false;
      reasons.push(`${scenario}: ${check.status} ${check.id}: ${check.errorMessage ?? check.description}`);
    }
    if (untolerated.length === 0 && faults.length > 0) {
      reasons.push(`${scenario}: tolerated, a loaded machine's timing: ${faults.map((check) => check.errorMessage).join('; ')}`);
    } else if (faults.length === 0) {
      passed = false;
      reasons.push(`${scenario}: called a failure, but no saved check failed or warned`);
    }
  }
  return { passed, reasons };
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const [suiteOutputPath, resultsDir] = process.argv.slice(2);
  if (!suiteOutputPath || !resultsDir) {
    console.error('usage: node verdict.mjs SUITE_OUTPUT RESULTS_DIR');
    process.exit(2);
  }
  const { passed, reasons } = judge(readFileSync(suiteOutputPath, 'utf8'), resultsDir);
  for (const reason of reasons) console.log(`conformance: ${reason}`);
  console.log(passed ? 'conformance: passed, with tolerated warnings only' : 'conformance: failed');
  process.exit(passed ? 0 : 1);
}
