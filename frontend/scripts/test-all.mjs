// typecheck, lint, unit tests, build, page tests; ends with one summary line of test counts.
import { spawnSync } from "node:child_process";
import fs from "node:fs";

fs.mkdirSync("test-results", { recursive: true });
const unitReport = "test-results/unit.json";
const browserReport = "test-results/browser.json";
for (const f of [unitReport, browserReport]) fs.rmSync(f, { force: true });

const steps = [
  ["typecheck", ["run", "typecheck"]],
  ["lint", ["run", "lint"]],
  ["unit", ["run", "test:unit", "--", "--reporter=default", "--reporter=json", `--outputFile.json=${unitReport}`]],
  ["build", ["run", "build"]],
  ["browser", ["run", "test:browser"], { BROWSER_REPORT: browserReport }],
].filter(([name]) => !(name === "build" && process.env.HALVORA_FRONTEND_PREBUILT === "1" && fs.existsSync("dist/index.html")));
const failedSteps = [];
for (const [name, args, env] of steps) {
  const r = spawnSync("npm", args, { stdio: "inherit", env: { ...process.env, ...env } });
  if (r.status !== 0) failedSteps.push(name);
}

function counts(file, pick) {
  try {
    return pick(JSON.parse(fs.readFileSync(file, "utf8")));
  } catch {
    return { passed: 0, failed: 0 };
  }
}
const unit = counts(unitReport, (j) => ({ passed: j.numPassedTests ?? 0, failed: j.numFailedTests ?? 0 }));
const browser = counts(browserReport, (j) => ({ passed: j.passed ?? 0, failed: j.failed ?? 0 }));
const passed = unit.passed + browser.passed;
// A failed step without failed tests (typecheck, lint, build) still counts as a failure.
const failed = unit.failed + browser.failed + failedSteps.filter((s) => ["typecheck", "lint", "build"].includes(s)).length;
console.log(`frontend: unit ${unit.passed}/${unit.passed + unit.failed}, browser ${browser.passed}/${browser.passed + browser.failed}`);
if (failedSteps.length) console.log(`frontend: failed steps: ${failedSteps.join(", ")}`);
console.log(`${passed} passed, ${failed} failed`);
process.exit(failedSteps.length || failed ? 1 : 0);
