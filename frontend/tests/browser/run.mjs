import fs from "node:fs";
import path from "node:path";
import { run } from "./harness.mjs";

const here = path.dirname(new URL(import.meta.url).pathname);
const files = fs
  .readdirSync(here)
  .filter((f) => f.endsWith(".page.mjs"))
  .sort()
  .map((f) => path.join(here, f));
const ok = await run(files);
process.exit(ok ? 0 : 1);
