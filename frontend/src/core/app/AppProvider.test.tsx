import { render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { useApp } from "./AppProvider";
import { useTheme } from "../theme/ThemeProvider";

function UsesApp() {
  useApp((s) => s.systemPrompt);
  return null;
}
function UsesTheme() {
  useTheme((s) => s.theme);
  return null;
}

describe("hooks outside their providers", () => {
  it.each([
    [UsesApp, "useApp must be used within a AppProvider"],
    [UsesTheme, "useTheme must be used within a ThemeProvider"],
  ])("%o fails with its message", (C, message) => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    expect(() => render(<C />)).toThrow(message);
    expect(screen.queryByText("x")).toBeNull();
  });
});
