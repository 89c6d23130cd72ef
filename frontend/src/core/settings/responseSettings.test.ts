import { describe, expect, it, vi } from "vitest";
import { getResponseSettings, setAutoScroll, setResponseLanguage, setResponseLength } from "./responseSettings";
import { MemoryStorageGroup } from "./storage";

function storageWith(settings?: unknown) {
  const s = new MemoryStorageGroup(false).window();
  if (settings !== undefined) s.setItem("response_settings", typeof settings === "string" ? settings : JSON.stringify(settings));
  return s;
}

describe("response settings", () => {
  it("read member by member and are written whole by the setters", () => {
    const s = storageWith({ autoScroll: false });
    expect(getResponseSettings(s)).toEqual({ responseLength: "auto", language: "english", autoScroll: false });
    expect(setResponseLength("short", s)).toEqual({ responseLength: "short", language: "english", autoScroll: false });
    setResponseLanguage("german", s);
    expect(setAutoScroll(true, s)).toEqual({ responseLength: "short", language: "german", autoScroll: true });
    expect(JSON.parse(s.getItem("response_settings")!)).toEqual({ responseLength: "short", language: "german", autoScroll: true });
  });

  it("logs an unreadable record and gives the defaults", () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    expect(getResponseSettings(storageWith("]"))).toEqual({ responseLength: "auto", language: "english", autoScroll: true });
    expect(warn.mock.calls[0][0]).toBe("Failed to get response settings:");
    warn.mockRestore();
  });
});
