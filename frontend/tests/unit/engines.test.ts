import { spawnSync } from "node:child_process";
import fs from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import { describe, expect, it } from "vitest";

// semver comes with the tool chain (no types of its own here).
const semver = createRequire(import.meta.url)("semver") as { satisfies(version: string, range: string): boolean };

const frontend = path.resolve(__dirname, "../..");
const projectRange: string = JSON.parse(fs.readFileSync(path.join(frontend, "package.json"), "utf8")).engines.node;

// Every installed package's "engines.node", nested copies included.
function dependencyRanges(dir: string, found = new Map<string, string[]>()): Map<string, string[]> {
  for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
    if (!entry.isDirectory() || entry.name.startsWith(".")) continue;
    const pkgDir = path.join(dir, entry.name);
    if (entry.name.startsWith("@")) {
      dependencyRanges(pkgDir, found);
      continue;
    }
    const manifest = path.join(pkgDir, "package.json");
    if (fs.existsSync(manifest)) {
      const range = JSON.parse(fs.readFileSync(manifest, "utf8")).engines?.node;
      if (typeof range === "string") found.set(range, [...(found.get(range) ?? []), entry.name]);
    }
    const nested = path.join(pkgDir, "node_modules");
    if (fs.existsSync(nested)) dependencyRanges(nested, found);
  }
  return found;
}

// Releases from Node.js 16 to 27, enough minors to cross every bound the packages state.
const versions = Array.from({ length: 12 }, (_, i) => 16 + i).flatMap((major) =>
  Array.from({ length: 40 }, (_, minor) => `${major}.${minor}.0`),
);
const fitting = versions.filter((v) => semver.satisfies(v, projectRange));

describe("the Node.js version the front end states", () => {
  it("admits some release", () => {
    expect(fitting.length).toBeGreaterThan(0);
  });

  it("fits every installed package's engines", () => {
    const misfits: string[] = [];
    for (const [range, names] of dependencyRanges(path.join(frontend, "node_modules"))) {
      const outside = fitting.filter((v) => !semver.satisfies(v, range));
      if (outside.length) misfits.push(`${names.join(", ")} (${range}) refuses ${outside.join(" ")}`);
    }
    expect(misfits).toEqual([]);
  });

  it("is read by the set-up's check the way npm reads it", () => {
    const script = `source scripts/node-env.sh; for v in ${versions.join(" ")}; do version_fits "v$v" "${projectRange}" && echo "$v"; done`;
    const run = spawnSync("bash", ["-c", script], { cwd: path.join(frontend, ".."), encoding: "utf8" });
    expect(run.stderr).toBe("");
    expect(run.stdout.trim().split("\n")).toEqual(fitting);
  });
});
