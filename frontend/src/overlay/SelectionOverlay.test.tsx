import { cleanup, fireEvent, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFake } from "../../tests/unit/helpers";
import type { FakeHost } from "../core/host/fake";
import { SelectionOverlay } from "./SelectionOverlay";
import { toPhysical } from "./selection/geometry";

let fake: FakeHost;
beforeEach(() => {
  fake = installFake({ label: "capture-overlay-1", handlers: { capture_selected_area: () => "PNG", close_overlay_window: () => null } });
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

function drag(layer: Element, from: [number, number], to: [number, number]) {
  fireEvent.mouseDown(layer, { clientX: from[0], clientY: from[1] });
  fireEvent.mouseMove(layer, { clientX: to[0], clientY: to[1] });
  fireEvent.mouseUp(layer, { clientX: to[0], clientY: to[1] });
}

describe("SelectionOverlay", () => {
  it.each([
    [1.5, [100, 100], [300, 250]],
    [1.5, [300, 250], [100, 100]],
  ] as const)("at ratio %s a drag %j → %j sends the physical rectangle", async (ratio, from, to) => {
    vi.spyOn(window, "devicePixelRatio", "get").mockReturnValue(ratio);
    const { container } = render(<SelectionOverlay monitorIndex={1} />);
    drag(container.firstElementChild!, [...from], [...to]);
    await vi.waitFor(() => expect(fake.callsTo("capture_selected_area")).toEqual([{ coords: { x: 150, y: 150, width: 300, height: 225 }, monitorIndex: 1 }]));
    expect(fake.callsTo("close_overlay_window")).toEqual([]);
  });

  it("rounds halves upward and takes a missing ratio as 1", () => {
    expect(toPhysical({ left: 10.5, top: 1, width: 20.25, height: 33 }, 1)).toEqual({ x: 11, y: 1, width: 20, height: 33 });
    expect(toPhysical({ left: 3, top: 4, width: 10, height: 10 }, 0)).toEqual({ x: 3, y: 4, width: 10, height: 10 });
  });

  it.each([
    ["a 9 × 200 drag", [10, 10], [19, 210]],
    ["a click", [50, 50], [50, 50]],
  ] as const)("%s cancels", async (_n, from, to) => {
    const { container } = render(<SelectionOverlay monitorIndex={0} />);
    drag(container.firstElementChild!, [...from], [...to]);
    await vi.waitFor(() => expect(fake.callsTo("close_overlay_window")).toEqual([{ reason: "User cancelled" }]));
    expect(fake.callsTo("capture_selected_area")).toEqual([]);
  });

  it("Escape cancels once per press, with or without a drag", async () => {
    const { container } = render(<SelectionOverlay monitorIndex={0} />);
    // Listening, the page takes the keys the window held for it.
    expect(fake.callsTo("page_takes_keys")).toHaveLength(1);
    fireEvent.keyDown(document.body, { key: "Escape" });
    fireEvent.mouseDown(container.firstElementChild!, { clientX: 1, clientY: 1 });
    fireEvent.keyDown(window, { key: "Esc", keyCode: 27 });
    await vi.waitFor(() => expect(fake.callsTo("close_overlay_window")).toHaveLength(2));
  });

  it("the cancel button cancels on press without starting a selection, and again on click", async () => {
    const { getByText } = render(<SelectionOverlay monitorIndex={0} />);
    const button = getByText("Cancel (ESC)");
    fireEvent.mouseDown(button, { clientX: 900, clientY: 20 });
    expect(document.querySelector<HTMLElement>("[data-selection-rect]")!.style.display).toBe("none");
    fireEvent.mouseUp(button, { clientX: 900, clientY: 20 });
    fireEvent.click(button);
    await vi.waitFor(() => expect(fake.callsTo("close_overlay_window")).toHaveLength(2));
    expect(fake.callsTo("capture_selected_area")).toEqual([]);
  });

  it("after a refused crop the page stays and a new drag can be sent", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    fake.on("capture_selected_area", { error: "Invalid selection dimensions" });
    const { container } = render(<SelectionOverlay monitorIndex={0} />);
    const layer = container.firstElementChild!;
    drag(layer, [10, 10], [100, 100]);
    await vi.waitFor(() => expect(error).toHaveBeenCalledWith("Error capturing selected area"));
    fake.on("capture_selected_area", () => "PNG");
    drag(layer, [20, 20], [220, 120]);
    await vi.waitFor(() => expect(fake.callsTo("capture_selected_area")).toHaveLength(2));
    expect(fake.callsTo("capture_selected_area").map((a) => a.coords)).toEqual([
      { x: 10, y: 10, width: 90, height: 90 },
      { x: 20, y: 20, width: 200, height: 100 },
    ]);
    expect(fake.callsTo("close_overlay_window")).toEqual([]);
  });

  it("the drawn pointer stays invisible until the mouse first moves", () => {
    const { container } = render(<SelectionOverlay monitorIndex={0} />);
    const dot = () => document.querySelector<HTMLElement>("[data-drawn-pointer]")!;
    expect(dot().style.opacity).toBe("0");
    fireEvent.mouseMove(container.firstElementChild!, { clientX: 40, clientY: 30 });
    expect(dot().style.opacity).toBe("1");
    expect([dot().style.left, dot().style.top]).toEqual(["38px", "28px"]);
  });

  it.each([
    ["/capture/3/1.png", "/capture/3/1.png"],
    ["https://elsewhere.example/x.png", null],
    ["/capture/../secret.png", null],
  ])("draws the frozen picture %s only from the back end's path", (path, shown) => {
    history.pushState({}, "", `/index.html?backdrop=${encodeURIComponent(path)}`);
    const { container } = render(<SelectionOverlay monitorIndex={1} />);
    expect(container.querySelector("img")?.getAttribute("src") ?? null).toBe(shown);
    history.pushState({}, "", "/");
  });
});
