import { render } from "@testing-library/react";
import { MemoryRouter } from "react-router-dom";
import { describe, expect, it } from "vitest";
import { installFake } from "../../tests/unit/helpers";
import { DashboardShell } from "../dashboard/DashboardShell";
import { FIRST_FRAME_PATH, showFirstFrame } from "./firstFrame";
import { renderFirstFrame } from "./renderFirstFrame";

// Elements, attributes and text, with attributes in name order (the parser and React
// write them in different orders and namespaces; neither shows).
function shape(node: Node): string {
  if (node.nodeType === Node.TEXT_NODE) return JSON.stringify(node.textContent);
  const el = node as Element;
  const attrs = [...el.attributes].map((a) => `${a.name}=${JSON.stringify(a.value)}`).sort();
  return `<${el.localName} ${attrs.join(" ")}>${[...el.childNodes].map(shape).join("")}</${el.localName}>`;
}

describe("the dashboard's first frame", () => {
  it("is what the shell's first render draws, so the swap to the live page shows no change", () => {
    installFake();
    const { container } = render(
      <MemoryRouter initialEntries={[FIRST_FRAME_PATH]}>
        <DashboardShell />
      </MemoryRouter>,
    );
    const frame = document.createElement("div");
    showFirstFrame(frame, "dashboard", FIRST_FRAME_PATH, renderFirstFrame());
    expect(frame.firstElementChild!.hasAttribute("data-first-frame")).toBe(true);
    frame.firstElementChild!.removeAttribute("data-first-frame");
    expect(shape(frame)).toBe(shape(container));
    expect(frame.querySelector('[aria-current="page"]')?.textContent).toBe("Call session");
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
