// typecheck, unit tests, build, browser tests; one summary line at the end.
import { spawnSync } from "node:child_process";

const steps = [
  ["typecheck", ["run", "typecheck"]],
  ["unit", ["run", "test:unit"]],
  ["build", ["run", "build"]],
  ["browser", ["run", "test:browser"]],
];
let passed = 0;
let failed = 0;
const failures = [];
for (const [name, args] of steps) {
  const r = spawnSync("npm", args, { stdio: "inherit" });
  if (r.status === 0) passed++;
  else {
    failed++;
    failures.push(name);
  }
}
if (failures.length) console.log(`frontend: failed steps: ${failures.join(", ")}`);
console.log(`frontend: ${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
