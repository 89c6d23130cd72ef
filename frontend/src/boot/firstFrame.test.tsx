import { render } from "@testing-library/react";
import { MemoryRouter, Route, Routes } from "react-router-dom";
import { afterEach, describe, expect, it } from "vitest";
import { installFake } from "../../tests/unit/helpers";
import { DashboardShell } from "../dashboard/DashboardShell";
import { CallsPage } from "../dashboard/calls/CallsPage";
import { startFirstListRead, takeFirstListRead } from "../dashboard/calls/firstListRead";
import { FIRST_FRAME_PATH, showFirstFrame, showNoCallsFrame } from "./firstFrame";
import { renderFirstFrames } from "./renderFirstFrame";

// Elements, attributes and text, with attributes in name order (the parser and React
// write them in different orders and namespaces; neither shows) and inline styles as the
// element reads them (the markup's text and React's differ in spacing only).
function shape(node: Node): string {
  if (node.nodeType === Node.TEXT_NODE) return JSON.stringify(node.textContent);
  const el = node as Element;
  const value = (a: Attr) => (a.name === "style" ? (el as HTMLElement).style.cssText : a.value);
  const attrs = [...el.attributes].map((a) => `${a.name}=${JSON.stringify(value(a))}`).sort();
  return `<${el.localName} ${attrs.join(" ")}>${[...el.childNodes].map(shape).join("")}</${el.localName}>`;
}

afterEach(() => {
  takeFirstListRead();
});

describe("the dashboard's first frame", () => {
  it("is what the shell's first render draws, so the swap to the live page shows no change", () => {
    installFake();
    const { container } = render(
      <MemoryRouter initialEntries={[FIRST_FRAME_PATH]}>
        <DashboardShell />
      </MemoryRouter>,
    );
    const frame = document.createElement("div");
    showFirstFrame(frame, "dashboard", FIRST_FRAME_PATH, renderFirstFrames().frame);
    expect(frame.firstElementChild!.hasAttribute("data-first-frame")).toBe(true);
    frame.firstElementChild!.removeAttribute("data-first-frame");
    expect(shape(frame)).toBe(shape(container));
    expect(frame.querySelector('[aria-current="page"]')?.textContent).toBe("Call session");
  });

  it("with no call, is what the shell and the call list's first render draw once the early read found none", async () => {
    installFake();
    const read = Promise.resolve([{ id: "ai_employee", title: "AI Employee", createdAt: 1, updatedAt: 1, messageCount: 0 }]);
    startFirstListRead(() => read);
    await read;
    await Promise.resolve();
    const { container } = render(
      <MemoryRouter initialEntries={[FIRST_FRAME_PATH]}>
        <Routes>
          <Route element={<DashboardShell />}>
            <Route path={FIRST_FRAME_PATH} element={<CallsPage />} />
          </Route>
        </Routes>
      </MemoryRouter>,
    );
    const live = container.querySelector("[data-view=CallsPage]")!;
    expect(live.getAttribute("data-loading")).toBe("false");
    // The frame is not the live view: tests and drivers wait for the view's marks.
    live.removeAttribute("data-view");
    live.removeAttribute("data-loading");
    const frame = document.createElement("div");
    showFirstFrame(frame, "dashboard", FIRST_FRAME_PATH, renderFirstFrames().frame);
    expect(showNoCallsFrame(frame, renderFirstFrames().noCallsPage)).toBe(true);
    expect(frame.firstElementChild!.hasAttribute("data-first-frame")).toBe(true);
    frame.firstElementChild!.removeAttribute("data-first-frame");
    expect(shape(frame)).toBe(shape(container));
    expect(frame.textContent).toContain("No call sessions found");
  });

  it("shows the no-call page only in place of the frame, never over the live page", () => {
    const root = document.createElement("div");
    expect(showNoCallsFrame(root, "<p>none</p>")).toBe(false);
    showFirstFrame(root, "dashboard", FIRST_FRAME_PATH, "<div><nav>frame</nav><main></main></div>");
    expect(showNoCallsFrame(root, "")).toBe(false);
    expect(showNoCallsFrame(root, "<p>none</p>")).toBe(true);
    expect(root.querySelector("main")?.textContent).toBe("none");
    expect(showNoCallsFrame(root, "<p>again</p>")).toBe(false);
    // The first render put the live page in.
    root.innerHTML = "<div><nav>live</nav><main></main></div>";
    expect(showNoCallsFrame(root, "<p>none</p>")).toBe(false);
    expect(root.textContent).toBe("live");
  });

  it.each([
    ["dashboard", FIRST_FRAME_PATH, "<p>frame</p>", true],
    ["main", "/", "<p>frame</p>", false],
    ["dashboard", "/settings", "<p>frame</p>", false],
    ["dashboard", FIRST_FRAME_PATH, "", false],
  ])("in window %s at %s: shown %s", (label, path, markup, shown) => {
    const root = document.createElement("div");
    expect(showFirstFrame(root, label, path, markup)).toBe(shown);
    expect(root.textContent).toBe(shown ? "frame" : "");
  });

  it("never writes over what the container already holds", () => {
    const root = document.createElement("div");
    root.textContent = "live";
    expect(showFirstFrame(root, "dashboard", FIRST_FRAME_PATH, "<p>frame</p>")).toBe(false);
    expect(root.textContent).toBe("live");
  });
});
