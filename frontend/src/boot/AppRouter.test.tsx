import { act, render } from "@testing-library/react";
import { MemoryRouter } from "react-router-dom";
import { afterEach, describe, expect, it } from "vitest";
import { installFake } from "../../tests/unit/helpers";
import { AppProvider } from "../core/app/AppProvider";
import { ThemeProvider } from "../core/theme/ThemeProvider";
import { TooltipProvider } from "../core/ui/tooltip";
import { AppRoutes, preloadRoute } from "./AppRouter";

function app(path: string) {
  return (
    <ThemeProvider>
      <AppProvider>
        <TooltipProvider>
          <MemoryRouter initialEntries={[path]}>
            <AppRoutes />
          </MemoryRouter>
        </TooltipProvider>
      </AppProvider>
    </ThemeProvider>
  );
}

describe("route pages", () => {
  afterEach(() => document.body.replaceChildren());

  it("a preloaded page and its frame are in the first commit, not behind a fallback", async () => {
    installFake();
    await preloadRoute("/shortcuts");
    act(() => {
      render(app("/shortcuts"));
    });
    expect(document.querySelector('[data-view="ShortcutsPage"]')).not.toBeNull();
    expect(document.querySelector('[aria-label="Sidebar"]')).not.toBeNull();
  });

  it("a page not loaded yet renders once its code is in", async () => {
    installFake();
    act(() => {
      render(app("/audio"));
    });
    expect(document.querySelector('[data-view="AudioSettingsPage"]')).toBeNull();
    await act(() => preloadRoute("/audio"));
    await act(async () => {
      await new Promise((r) => setTimeout(r, 0));
    });
    expect(document.querySelector('[data-view="AudioSettingsPage"]')).not.toBeNull();
  });

  it("an unknown path loads nothing and resolves", async () => {
    await expect(preloadRoute("/no-such-page")).resolves.toBeUndefined();
  });
});
