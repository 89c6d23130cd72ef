import { act, cleanup, render } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { chatRig } from "../../../tests/unit/chatRig";
import { installFake, settle } from "../../../tests/unit/helpers";
import { AppProvider } from "../../core/app/AppProvider";
import { readWholeJsonObject } from "../../core/engines/jsonAnswer";
import { AnswerPopover } from "./AnswerPopover";
import type { OverlayChatController } from "./OverlayChatController";
import type { OverlayChatServices } from "./services";
import { useOverlayChat } from "./useOverlayChat";

const services: OverlayChatServices = chatRig({}, { readWholeJsonObject }).services;

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe("answer panel", () => {
  it("a growing answer is drawn again in its own view, not the whole bar, and scrolls to its end each time", async () => {
    installFake({ label: "main" });
    let controller: OverlayChatController | undefined;
    let barRenders = 0;
    function Bar() {
      const chat = useOverlayChat(services);
      controller = chat.controller;
      barRenders++;
      return <AnswerPopover chat={chat} isHidden={false} />;
    }
    render(
      <AppProvider>
        <Bar />
      </AppProvider>,
    );
    await act(() => settle());
    const scroll = vi.spyOn(controller!, "scrollToEnd").mockImplementation(() => {});
    const before = barRenders;
    const answer = () => document.querySelector("[data-answer]")?.textContent;
    act(() => controller!.setResponse("Hello"));
    await act(() => vi.waitFor(() => expect(answer()).toBe("Hello")));
    // The panel opened: the bar drew once for that.
    const opened = barRenders;
    expect(opened).toBeGreaterThan(before);
    for (const text of ["Hello there", "Hello there, how", "Hello there, how are you?"]) {
      act(() => controller!.setResponse(text));
      await act(() => vi.waitFor(() => expect(answer()).toBe(text)));
    }
    expect(barRenders).toBe(opened);
    expect(scroll).toHaveBeenCalledTimes(4);
    // An emptied answer closes the panel: the bar draws again.
    act(() => controller!.setResponse(""));
    expect(barRenders).toBeGreaterThan(opened);
    expect(document.querySelector("[data-answer]")).toBeNull();
  });

  it("the input taking the focus, by a click too, has the keys held for the page handed to it", async () => {
    const fake = installFake({ label: "main" });
    function Bar() {
      return <AnswerPopover chat={useOverlayChat(services)} isHidden={false} />;
    }
    render(
      <AppProvider>
        <Bar />
      </AppProvider>,
    );
    await act(() => settle());
    expect(fake.callsTo("page_takes_keys")).toHaveLength(0);
    act(() => document.querySelector<HTMLInputElement>("[data-chat-input]")!.focus());
    await act(() => settle());
    expect(fake.callsTo("page_takes_keys")).toHaveLength(1);
  });
});
