import { cleanup, render, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { LazyMarkdownRenderer } from "./LazyMarkdown";

afterEach(cleanup);

describe("LazyMarkdownRenderer", () => {
  it("shows the text at once and renders it as Markdown once the renderer has loaded", async () => {
    const { container } = render(<LazyMarkdownRenderer content={"Ask about **budget**"} />);
    expect(container.textContent).toBe("Ask about **budget**");
    // The first import of the Markdown stack can take seconds on a loaded machine.
    await waitFor(() => expect(container.querySelector("strong")?.textContent).toBe("budget"), { timeout: 15000 });
    expect(container.textContent).toBe("Ask about budget");
  }, 20000);
});
