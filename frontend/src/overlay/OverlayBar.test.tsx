import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { installFake, settle } from "../../tests/unit/helpers";
import { OverlayBarFallback } from "./OverlayBar";

afterEach(cleanup);

describe("overlay bar error card", () => {
  it("reloads the bar and still moves the window by its drag handle", async () => {
    const fake = installFake({ label: "main" });
    const onReload = vi.fn();
    render(<OverlayBarFallback onReload={onReload} />);
    expect(screen.getByText("Oops! Something went wrong. Click reload to restart the app.")).toBeTruthy();
    const handle = screen.getByRole("button", { name: "Move window" });
    expect(handle.hasAttribute("data-drag-region")).toBe(true);
    fireEvent.mouseDown(handle, { button: 2 });
    fireEvent.mouseDown(handle, { button: 0 });
    await settle();
    expect(fake.callsTo("plugin:window|start_dragging")).toHaveLength(1);
    fireEvent.click(screen.getByRole("button", { name: "Reload" }));
    expect(onReload).toHaveBeenCalledTimes(1);
  });
});
