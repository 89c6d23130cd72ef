import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { DeleteConfirmDialog, type DeleteConfirmDialogProps } from "./DeleteConfirmDialog";

afterEach(cleanup);

function deferred() {
  let resolve!: () => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<void>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;

describe("delete confirmation", () => {
  it.each<{ name: string; props: Partial<DeleteConfirmDialogProps>; role: string; close: boolean; note: string | null }>([
    { name: "a note and a close button", props: { note: "Gone for good." }, role: "dialog", close: true, note: "Gone for good." },
    { name: "an alert without a close button", props: { role: "alertdialog", showClose: false }, role: "alertdialog", close: false, note: null },
  ])("shows its title and texts: $name", ({ props, role, close, note }) => {
    render(<DeleteConfirmDialog open title="Delete Thing" question={'Are you sure you want to delete "A"?'} onClose={() => {}} onConfirm={() => {}} {...(props as object)} />);
    const dialog = screen.getByRole(role, { name: "Delete Thing" });
    expect(screen.getByText('Are you sure you want to delete "A"?')).toBeTruthy();
    expect(dialog.getAttribute("aria-describedby")).toBe(screen.getByText('Are you sure you want to delete "A"?').id);
    expect(screen.queryByRole("button", { name: "Close" }) !== null).toBe(close);
    expect(dialog.querySelectorAll("p").length).toBe(note ? 2 : 1);
    if (note) expect(screen.getByText(note)).toBeTruthy();
    expect([...dialog.querySelectorAll("button")].filter((b) => b.textContent).map((b) => b.textContent)).toEqual(["Cancel", "Delete"]);
  });

  it("a delete left to its owner neither waits nor closes; Cancel and Escape close", () => {
    const onConfirm = vi.fn();
    const onClose = vi.fn();
    render(<DeleteConfirmDialog open title="Delete Thing" question="Sure?" onClose={onClose} onConfirm={onConfirm} />);
    fireEvent.click(button("Delete"));
    expect(onConfirm).toHaveBeenCalledTimes(1);
    expect(onClose).not.toHaveBeenCalled();
    expect(button("Delete").disabled).toBe(false);
    fireEvent.click(button("Cancel"));
    fireEvent.keyDown(screen.getByRole("dialog"), { key: "Escape" });
    expect(onClose).toHaveBeenCalledTimes(2);
  });

  it("an awaited delete is busy until it settles: success closes, a failure is reported and stays open", async () => {
    const onClose = vi.fn();
    const onFailure = vi.fn();
    let run = deferred();
    const onDelete = vi.fn(() => run.promise);
    render(<DeleteConfirmDialog open title="Delete Thing" question="Sure?" onClose={onClose} onDelete={onDelete} onFailure={onFailure} />);

    fireEvent.click(button("Delete"));
    await screen.findByRole("button", { name: "Deleting..." });
    expect(button("Deleting...").disabled).toBe(true);
    expect(button("Cancel").disabled).toBe(true);
    // Neither Escape nor the close button leaves while the delete runs.
    fireEvent.keyDown(screen.getByRole("dialog"), { key: "Escape" });
    fireEvent.click(button("Close"));
    expect(onClose).not.toHaveBeenCalled();

    const failure = new Error("locked");
    await act(async () => run.reject(failure));
    await waitFor(() => expect(button("Delete").disabled).toBe(false));
    expect(button("Cancel").disabled).toBe(false);
    expect(onFailure).toHaveBeenCalledWith(failure);
    expect(onClose).not.toHaveBeenCalled();

    run = deferred();
    fireEvent.click(button("Delete"));
    await screen.findByRole("button", { name: "Deleting..." });
    await act(async () => run.resolve());
    await waitFor(() => expect(onClose).toHaveBeenCalledTimes(1));
    expect(onDelete).toHaveBeenCalledTimes(2);
    expect(onFailure).toHaveBeenCalledTimes(1);
  });
});
