import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { reportError } from "../errorReporting";
import { ErrorBoundary } from "./ErrorBoundary";

vi.mock("../errorReporting", () => ({ reportError: vi.fn() }));

// Fails while `failing.now` is set, so a retry can succeed.
const failing = { now: true };
function Flaky({ text = "drawn" }: { text?: string }) {
  if (failing.now) throw new Error("render failed");
  return <p>{text}</p>;
}

beforeEach(() => {
  failing.now = true;
  vi.mocked(reportError).mockClear();
  // React logs every caught render error as well.
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe("error boundary", () => {
  it("shows its fallback in place of failed children and reports the error as handled", () => {
    render(
      <ErrorBoundary fallback={<p>Something went wrong</p>}>
        <Flaky />
      </ErrorBoundary>,
    );
    expect(screen.getByText("Something went wrong")).toBeTruthy();
    expect(reportError).toHaveBeenCalledTimes(1);
    const [error, options] = vi.mocked(reportError).mock.calls[0];
    expect((error as Error).message).toBe("render failed");
    expect(options).toMatchObject({ handled: true, componentStack: expect.stringContaining("Flaky") });
  });

  it("a fallback given retry draws the children again; it shows again if they fail again", () => {
    render(
      <ErrorBoundary fallback={(retry) => <button onClick={retry}>Reload</button>}>
        <Flaky />
      </ErrorBoundary>,
    );
    fireEvent.click(screen.getByRole("button", { name: "Reload" }));
    expect(screen.getByRole("button", { name: "Reload" })).toBeTruthy();
    failing.now = false;
    fireEvent.click(screen.getByRole("button", { name: "Reload" }));
    expect(screen.getByText("drawn")).toBeTruthy();
    expect(reportError).toHaveBeenCalledTimes(2);
  });

  it("a new retry key gives the children a new try; its own error handler replaces the report", () => {
    const onError = vi.fn();
    const view = (key: string) => (
      <ErrorBoundary retryKey={key} onError={onError} fallback={<p>raw {key}</p>}>
        <Flaky text={key} />
      </ErrorBoundary>
    );
    const { rerender } = render(view("first"));
    expect(screen.getByText("raw first")).toBeTruthy();
    failing.now = false;
    rerender(view("first"));
    expect(screen.getByText("raw first")).toBeTruthy();
    rerender(view("second"));
    expect(screen.getByText("second")).toBeTruthy();
    expect(onError).toHaveBeenCalledTimes(1);
    expect(onError.mock.calls[0][1]).toHaveProperty("componentStack");
    expect(reportError).not.toHaveBeenCalled();
  });
});
