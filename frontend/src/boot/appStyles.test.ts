import { describe, expect, it } from "vitest";
import { loadAppStyles } from "./appStyles";

describe("loading the app's full stylesheet", () => {
  it("applies the hinted sheet and resolves only once it has loaded (or failed)", async () => {
    for (const outcome of ["load", "error"]) {
      document.head.innerHTML = '<style></style><link rel="preload" as="style" crossorigin href="/assets/index-b.css" data-app-styles>';
      let done = false;
      const loaded = loadAppStyles().then(() => (done = true));
      const sheet = document.head.querySelector<HTMLLinkElement>('link[rel="stylesheet"]')!;
      expect(sheet.getAttribute("href")).toBe("/assets/index-b.css");
      expect(sheet.getAttribute("crossorigin")).toBe("");
      expect(sheet.previousElementSibling?.getAttribute("rel")).toBe("preload");
      await Promise.resolve();
      expect(done).toBe(false);
      sheet.dispatchEvent(new Event(outcome));
      await loaded;
      expect(done).toBe(true);
    }
  });

  it("resolves at once without a hint, where the sheet came with the entry", async () => {
    document.head.innerHTML = "";
    await loadAppStyles();
    expect(document.head.querySelector("link")).toBeNull();
  });
});
