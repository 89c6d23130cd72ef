import { act, cleanup, fireEvent, render, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { installFake, settle } from "../../../tests/unit/helpers";
import { MarkdownRenderer } from "./MarkdownRenderer";
import { BlockSplitter } from "./markdown/blocks";
import { loadLanguage } from "./markdown/highlight";
import { fenceClosed } from "./markdown/source";
import remarkGfm from "remark-gfm";
import remarkMath from "remark-math";
import remarkParse from "remark-parse";
import { unified } from "unified";

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  vi.useRealTimers();
  delete (window as { __pwned?: unknown }).__pwned;
});

const SPLIT_CASES: [string, string][] = [
  ["paragraphs and a heading", "# Plan\n\nFirst part.\nStill first.\n\nSecond part.\n"],
  ["a loose list whose items come one by one", "Steps:\n\n1. call\n\n2. demo\n\n3. close\n\nDone."],
  ["code with blank lines inside", "Look:\n\n```py\na = 1\n\n\nb = 2\n```\n\nAfter."],
  ["math with a blank line inside", "Sum:\n\n$$\na\n\nb\n$$\n\nEnd."],
  ["a table, then a setext heading", "| a | b |\n|---|---|\n| 1 | 2 |\n\nTitle\n===\n\ntext"],
  ["an indented list", "  - one\n  - two\n\n  - three"],
];

// What the renderer would parse for a block on its own.
const blockParser = unified().use(remarkParse).use(remarkGfm).use(remarkMath, { singleDollarTextMath: false }).freeze();

describe("MarkdownRenderer with hostile text", () => {
  it.each([
    ["raw img with onerror", '<img src="x" onerror="window.__pwned=1">'],
    ["script element", "<script>window.__pwned=1</script>"],
    ["inline html with handler", 'text <b onmouseover="window.__pwned=1">bold</b>'],
  ])("%s renders as inert text", async (_name, md) => {
    const { container } = render(<MarkdownRenderer>{md}</MarkdownRenderer>);
    await settle();
    expect(container.querySelector("img, script, b")).toBeNull();
    expect(container.querySelector("[onerror], [onmouseover]")).toBeNull();
    expect(container.textContent).toContain(md.includes("script") ? "<script>" : "window.__pwned=1");
    expect((window as { __pwned?: unknown }).__pwned).toBeUndefined();
  });

  it("a javascript: link has no target and opens nothing", async () => {
    const fake = installFake({ label: "main" });
    const { container } = render(<MarkdownRenderer>{"[click](javascript:alert(1)) and [data](data:text/html,hi)"}</MarkdownRenderer>);
    for (const a of container.querySelectorAll("a")) {
      expect(a.getAttribute("href") ?? "").not.toMatch(/javascript|data:/);
      fireEvent.click(a);
    }
    await settle();
    expect(fake.callsTo("plugin:opener|open_url")).toEqual([]);
  });

  it("KaTeX without trust leaves \\href inert", async () => {
    installFake({ label: "main" });
    const { container } = render(<MarkdownRenderer>{"$$\\href{javascript:alert(1)}{x}$$ and $$a^2+b^2$$"}</MarkdownRenderer>);
    await waitFor(() => expect(container.querySelector(".katex")).not.toBeNull(), { timeout: 5000 });
    expect(container.querySelector("a")).toBeNull();
    expect(container.innerHTML).not.toContain('href="javascript');
  });

  it("link clicks reach the opener and never navigate", async () => {
    const fake = installFake({ label: "main" });
    const { container } = render(<MarkdownRenderer>{"See [docs](https://example.com/a?b=1) or https://example.org"}</MarkdownRenderer>);
    const links = [...container.querySelectorAll("a")];
    expect(links).toHaveLength(2);
    for (const a of links) {
      const ev = new MouseEvent("click", { bubbles: true, cancelable: true });
      a.dispatchEvent(ev);
      expect(ev.defaultPrevented).toBe(true);
    }
    await vi.waitFor(() => expect(fake.callsTo("plugin:opener|open_url")).toEqual([{ url: "https://example.com/a?b=1" }, { url: "https://example.org" }]));
  });

  it("logs a link the opener refuses", async () => {
    installFake({ label: "main", handlers: { "plugin:opener|open_url": { error: "not allowed" } } });
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    const { container } = render(<MarkdownRenderer>{"[x](https://example.com)"}</MarkdownRenderer>);
    fireEvent.click(container.querySelector("a")!);
    await vi.waitFor(() => expect(log).toHaveBeenCalledWith("Failed to open URL:", expect.any(Error)));
  });
});

describe("MarkdownRenderer forms", () => {
  it("renders tables and highlights fenced code once its grammar loads", async () => {
    installFake({ label: "main" });
    const md = "| a | b |\n|---|---|\n| 1 | 2 |\n\n```ts\nconst x: number = 1;\n```";
    const { container } = render(<MarkdownRenderer>{md}</MarkdownRenderer>);
    expect(container.querySelectorAll("td")).toHaveLength(2);
    await waitFor(() => expect(container.querySelector(".md-code .shiki")).not.toBeNull(), { timeout: 10000 });
    const span = container.querySelector(".md-code .shiki span[style]");
    expect(span?.getAttribute("style")).toContain("--shiki-dark");
    expect(container.querySelector(".md-code")?.textContent).toContain("const x: number = 1;");
  });

  it("unknown languages stay plain code", async () => {
    const { container } = render(<MarkdownRenderer>{"```nosuchlang\nhello\n```"}</MarkdownRenderer>);
    await settle(20);
    expect(container.querySelector(".shiki")).toBeNull();
    expect(container.querySelector(".md-code-plain")?.textContent).toBe("hello");
  });

  it("while streaming, takes on new text at most once per frame", async () => {
    const frames: FrameRequestCallback[] = [];
    vi.spyOn(window, "requestAnimationFrame").mockImplementation((cb) => frames.push(cb));
    const { container, rerender } = render(<MarkdownRenderer streaming>{"a"}</MarkdownRenderer>);
    for (const t of ["a b", "a b c", "a b c d"]) rerender(<MarkdownRenderer streaming>{t}</MarkdownRenderer>);
    expect(container.textContent).toBe("a");
    expect(frames).toHaveLength(1);
    act(() => frames.shift()!(0));
    expect(container.textContent).toBe("a b c d");
    // A frame that brings nothing new lets the next text through at once: a caller that already
    // changes it once per frame is not held back another frame.
    act(() => frames.shift()!(0));
    expect(frames).toHaveLength(0);
    rerender(<MarkdownRenderer streaming>{"a b c d e"}</MarkdownRenderer>);
    expect(container.textContent).toBe("a b c d e");
    rerender(<MarkdownRenderer streaming>{"a b c d e f"}</MarkdownRenderer>);
    expect(container.textContent).toBe("a b c d e");
    act(() => frames.shift()!(0));
    expect(container.textContent).toBe("a b c d e f");
  });

  it.each([
    ["```mermaid\ngraph TD\nA-->B", false],
    ["```mermaid\ngraph TD\nA-->B\n```", true],
    ["````mermaid\nA\n```", false],
    ["~~~mermaid\nA\n~~~\n", true],
  ])("fence of %j is closed: %s", (block, closed) => {
    expect(fenceClosed(block)).toBe(closed);
  });

  it.each(SPLIT_CASES)("splitting %s piece by piece gives the blocks of the whole text", (_name, md) => {
    const splitter = new BlockSplitter();
    for (let i = 1; i <= md.length; i += 3) {
      const part = md.slice(0, i);
      const streamed = splitter.split(part);
      expect(streamed.join("")).toBe(part);
      expect(streamed).toEqual(new BlockSplitter().full(part));
    }
    expect(splitter.split(md)).toEqual(new BlockSplitter().full(md));
  });

  it.each(SPLIT_CASES)("the tree kept for each block of %s is the block's own parse, positions included", (_name, md) => {
    const splitter = new BlockSplitter();
    for (let i = 1; i <= md.length; i += 3) {
      const part = md.slice(0, i);
      const blocks = splitter.split(part);
      // The blocks parsed again by this split: the last two, or all of them on a fresh split.
      for (const block of blocks.slice(-2)) expect(splitter.take(block)).toEqual(blockParser.parse(block));
    }
    for (const block of splitter.full(md)) expect(splitter.take(block)).toEqual(blockParser.parse(block));
  });

  it("a streamed answer is drawn as the whole answer is, each block parsed once per frame, the whole text after the last frame", async () => {
    // The grammar and the math renderer load once per run, on their own time: loaded first, both renders draw them alike.
    expect(await loadLanguage("py")).toBe("py");
    const math = render(<MarkdownRenderer>{"$$\na\n$$"}</MarkdownRenderer>);
    await waitFor(() => expect(math.container.querySelector(".katex")).not.toBeNull(), { timeout: 10000 });
    math.unmount();
    let frame: FrameRequestCallback | null = null;
    vi.spyOn(window, "requestAnimationFrame").mockImplementation((cb) => ((frame = cb), 1));
    const md = SPLIT_CASES.map(([, text]) => text).join("\n\n");
    const take = vi.spyOn(BlockSplitter.prototype, "take");
    const full = vi.spyOn(BlockSplitter.prototype, "full");
    const { container, rerender } = render(<MarkdownRenderer streaming>{""}</MarkdownRenderer>);
    for (let i = 1; i <= md.length; i += 7) {
      rerender(<MarkdownRenderer streaming>{md.slice(0, i)}</MarkdownRenderer>);
      const f = frame as FrameRequestCallback | null;
      frame = null;
      if (f) act(() => f(0));
    }
    // Highlighting arrives from its own task; the test is of the split, so it waits for it.
    await waitFor(() => expect(container.querySelector('.md-code[data-language="py"] .shiki')).not.toBeNull(), {
      timeout: 10000,
    });
    full.mockClear();
    rerender(<MarkdownRenderer>{md}</MarkdownRenderer>);
    // The frame that ends the stream keeps the streamed split; the whole text is split in a later task.
    expect(full).not.toHaveBeenCalled();
    const streamed = container.innerHTML;
    await act(() => new Promise((r) => setTimeout(r, 0)));
    expect(full).toHaveBeenCalledTimes(1);
    const whole = render(<MarkdownRenderer>{md}</MarkdownRenderer>).container;
    expect(container.innerHTML).toBe(whole.innerHTML);
    expect(streamed).toBe(whole.innerHTML);
    expect(take.mock.results.length).toBeGreaterThan(0);
    expect(take.mock.results.every((r) => r.value !== undefined)).toBe(true);
  });

  it("a text with link definitions or footnotes stays one block", () => {
    expect(new BlockSplitter().full("See [docs][d].\n\nMore.\n\n[d]: https://example.com")).toHaveLength(1);
    expect(new BlockSplitter().full("Claim[^1].\n\nMore.\n\n[^1]: Source.")).toHaveLength(1);
  });

  it("while streaming, finished blocks stay as drawn and open code stays plain until its fence closes", async () => {
    installFake({ label: "main" });
    vi.spyOn(window, "requestAnimationFrame").mockImplementation((cb) => (setTimeout(() => cb(0), 0), 1));
    expect(await loadLanguage("ts")).toBe("ts");
    const head = "First paragraph.\n\n```ts\nconst x = 1;\n";
    const { container, rerender } = render(<MarkdownRenderer streaming>{head}</MarkdownRenderer>);
    const first = container.querySelector("p");
    await settle(20);
    expect(container.querySelector(".md-code-plain")?.textContent).toBe("const x = 1;");
    expect(container.querySelector(".shiki")).toBeNull();
    rerender(<MarkdownRenderer streaming>{head + "```\n\nLast"}</MarkdownRenderer>);
    await waitFor(() => expect(container.querySelector(".md-code .shiki")).not.toBeNull(), { timeout: 10000 });
    expect(container.querySelector("p")).toBe(first);
    expect(container.textContent).toContain("Last");
  }, 15000);
});
