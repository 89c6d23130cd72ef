import assert from "node:assert/strict";
import { test } from "./harness.mjs";

const calls = (page, name) => page.evaluate((n) => window.__FAKE__.callsTo(n), name);
const waitCall = (page, name, pred = "true") =>
  page.waitForFunction(([n, p]) => window.__FAKE__.callsTo(n).some((a) => new Function("a", `return ${p}`)(a)), [name, pred]);
const stored = (page, key) => page.evaluate((k) => localStorage.getItem(k), key);
const pick = async (page, triggerName, option) => {
  await page.getByRole("combobox", { name: triggerName }).click();
  await page.getByRole("option", { name: option }).click();
};

test("settings page: switches reach the back end, a failed autostart flips back", async (ctx) => {
  const page = await ctx.open("/settings", { answers: { "plugin:autostart|disable": { error: "no autostart" } } });
  await page.locator('[data-view="SettingsPage"]').waitFor();
  for (const t of ["Theme Customization", "Launch on Startup", "App Icon Stealth Mode", "Always On Top Mode", "Microphone", "System Audio"]) {
    await page.getByRole("heading", { name: t, exact: true }).waitFor();
  }
  await page.getByText("Enable Always On Top").waitFor();
  await page.getByRole("switch", { name: "Always on top" }).click();
  await page.getByText("Disable Always On Top").waitFor();
  await waitCall(page, "set_always_on_top", "a.enabled === true");
  assert.equal(JSON.parse(await stored(page, "customizable")).alwaysOnTop.isEnabled, true);

  await page.getByText("Hide Icon from Dock/Taskbar").waitFor();
  await page.getByRole("switch", { name: "App icon visible" }).click();
  await page.getByText("Show Icon in Dock/Taskbar").waitFor();
  await waitCall(page, "set_app_icon_visibility", "a.visible === false");

  await page.getByText("Halvo will launch automatically on system startup").waitFor();
  await page.getByRole("switch", { name: "Open on Start" }).click();
  await waitCall(page, "plugin:autostart|disable");
  await page.getByText("Halvo will launch automatically on system startup").waitFor();
  assert.equal(await page.getByRole("switch", { name: "Open on Start" }).getAttribute("aria-checked"), "true");
});

test("settings page: the System theme reads System with the dark sentence", async (ctx) => {
  const page = await ctx.open("/settings", { storage: { theme: "system" } });
  await page.getByTestId("theme-label").getByText("System").waitFor();
  await page.getByText("Using dark theme for comfortable viewing in low light").waitFor();
  await page.getByRole("button", { name: "Choose theme" }).click();
  await page.getByRole("menuitem", { name: "Light" }).click();
  await page.getByText("Using light theme for better visibility in bright environments").waitFor();
  assert.equal(await stored(page, "theme"), "light");
});

const INPUTS = [
  { id: "mic-1", name: "Headset Mic", is_default: false },
  { id: "mic-2", name: "Built-in Mic", is_default: true },
];
const OUTPUTS = [
  { id: "out-1", name: "Speakers", is_default: true },
  { id: "out-2", name: "HDMI", is_default: false },
];

test("audio page: first visit stores the default devices; a pick shows its notice", async (ctx) => {
  const page = await ctx.open("/audio", { answers: { get_input_devices: { value: INPUTS }, get_output_devices: { value: OUTPUTS } } });
  await page.getByTestId("audio-input-face").getByText("Built-in Mic (Default)").waitFor();
  await page.getByTestId("audio-output-face").getByText("Speakers (Default)").waitFor();
  assert.deepEqual(JSON.parse(await stored(page, "selected_audio_devices")), { input: { id: "mic-2", name: "Built-in Mic" }, output: { id: "out-1", name: "Speakers" } });
  assert.equal(await page.getByRole("status").count(), 0);
  await page.getByText("Sound Settings → Input Devices").waitFor();
  await page.getByText(/will automatically fall back to your system's default audio devices/).waitFor();

  await pick(page, "System Audio", "HDMI");
  await page.getByText("✓ Output device changed successfully!").waitFor();
  await page.getByText("Using: HDMI").waitFor();
  assert.equal(JSON.parse(await stored(page, "selected_audio_devices")).output.id, "out-2");
  await page.getByText("✓ Output device changed successfully!").waitFor({ state: "detached", timeout: 6000 });
});

test("audio page: a chosen device that is gone falls back to the default and says so; empty lists warn", async (ctx) => {
  const devices = JSON.stringify({ input: { id: "mic-1", name: "Headset Mic" }, output: { id: "gone", name: "Old USB" } });
  let page = await ctx.open("/audio", { storage: { selected_audio_devices: devices }, answers: { get_input_devices: { value: INPUTS }, get_output_devices: { value: OUTPUTS } } });
  await page.getByText("The output device you chose is no longer available, so Halvo switched to the default: Speakers").waitFor();
  assert.deepEqual(JSON.parse(await stored(page, "selected_audio_devices")), { input: { id: "mic-1", name: "Headset Mic" }, output: { id: "out-1", name: "Speakers" } });

  page = await ctx.open("/audio", { answers: { get_input_devices: { value: [] }, get_output_devices: { value: [] } } });
  await page.getByText("No microphones found").waitFor();
  await page.getByText("No output devices found").waitFor();
  await page.getByText("⚠️ Click the refresh button to load your microphone devices.").waitFor();
  await page.getByText("⚠️ Click the refresh button to load your system audio devices.").waitFor();
  assert.equal(await page.getByRole("combobox", { name: "Microphone" }).isDisabled(), true);
});

test("shortcuts page: lists the seven defaults; recording suspends the grabs, stores the physical key and restores them", async (ctx) => {
  const page = await ctx.open("/shortcuts");
  await page.getByText("7 shortcuts configured").waitFor();
  await page.getByTestId("shortcut-toggle_dashboard").getByText("Ctrl + Shift + D").waitFor();
  await page.getByTestId("shortcut-move_window").getByText("Ctrl + (← ↑ ↓ →)").waitFor();
  await page.evaluate(() => window.__FAKE__.clearCalls());

  const card = page.getByTestId("shortcut-screenshot");
  await card.getByRole("button", { name: "Change" }).click();
  await card.getByText("Waiting for keys...").waitFor();
  await waitCall(page, "update_shortcuts", "Object.keys(a.config.bindings).length === 0");
  await page.keyboard.press("Control+Shift+Digit1");
  await card.getByText("⌨️ Ctrl + Shift + 1").waitFor();
  await card.getByText('✓ Shortcut captured! Click "Save" to apply.').waitFor();
  await card.getByRole("button", { name: "Save" }).click();
  await card.getByText("Ctrl + Shift + 1").waitFor();
  await waitCall(page, "update_shortcuts", "a.config.bindings.screenshot && a.config.bindings.screenshot.key === 'ctrl+shift+1'");
  assert.equal(JSON.parse(await stored(page, "shortcuts")).bindings.screenshot.key, "ctrl+shift+1");
  assert.deepEqual((await calls(page, "validate_shortcut_key")).map((a) => a.key), ["ctrl+shift+1"]);

  // A conflict keeps the recorder open; an arrow for Move Window's own modifiers is a conflict too.
  await card.getByRole("button", { name: "Change" }).click();
  await page.keyboard.press("Control+ArrowUp");
  await card.getByRole("button", { name: "Save" }).click();
  await page.getByTestId("shortcut-errors").getByText('Shortcut "ctrl+up" is already used by: Move Window').waitFor();
  await card.getByText("⌨️ Ctrl + Up").waitFor();
  await card.getByRole("button", { name: "Cancel" }).click();
  await waitCall(page, "update_shortcuts", "Object.keys(a.config.bindings).length === 7");
});

test("shortcuts page: a failed apply shows the back end's text", async (ctx) => {
  const page = await ctx.open("/shortcuts", { answers: { update_shortcuts: { error: "Failed to register shortcuts: screenshot" } } });
  await page.getByRole("switch", { name: "Screenshot" }).click();
  await page.getByText("Failed to apply shortcuts: Failed to register shortcuts: screenshot").waitFor();
  assert.equal(JSON.parse(await stored(page, "shortcuts")).bindings.screenshot.enabled, false);
});

test("screenshot page: defaults, selection mode stored in member order, auto prompt", async (ctx) => {
  const page = await ctx.open("/screenshot");
  await page.getByRole("combobox", { name: "Capture Method" }).getByText("Screenshot Mode").waitFor();
  await page.getByRole("combobox", { name: "Processing Mode" }).getByText("Manual Mode").waitFor();
  assert.equal(await page.getByPlaceholder("Enter prompt for automatic screenshot analysis...").count(), 0);
  await pick(page, "Capture Method", "Selection Mode");
  await page.getByText("Selection Mode: Click and drag to select a specific area to capture.").waitFor();
  assert.equal(await stored(page, "screenshot_config"), '{"mode":"manual","autoPrompt":"Analyze this screenshot and provide insights","enabled":false}');
  await pick(page, "Processing Mode", "Auto Mode");
  const prompt = page.getByPlaceholder("Enter prompt for automatic screenshot analysis...");
  assert.equal(await prompt.inputValue(), "Analyze this screenshot and provide insights");
  await prompt.fill("Read it");
  assert.equal(JSON.parse(await stored(page, "screenshot_config")).autoPrompt, "Read it");
});

test("dev space: the key field is a password input and the key goes to the credential store only", async (ctx) => {
  const page = await ctx.open("/dev-space");
  await pick(page, "Select AI Provider", "openai");
  await page.getByTestId("summary-AI").getByText(/^Method: POST, Endpoint: https:\/\/api\.openai\.com/).waitFor();
  const key = page.getByRole("textbox", { name: "AI API Key" }).or(page.locator('input[aria-label="AI API Key"]'));
  assert.equal(await key.getAttribute("type"), "password");
  await page.getByRole("button", { name: "Submit API Key" }).waitFor();
  await key.fill("sk-test-123");
  await page.getByRole("button", { name: "Remove API Key" }).waitFor();
  await page.waitForFunction(() => window.__FAKE__.keychain.get("halvora.provider.ai.openai.api_key") === "sk-test-123");
  await page.getByPlaceholder("Enter openai model").fill("gpt-x");
  await page.waitForFunction(() => JSON.parse(localStorage.getItem("curl_selected_ai_provider") || "{}").variables?.model === "gpt-x");
  const all = await page.evaluate(() => JSON.stringify({ ...localStorage }));
  assert.ok(!all.includes("sk-test-123"), all);
});

for (const [how, answer, claimed] of [
  ["refuses the key", { error: "Secret Service unavailable" }, false],
  ["can only keep it in memory", { value: { keptInMemory: true } }, true],
]) {
  test(`dev space: when the credential store ${how}, the rest is saved and the page says so at the first keystroke`, async (ctx) => {
    const page = await ctx.open("/dev-space", { answers: { "plugin:keychain|save_item": answer } });
    await pick(page, "Select STT Provider", "groq");
    await page.locator('input[aria-label="STT API Key"]').fill("g");
    await page.getByTestId("unsaved-STT").getByText(/kept only until Halvora closes/).waitFor();
    // Right under the key field, before the model field.
    const [notice, model] = await Promise.all([page.getByTestId("unsaved-STT").boundingBox(), page.locator('input[aria-label="STT MODEL"]').boundingBox()]);
    assert.ok(notice.y < model.y, JSON.stringify({ notice, model }));
    await page.locator('input[aria-label="STT API Key"]').fill("gsk-1");
    await page.getByTestId("unsaved-STT").waitFor();
    await page.waitForFunction(() => window.__FAKE__.callsTo("plugin:keychain|save_item").some((a) => a.password === "gsk-1"));
    if (claimed) await page.waitForFunction(() => (localStorage.getItem("curl_selected_stt_provider") ?? "").includes('"secrets"'));
    const text = await stored(page, "curl_selected_stt_provider");
    assert.equal(JSON.parse(text).provider, "groq");
    assert.ok(!text.includes("gsk-1"));
    // Held by the shell: the other window is told to read it from there.
    assert.equal("secrets" in JSON.parse(text), claimed);
  });
}

for (const [how, seeded, answers, notice, field] of [
  [
    "an older version left it in clear text and the keychain cannot take it",
    { provider: "groq", variables: { api_key: "gsk-old", model: "w" } },
    { "plugin:keychain|save_item": { value: { keptInMemory: true } } },
    ["clear-text-STT", /API key from an earlier version of Halvora is still stored unencrypted/],
    "gsk-old",
  ],
  [
    "the run that held it has ended",
    { provider: "groq", variables: { model: "w" }, secrets: { api_key: "r1" }, heldForRun: ["api_key"] },
    {},
    ["lost-STT", /API key was kept only until Halvora closed.*Please enter it again/],
    "",
  ],
]) {
  test(`dev space: says where the key is when ${how}`, async (ctx) => {
    const page = await ctx.open("/dev-space", { answers, storage: { curl_selected_stt_provider: JSON.stringify(seeded) } });
    await page.getByTestId(notice[0]).getByText(notice[1]).waitFor();
    const key = page.locator('input[aria-label="STT API Key"]');
    assert.equal(await key.inputValue(), field);
    assert.equal(await page.getByTestId("unsaved-STT").count(), 0);
    const kept = JSON.parse(await stored(page, "curl_selected_stt_provider"));
    assert.equal(kept.variables.api_key, seeded.variables.api_key);
    assert.equal("secrets" in kept, false);
    // A key typed now replaces it: the notice goes, and the new key is never stored in the clear.
    await key.fill("gsk-new");
    await page.getByTestId(notice[0]).waitFor({ state: "detached" });
    await page.getByTestId("unsaved-STT").or(page.getByRole("button", { name: "Remove API Key" })).first().waitFor();
    assert.ok(!(await stored(page, "curl_selected_stt_provider")).includes("gsk-"));
  });
}

test("dev space at 800 × 600: the keyring notice that appears while the key is typed is within the window", async (ctx) => {
  const page = await ctx.open("/dev-space", { viewport: { width: 800, height: 600 } });
  await pick(page, "Select AI Provider", "openai");
  await page.evaluate(() => (window.__FAKE__.keyringLocked = true));
  const key = page.locator('input[aria-label="AI API Key"]');
  // Scrolled as far as the user needs to see the field: it sits at the window's lower edge.
  await key.evaluate((e) => e.scrollIntoView({ block: "end" }));
  await key.click();
  await page.keyboard.type("sk-typed");
  const notice = page.getByTestId("unsaved-AI");
  await notice.waitFor();
  const inView = await notice.evaluate((n) => {
    const r = n.getBoundingClientRect();
    return { top: r.top, bottom: r.bottom, height: innerHeight };
  });
  assert.ok(inView.top >= 0 && inView.bottom <= inView.height, JSON.stringify(inView));
  const field = await key.evaluate((e) => e.getBoundingClientRect().top);
  assert.ok(field >= 0, `the key field scrolled out of sight: ${field}`);
  assert.equal(await key.inputValue(), "sk-typed");
});

test("dev space at 800 × 600: a key in a locked keyring is said to be there, in view, and shows once the keyring is unlocked", async (ctx) => {
  const page = await ctx.open("/dev-space", {
    viewport: { width: 800, height: 600 },
    keychain: { "halvora.provider.stt.groq.api_key": "gsk-kept" },
    storage: { curl_selected_stt_provider: JSON.stringify({ provider: "groq", variables: { model: "w" }, secrets: { api_key: "r1" } }) },
    keyringLocked: true,
  });
  await page.getByTestId("locked-STT").getByText(/Your API key is stored in the system keyring, which is locked\. Unlock the keyring/).waitFor();
  // The first notice on the page, shown with it: scrolled to where the user looks.
  await page.waitForFunction(() => {
    const r = document.querySelector("[data-testid=locked-STT]").getBoundingClientRect();
    return r.top >= 0 && r.bottom <= innerHeight;
  }, null, { timeout: 5000 });
  const key = page.locator('input[aria-label="STT API Key"]');
  assert.equal(await key.inputValue(), "");
  await page.evaluate(() => (window.__FAKE__.keyringLocked = false));
  await page.waitForFunction(() => document.querySelector('input[aria-label="STT API Key"]')?.value === "gsk-kept", null, { timeout: 10000 });
  await page.getByTestId("locked-STT").waitFor({ state: "detached" });
});

test("dev space: a custom speech-to-text provider is validated, saved and listed", async (ctx) => {
  const page = await ctx.open("/dev-space");
  await page.getByRole("button", { name: "Add Custom STT Provider" }).click();
  await page.locator("#stt-curl").fill("curl https://stt.example/v1 -F file=@x");
  await page.getByRole("button", { name: "Save Provider" }).click();
  await page.getByText("cURL command must contain {{AUDIO}}.").waitFor();
  await page.getByText("Response content path is required").waitFor();
  await page.getByRole("button", { name: "Invalid cURL, try again" }).waitFor();
  // The next paste is not the refused line: the button says so no longer.
  await page.locator("#stt-curl").fill("curl https://stt.example/v1 -F file={{AUDIO}}");
  await page.getByRole("button", { name: "Save Provider" }).waitFor();
  assert.equal(await page.getByText("cURL command must contain {{AUDIO}}.").count(), 0);
  // A line that reads a file is refused by naming the option, and nothing is listed.
  await page.locator("#stt-curl").fill("curl -s -S https://stt.example/v1 -F file={{AUDIO}} -F 'prompt=<notes.txt'");
  await page.getByPlaceholder("text", { exact: true }).fill("text");
  await page.getByRole("button", { name: /Save Provider|Invalid cURL/ }).click();
  await page.getByText('Option -F reads the file "notes.txt": a provider template cannot use files, write the content into the command instead').waitFor();
  assert.equal(await page.getByTestId("custom-stt-row").count(), 0);
  assert.equal(await stored(page, "curl_custom_speech_providers"), null);
  // So is a line that would send the request through a proxy, not straight to the host.
  await page.locator("#stt-curl").fill("curl -x http://proxy.example:3128 https://stt.example/v1 -F file={{AUDIO}}");
  await page.getByRole("button", { name: /Save Provider|Invalid cURL/ }).click();
  await page.getByText('Option -x sends the request through the proxy "http://proxy.example:3128": a provider template can only send it straight to the URL\'s host').waitFor();
  assert.equal(await stored(page, "curl_custom_speech_providers"), null);
  // What a shell would run after the command is said not to be sent.
  await page.locator("#stt-curl").fill('curl https://stt.example/v1 -F"file=@{{AUDIO}}" | jq .');
  await page.getByText("Not part of the request, as a shell reads the line: | jq .").waitFor();
  await page.getByPlaceholder("text", { exact: true }).fill("text");
  await page.getByRole("button", { name: /Save Provider|Invalid cURL/ }).click();
  await page.getByTestId("custom-stt-row").getByText("https://stt.example/v1").waitFor();
  await page.getByText("Response Path: text • Streaming: No").waitFor();
  await page.getByRole("button", { name: "Delete Provider" }).click();
  await page.getByRole("dialog").getByRole("button", { name: "Delete" }).click();
  await page.getByTestId("custom-stt-row").waitFor({ state: "detached" });
});

test("dev space: a saved provider whose line the parser now refuses stays listed, is said to be unusable, and can be edited and deleted", async (ctx) => {
  // Unclosed quotes: no curl parser takes these lines.
  const refused = ["curl 'https://stt.example/v1 -F file={{AUDIO}}", "curl \"https://other.example/v1 -F file={{AUDIO}}"];
  const saved = refused.map((curl, i) => ({ curl, streaming: false, responseContentPath: "text", id: `custom-stt-${i + 1}`, isCustom: true }));
  const page = await ctx.open("/dev-space", {
    storage: {
      curl_custom_speech_providers: JSON.stringify(saved),
      curl_selected_stt_provider: JSON.stringify({ provider: "custom-stt-1", variables: {} }),
    },
  });
  const rows = page.getByTestId("custom-stt-row");
  await rows.nth(1).waitFor();
  assert.equal(await rows.count(), 2);
  for (let i = 0; i < 2; i++) {
    await rows.nth(i).getByText("Invalid curl command").waitFor();
    await rows.nth(i).getByText("Response Path: text • Streaming: No").waitFor();
  }
  const notice = page.getByTestId("unusable-STT");
  await notice.getByText(/^The selected custom provider can no longer be used: its curl command is refused with “.+”\. Edit or delete it/).waitFor();
  const reason = /“(.+)”/.exec(await notice.textContent())[1];

  // Edit shows the line with the parser's text; a mended line is offered again and the notice goes.
  await rows.nth(0).getByRole("button", { name: "Edit Provider" }).click();
  const form = page.getByTestId("custom-stt-form");
  await form.getByText("Edit STT Provider").waitFor();
  assert.equal(await page.locator("#stt-curl").inputValue(), refused[0]);
  await form.getByText(reason, { exact: true }).waitFor();
  await page.locator("#stt-curl").fill("curl https://stt.example/v1 -F file={{AUDIO}}");
  await page.getByRole("button", { name: "Update Provider" }).click();
  await rows.nth(0).getByText("https://stt.example/v1").waitFor();
  await notice.waitFor({ state: "detached" });
  assert.equal(JSON.parse(await stored(page, "curl_selected_stt_provider")).provider, "custom-stt-1");

  // The other is deleted as it is, from the list and from storage.
  await rows.nth(1).getByRole("button", { name: "Delete Provider" }).click();
  await page.getByRole("dialog").getByRole("button", { name: "Delete" }).click();
  await page.waitForFunction(() => document.querySelectorAll("[data-testid=custom-stt-row]").length === 1);
  assert.deepEqual(JSON.parse(await stored(page, "curl_custom_speech_providers")).map((p) => p.id), ["custom-stt-1"]);
});

test("dev space: a selected custom chat provider whose line the parser refuses is said to be unusable", async (ctx) => {
  const page = await ctx.open("/dev-space", {
    storage: {
      curl_custom_ai_providers: JSON.stringify([{ id: "my-chat", curl: "curl 'https://chat.example/v1 -d '{}'", responseContentPath: "text", streaming: true }]),
      curl_selected_ai_provider: JSON.stringify({ provider: "my-chat", variables: {} }),
    },
  });
  await page.getByTestId("unusable-AI").getByText(/^The selected custom provider can no longer be used: its curl command is refused with “.+”\. Choose another provider\./).waitFor();
  await pick(page, "Select AI Provider", "openai");
  await page.getByTestId("unusable-AI").waitFor({ state: "detached" });
});

const MODELS = [
  { provider: "openai", name: "GPT Vision", id: "m1", model: "gpt-v", description: "Sees images", modality: "text+image->text", isAvailable: true },
  { provider: "anthropic", name: "Claude Text", id: "m2", model: "c-t", description: "Text only", modality: "text->text", isAvailable: true },
  { provider: "google", name: "Gemini Off", id: "m3", model: "g-o", description: "Not now", modality: "text->text", isAvailable: false },
];

test("hosted panel: models, the providers phrase, choosing stores the model, hosted mode follows the switch", async (ctx) => {
  const page = await ctx.open("/dashboard", { answers: { fetch_models: { value: MODELS } } });
  await page.getByText("Halvora supports 3 models").waitFor();
  await page.getByText("Access top models from providers like Openai, Anthropic, and Google. and select smaller models for faster responses.").waitFor();
  await page.getByTestId("model-picker").click();
  assert.equal(await page.getByRole("option", { name: /Gemini Off/ }).isDisabled(), true);
  await page.getByLabel("Search models").fill("zzz");
  await page.getByText("No models found. Please try again later.").waitFor();
  await page.getByLabel("Search models").fill("claude");
  await page.getByRole("option", { name: /Claude Text/ }).click();
  await page.getByTestId("model-picker").getByText("Claude Text").waitFor();
  await page.getByText(/This model ONLY accepts text input/).waitFor();
  const saves = await calls(page, "secure_storage_save");
  assert.equal(saves.at(-1).items[0].key, "selected_Halvora_model");
  assert.equal(JSON.parse(saves.at(-1).items[0].value).id, "m2");

  await page.getByText("Enable Halvora API").waitFor();
  await page.getByRole("switch", { name: "Halvora API" }).click();
  await page.getByText("Using all Halvora APIs for audio, and chat.").waitFor();
  assert.equal(await stored(page, "Halvora_api_enabled"), "true");
});

test("hosted panel: one model has no plural; a failed list reads 0 models", async (ctx) => {
  let page = await ctx.open("/dashboard", { answers: { fetch_models: { value: [MODELS[0]] } } });
  await page.getByText("Halvora supports 1 model", { exact: true }).waitFor();
  page = await ctx.open("/dashboard", { answers: { fetch_models: { error: "offline" }, secure_storage_get: { value: { selected_Halvora_model: "{broken" } } } });
  await page.getByText("Halvora supports 0 models").waitFor();
  await page.getByText("Explore all the models Halvora supports.").waitFor();
  await page.getByTestId("model-picker").getByText("Select pro models").waitFor();
});

test("hosted mode switched in the dashboard reaches the overlay window's store", async (ctx) => {
  const context = await ctx.newContext();
  const dash = await ctx.open("/dashboard", { context, sql: true });
  const overlay = await ctx.open("/", { context, label: "main", sql: true });
  const input = overlay.locator("[data-chat-input]");
  // Provider road with nothing chosen: images are allowed, and a question asks for a provider.
  await overlay.waitForFunction(() => {
    const b = document.querySelector('button[aria-label="Attach images"]');
    return b && !b.disabled;
  });
  await input.fill("Which road now?");
  await input.press("Enter");
  await overlay.getByText("Please select an AI provider in settings").waitFor();
  assert.equal(await overlay.evaluate(() => window.__FAKE__.hostedStreams.length), 0);
  const reads = await overlay.evaluate(() => window.__FAKE__.callsTo("secure_storage_get").length);

  await dash.getByRole("switch", { name: "Halvora API" }).click();
  // The overlay takes the hosted road: no hosted model chosen, so no images.
  await overlay.waitForFunction(() => {
    const b = document.querySelector('button[aria-label="Attach images"]');
    return b && b.disabled;
  });
  assert.equal(await overlay.evaluate(() => localStorage.getItem("Halvora_api_enabled")), "true");
  // Its own store read the hosted model, not only the image flag the dashboard wrote,
  await overlay.waitForFunction((n) => window.__FAKE__.callsTo("secure_storage_get").length > n, reads);
  // and its next question goes to the hosted service.
  await input.fill("Which road now?");
  await input.press("Enter");
  await overlay.waitForFunction(() => window.__FAKE__.hostedStreams.some((s) => s.args.userMessage === "Which road now?"));
});

test("updater: a newer release is offered with its notes and installed; an older one is not offered", async (ctx) => {
  let page = await ctx.open("/", {
    label: "main",
    answers: {
      "plugin:updater|check": { value: { version: "0.2.0", currentVersion: "0.1.9", body: "Faster answers", downloadPage: "https://example.test/download" } },
      "plugin:updater|download_and_install": { value: null },
    },
  });
  const button = page.getByRole("button", { name: "Update available: 0.2.0" });
  await button.click();
  await page.getByText("A new version (0.2.0) is available. Here's what's new:").waitFor();
  await page.getByTestId("updater-panel").getByText("Having trouble downloading?").waitFor();
  await page.getByRole("button", { name: "Download manually" }).click();
  await page.waitForFunction(() => window.__FAKE__.callsTo("plugin:opener|open_url").some((a) => a.url === "https://example.test/download"));
  await page.getByTestId("release-notes").getByText("Faster answers").waitFor();
  await waitCall(page, "set_window_height", "a.height === 600");
  await button.click();
  await page.getByTestId("updater-panel").waitFor({ state: "detached" });
  await page.waitForFunction(() => window.__FAKE__.callsTo("set_window_height").at(-1)?.height === 54);
  await button.click();
  await page.getByTestId("updater-install").click();
  await page.getByText("Ready - Restarting...").waitFor();
  assert.equal((await calls(page, "plugin:process|restart")).length, 0);

  page = await ctx.open("/", { label: "main", answers: { "plugin:updater|check": { value: { version: "0.1.9", currentVersion: "0.1.9", body: "" } } } });
  await page.waitForFunction(() => window.__FAKE__.callsTo("plugin:updater|check").length === 1);
  await page.waitForTimeout(0);
  assert.equal(await page.getByRole("button", { name: /Update available/ }).count(), 0);
});

test("updater: a refused package fails, keeps the panel open and offers the install again", async (ctx) => {
  const page = await ctx.open("/", {
    label: "main",
    answers: { "plugin:updater|check": { value: { version: "0.2.0", currentVersion: "0.1.9" } }, "plugin:updater|download_and_install": { error: "the package signature does not verify" } },
  });
  await page.getByRole("button", { name: "Update available: 0.2.0" }).click();
  await page.getByText("Release notes not available for this version.").waitFor();
  assert.equal(await page.getByText("Having trouble downloading?").count(), 0); // no download page known
  await page.getByTestId("updater-install").click();
  await page.getByTestId("updater-install").and(page.locator(".bg-destructive")).waitFor();
  await page.getByTestId("updater-install").getByText("Download & Install Update").waitFor();
});

test("playbook: add an objection and a competitor, toggle, delete, on a real database", async (ctx) => {
  const page = await ctx.open("/playbook", { sql: true });
  await page.getByText("Add objections you hear on calls — the AI will surface rebuttals instantly.").waitFor();
  await page.getByText('Add common objections like "too expensive" or "not the right time"').waitFor();
  await page.getByRole("button", { name: "Add Objection" }).click();
  const dialog = page.getByRole("dialog");
  await dialog.getByLabel("Trigger Phrase").fill("too expensive");
  const add = dialog.getByRole("button", { name: "Add Objection" });
  assert.equal(await add.isDisabled(), true);
  const rebuttal = dialog.getByPlaceholder("Type a rebuttal and press Enter...");
  for (const r of ["ROI in 3 months", "Cheaper than a hire", "Flexible plans"]) {
    await rebuttal.fill(r);
    await rebuttal.press("Enter");
  }
  await dialog.getByText("(3/5 — top 3 shown on card)").waitFor();
  await add.click();
  await dialog.waitFor({ state: "detached" });
  const card = page.getByTestId("objection-card");
  await card.getByText('"too expensive"').waitFor();
  await card.getByText("1. ROI in 3 months").waitFor();
  await card.getByText("+1 more rebuttals").waitFor();
  await card.getByText("3 rebuttals").waitFor();
  await page.getByText("1 objection — 1 active").waitFor();
  await card.getByRole("switch").click();
  await page.getByText("1 objection — 0 active").waitFor();

  await card.getByRole("button", { name: "Card actions" }).click();
  await page.getByRole("menuitem", { name: "Delete" }).click();
  await page.getByRole("dialog").getByText('Are you sure you want to delete "too expensive"?').waitFor();
  await page.getByRole("dialog").getByRole("button", { name: "Delete" }).click();
  await page.getByText("No objections yet").waitFor();

  await page.getByRole("tab", { name: "Competitors" }).click();
  await page.getByRole("button", { name: "Add Competitor" }).click();
  await dialog.getByLabel("Competitor Name").fill("Gong");
  const diff = dialog.getByPlaceholder("Your advantage vs this competitor...");
  await diff.fill("Real-time coaching");
  await diff.press("Enter");
  await dialog.getByLabel("Proof Stat").fill("Save $1,400/user/year");
  await dialog.getByRole("button", { name: "Add Competitor" }).click();
  await page.getByTestId("competitor-card").getByText("✓ Real-time coaching").waitFor();
  await page.getByTestId("competitor-card").getByText("📊 Save $1,400/user/year").waitFor();
  await page.getByRole("tab", { name: /Competitors/ }).getByText("1").waitFor();
  const rows = await ctx.sql(page.context()).handle("select", { db: "sqlite:Halvora.db", query: "SELECT name, differentiators, sort_order FROM playbook_competitors", values: [] });
  assert.deepEqual(rows, [{ name: "Gong", differentiators: '["Real-time coaching"]', sort_order: 0 }]);
});
