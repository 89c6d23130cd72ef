import { describe, expect, it, vi } from "vitest";
import { appState, harness, HELD, pieces, SHOT, withChatHost } from "../../../tests/unit/overlayChatRig";
import { SELLER_QUESTION_MARKER as SELLER_MARKER } from "../../core/data/sellerMarkers";

const host = withChatHost();

describe("OverlayChatController screenshots", () => {
  it("manual mode attaches the monitor picture; the next question sends it as an image and lets it go", async () => {
    const h = harness();
    await h.chat.captureScreenshot();
    const [file] = h.chat.getState().attachedFiles;
    expect(file).toMatchObject({ type: "image/png", base64: SHOT, size: 7340032 });
    expect(file.name).toMatch(/^screenshot_\d+\.png$/);
    h.answer(pieces("I see a chart"));
    await h.chat.submit("what is this?");
    expect(h.requests[0].imagesBase64).toEqual([SHOT]);
    expect(h.chat.getState().attachedFiles).toEqual([]);
    await vi.waitFor(() => expect(host.fake.held.has(HELD)).toBe(false));
  });

  it("a screenshot removed from the attachments is let go; one still attached is kept, also when both came in one millisecond", async () => {
    vi.useFakeTimers({ toFake: ["Date"], now: 1_000 });
    const h = harness();
    await h.chat.captureScreenshot();
    await h.chat.handleScreenshotSubmit("QUJD");
    host.fake.held.add("f".repeat(32));
    await h.chat.handleScreenshotSubmit(`held-image:${"f".repeat(32)}`);
    const ids = h.chat.getState().attachedFiles.map((f) => f.id);
    for (const id of ids) expect(id).toMatch(/^file_1000_[0-9a-z]{7}$/);
    expect(new Set(ids).size).toBe(3);
    h.chat.removeFile(ids[0]);
    expect(h.chat.getState().attachedFiles.map((f) => f.id)).toEqual(ids.slice(1));
    await vi.waitFor(() => expect(host.fake.held.has(HELD)).toBe(false));
    expect(host.fake.held.has("f".repeat(32))).toBe(true);
    h.chat.onRemoveAllFiles();
    await vi.waitFor(() => expect(host.fake.held.size).toBe(0));
    expect(host.fake.callsTo("release_held_image")).toEqual([{ id: HELD }, { id: "f".repeat(32) }]);
  });

  it("auto mode sends at once with the prompt, the store's prompt and the seller marker on the stored text", async () => {
    const h = harness(appState({ screenshotConfiguration: { enabled: true, mode: "auto", autoPrompt: "Analyze this" } }));
    h.answer(pieces('{"response":"not read"}'));
    await h.chat.captureScreenshot();
    expect(h.requests[0]).toMatchObject({ userMessage: "Analyze this", systemPrompt: "Be helpful", imagesBase64: [SHOT] });
    await vi.waitFor(() => expect(host.fake.held.has(HELD)).toBe(false));
    expect(h.saved.at(-1)!.messages.map((m) => m.content)).toEqual([`Analyze this${SELLER_MARKER}`, '{"response":"not read"}']);
    expect(h.chat.getState()).toMatchObject({ input: "", isScreenshotLoading: false });
  });

  it("auto mode with six attachments says so and sends nothing", async () => {
    const h = harness();
    for (let i = 0; i < 6; i++) await h.chat.handleScreenshotSubmit(`I${i}`);
    await h.chat.handleScreenshotSubmit("X", "Analyze");
    expect(h.chat.getState().error).toBe("You can only upload 6 files");
    expect(h.requests).toEqual([]);
  });

  it("a failed capture says so and frees the button", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    host.fake.on("capture_to_held", { error: "Failed to capture image: no display" });
    const h = harness();
    await h.chat.captureScreenshot();
    expect(h.chat.getState()).toMatchObject({ error: "Failed to capture screenshot. Please try again.", isScreenshotLoading: false });
  });

  describe("selection", () => {
    const selection = () => appState({ screenshotConfiguration: { enabled: false, mode: "manual", autoPrompt: "" } });

    it("attaches the selected area once, and ignores a selection nobody asked for", async () => {
      vi.useFakeTimers();
      const h = harness(selection());
      host.fake.emit("captured-selection", "STRANGER");
      await vi.advanceTimersByTimeAsync(0);
      expect(h.chat.getState().attachedFiles).toEqual([]);
      await h.chat.captureScreenshot();
      expect(host.fake.callsTo("start_screen_capture")).toHaveLength(1);
      expect(h.chat.getState().isScreenshotLoading).toBe(true);
      host.fake.emit("captured-selection", "CROP");
      host.fake.emit("captured-selection", "CROP-AGAIN");
      await vi.advanceTimersByTimeAsync(200);
      expect(h.chat.getState().attachedFiles.map((f) => f.base64)).toEqual(["CROP"]);
      expect(h.chat.getState().isScreenshotLoading).toBe(false);
    });

    it("a selection arriving after capture-closed is ignored", async () => {
      vi.useFakeTimers();
      const h = harness(selection());
      await h.chat.captureScreenshot();
      host.fake.emit("capture-closed", null);
      host.fake.emit("captured-selection", "LATE");
      await vi.advanceTimersByTimeAsync(200);
      expect(h.chat.getState()).toMatchObject({ attachedFiles: [], isScreenshotLoading: false });
    });

    it("a second press during a selection keeps waiting for the new selection", async () => {
      // The back end closes the open selection (capture-closed) before it starts the new one.
      let open = false;
      host.fake.on("start_screen_capture", (_a, f) => {
        if (open) f.emit("capture-closed", null);
        open = true;
        return null;
      });
      const h = harness(selection());
      await h.chat.captureScreenshot();
      await h.chat.captureScreenshot();
      expect(h.chat.getState().isScreenshotLoading).toBe(true);
      host.fake.emit("captured-selection", "NEW");
      await vi.waitFor(() => expect(h.chat.getState().attachedFiles.map((f) => f.base64)).toEqual(["NEW"]));
      // The next cancel still ends the wait.
      open = false;
      await h.chat.captureScreenshot();
      host.fake.emit("capture-closed", null);
      expect(h.chat.getState().isScreenshotLoading).toBe(false);
    });

    it("a refused restart keeps waiting for the selection that is still open", async () => {
      vi.spyOn(console, "error").mockImplementation(() => {});
      let open = false;
      host.fake.on("start_screen_capture", () => {
        if (open) return Promise.reject(new Error("Screen capture already in progress"));
        open = true;
        return null;
      });
      const h = harness(selection());
      await h.chat.captureScreenshot();
      await h.chat.captureScreenshot();
      expect(h.chat.getState()).toMatchObject({ error: null, isScreenshotLoading: true });
      host.fake.emit("captured-selection", "FIRST");
      await vi.waitFor(() => expect(h.chat.getState().attachedFiles.map((f) => f.base64)).toEqual(["FIRST"]));
    });
  });
});
