import { cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { AttachmentsPopover, imageDataUrl, type AttachmentsLook, type AttachmentsPopoverProps } from "./AttachmentsPopover";

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

interface File {
  id: string;
  name: string;
  size: number;
  type: string;
  base64: string;
}
const file = (n: number): File => ({ id: `f${n}`, name: `shot-${n}.png`, size: 512 * 1024 * n, type: "image/png", base64: `AAA${n}` });
const files = (n: number) => Array.from({ length: n }, (_, i) => file(i + 1));

function show(props: Partial<AttachmentsPopoverProps<File>> & { look: AttachmentsLook }) {
  const handlers = { onOpenChange: vi.fn(), onPick: vi.fn(), onRemove: vi.fn(), onRemoveAll: vi.fn() };
  render(<AttachmentsPopover files={[]} imageSrc={imageDataUrl} isOpen={false} supportsImages isLoading={false} disabled={false} {...handlers} {...props} />);
  return handlers;
}
const attach = () => screen.getByRole("button", { name: "Attach images" }) as HTMLButtonElement;

describe("attachments popover", () => {
  it.each<{ look: AttachmentsLook; view: string; addMore: string; addMoreFull: string; removeAll: string }>([
    { look: "wide", view: "AttachmentsPanel", addMore: "Add More Images ", addMoreFull: "Add More Images (6 max)", removeAll: "Remove All Images" },
    { look: "narrow", view: "ChatAttachments", addMore: "Add More", addMoreFull: "Add More (6 max)", removeAll: "Remove All" },
  ])("the $look list shows each image with its name and size, and its own button texts", ({ look, view, addMore, addMoreFull, removeAll }) => {
    const h = show({ look, files: files(2), isOpen: true });
    const panel = document.querySelector(`[data-view="${view}"]`) as HTMLElement;
    expect(within(panel).getByText("Attached Images (2/6)")).toBeTruthy();
    expect([...panel.querySelectorAll("img")].map((i) => [i.getAttribute("src"), i.alt])).toEqual([
      ["data:image/png;base64,AAA1", "shot-1.png"],
      ["data:image/png;base64,AAA2", "shot-2.png"],
    ]);
    expect(within(panel).getByText("0.50 MB")).toBeTruthy();
    expect(within(panel).getByText("1.00 MB")).toBeTruthy();
    expect(panel.querySelector(".grid")!.className).toContain("grid-cols-1");
    const buttons = () => [...panel.querySelectorAll("button")].map((b) => b.textContent).filter((t) => t);
    expect(buttons()).toEqual(["Close", addMore, removeAll]);

    fireEvent.click(within(panel).getAllByRole("button", { name: "Remove image" })[1]);
    expect(h.onRemove).toHaveBeenCalledWith("f2");
    fireEvent.click(within(panel).getByRole("button", { name: removeAll }));
    expect(h.onRemoveAll).toHaveBeenCalledTimes(1);
    fireEvent.click(within(panel).getByRole("button", { name: "Close" }));
    expect(h.onOpenChange).toHaveBeenLastCalledWith(false);

    cleanup();
    show({ look, files: files(6), isOpen: true });
    const fullPanel = document.querySelector(`[data-view="${view}"]`) as HTMLElement;
    expect(fullPanel.querySelector(".grid")!.className).toContain("grid-cols-2");
    const more = within(fullPanel).getByRole("button", { name: addMoreFull.trim() }) as HTMLButtonElement;
    expect(more.textContent).toBe(addMoreFull);
    expect(more.disabled).toBe(true);
  });

  it("the button opens the picker while nothing is attached, else toggles the list; its count shows on a badge", () => {
    const h = show({ look: "narrow" });
    const picker = document.querySelector("[data-attachment-picker]") as HTMLInputElement;
    expect(picker.accept).toBe("image/*");
    expect(picker.multiple).toBe(true);
    const click = vi.spyOn(picker, "click");
    fireEvent.click(attach());
    expect(click).toHaveBeenCalledTimes(1);
    expect(h.onOpenChange).not.toHaveBeenCalled();
    expect(document.querySelector("[data-attachment-count]")).toBeNull();
    fireEvent.change(picker);
    expect(h.onPick).toHaveBeenCalledTimes(1);

    cleanup();
    const shown = show({ look: "wide", files: files(3) });
    fireEvent.click(attach());
    expect(shown.onOpenChange).toHaveBeenCalledWith(true);
    expect(document.querySelector("[data-attachment-count]")!.textContent).toBe("3");
  });

  it.each([
    { name: "ready", supportsImages: true, isLoading: false, disabled: false, title: "Attach images", off: false },
    { name: "loading", supportsImages: true, isLoading: true, disabled: false, title: "Attach images", off: true },
    { name: "no image support", supportsImages: false, isLoading: false, disabled: true, title: "Image upload not supported by current AI provider", off: true },
  ])("the button when $name", ({ supportsImages, isLoading, disabled, title, off }) => {
    show({ look: "wide", supportsImages, isLoading, disabled });
    expect(attach().title).toBe(title);
    expect(attach().disabled).toBe(off);
  });
});
