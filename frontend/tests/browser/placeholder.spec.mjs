import assert from "node:assert/strict";
import { test } from "./harness.mjs";

test("page shows its window label and path", async (ctx) => {
  const page = await ctx.open("/chats", { label: "dashboard" });
  await page.getByTestId("label").waitFor();
  assert.equal(await page.getByTestId("label").textContent(), "dashboard");
  assert.equal(await page.getByTestId("path").textContent(), "/chats");
});
