import { waitFor } from "@testing-library/react";
import type { ReactNode } from "react";
import { flushSync } from "react-dom";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

// A fresh module each time: whether the renderer has loaded is kept in it.
async function freshModule() {
  vi.resetModules();
  return import("./LazyMarkdown");
}

// Rendered as in the program, outside act(): a suspended render resumes only when its code
// has loaded, which an act() scope around the first render would hold back.
const roots: Root[] = [];
function draw(node: ReactNode): HTMLElement {
  const container = document.body.appendChild(document.createElement("div"));
  const root = createRoot(container);
  roots.push(root);
  flushSync(() => root.render(node));
  return container;
}

const env = globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean };
let actEnvironment: boolean | undefined;
beforeEach(() => {
  actEnvironment = env.IS_REACT_ACT_ENVIRONMENT;
  env.IS_REACT_ACT_ENVIRONMENT = false;
});
afterEach(() => {
  for (const root of roots.splice(0)) root.unmount();
  document.body.innerHTML = "";
  env.IS_REACT_ACT_ENVIRONMENT = actEnvironment;
});

describe("LazyMarkdownRenderer", () => {
  it("shows the text at once and renders it as Markdown once the renderer has loaded", async () => {
    const { LazyMarkdownRenderer } = await freshModule();
    const view = draw(<LazyMarkdownRenderer content={"Ask about **budget**"} />);
    expect(view.textContent).toBe("Ask about **budget**");
    // The first import of the Markdown stack can take seconds on a loaded machine.
    await waitFor(() => expect(view.querySelector("strong")?.textContent).toBe("budget"), { timeout: 15000 });
    expect(view.textContent).toBe("Ask about budget");
  }, 20000);

  it("draws the first answer as Markdown in its first frame once the renderer was loaded ahead", async () => {
    const { LazyMarkdownRenderer, preloadMarkdown } = await freshModule();
    preloadMarkdown();
    await import("./MarkdownRenderer");
    await new Promise((r) => setTimeout(r, 0));
    const view = draw(<LazyMarkdownRenderer content={"Then **timing**"} />);
    expect(view.querySelector("strong")?.textContent).toBe("timing");
  }, 20000);
});
