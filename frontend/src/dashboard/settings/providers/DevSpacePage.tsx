import { Pencil, Trash2 } from "lucide-react";
import { createContext, useContext, useEffect, useRef, useState, type ReactNode } from "react";
import { useApp, useAppStore } from "../../../core/app/AppProvider";
import { BUILT_IN_STT_PROVIDERS } from "../../../core/providers/catalogue";
import { CustomSttRepository } from "../../../core/providers/custom";
import { isSecretVariable as isSecretName, secretLabel } from "../../../core/providers/secrets";
import type { CurlProvider, ProviderSelection } from "../../../core/providers/types";
import { browserStorage } from "../../../core/settings/storage";
import { Button } from "../../../core/ui/button";
import { cn } from "../../../core/ui/cn";
import { Input } from "../../../core/ui/input";
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from "../../../core/ui/select";
import { Switch } from "../../../core/ui/switch";
import { Textarea } from "../../../core/ui/textarea";
import { DeleteConfirmDialog } from "../../../core/views/DeleteConfirmDialog";
import { LabeledInput } from "../../../core/views/LabeledInput";
import { OptionSelect } from "../../../core/views/OptionSelect";
import { PageHeader } from "../../../core/views/PageHeader";
import { PageLayout } from "../../../core/views/PageLayout";
import { useController } from "../../../core/state/hooks";
import { CustomSttProviderController, VariableLists, templateSummary, templateUrl, textAfterCommand } from "./devSpace";

const blanks = (key: string) => key.replace(/_/g, " ");

interface PickerTexts {
  heading: string;
  description: string;
  placeholder: string;
  keyDescription: (provider: string) => string;
  kind: "AI" | "STT";
}

/** Where the selection's keys are, when it is not the credential store for good. */
export interface KeyNotes {
  unsaved: string[];
  clearText: string[];
  lost: string[];
  locked: string[];
}

const NOTICE = "rounded-md border border-amber-500/30 bg-amber-500/10 p-3 text-sm text-amber-700 dark:text-amber-400";

// When the page opened (performance.now()): a notice shown with the page is one the user should see first.
const PageOpenedAt = createContext(0);
const OPENING_MS = 1500;

/**
 * A notice is scrolled into view when it appears while the user works in its picker (typing the
 * key), and the first one on the page when it comes with the page: on a small window it would
 * otherwise open below the window's edge. One appearing while the user is elsewhere stays put.
 */
function Notice({ testId, children }: { testId: string; children: ReactNode }) {
  const ref = useRef<HTMLParagraphElement>(null);
  const openedAt = useContext(PageOpenedAt);
  useEffect(() => {
    const el = ref.current;
    const picker = el?.closest("[data-testid^=picker-]");
    if (!el || !picker) return;
    const working = document.activeElement !== null && picker.contains(document.activeElement);
    const withPage = performance.now() - openedAt < OPENING_MS && document.querySelector("[data-key-notice]") === el;
    if (working || withPage) el.scrollIntoView({ block: "nearest" });
  }, [openedAt]);
  return (
    <p ref={ref} className={NOTICE} role="alert" data-testid={testId} data-key-notice="">
      {children}
    </p>
  );
}

function KeyNotices({ kind, notes, shown }: { kind: "AI" | "STT"; notes: KeyNotes; shown: string[] }) {
  const only = (names: string[]) => names.filter((n) => shown.includes(n));
  const list = (names: string[]) => names.map(secretLabel).join(", ");
  const [unsaved, clearText, lost, locked] = [only(notes.unsaved), only(notes.clearText), only(notes.lost), only(notes.locked)];
  return (
    <>
      {locked.length > 0 && (
        <Notice testId={`locked-${kind}`}>
          Your {list(locked)} {locked.length === 1 ? "is" : "are"} stored in the system keyring, which is locked. Unlock the keyring to use{" "}
          {locked.length === 1 ? "it" : "them"}: {locked.length === 1 ? "it shows" : "they show"} here as soon as the keyring is unlocked.
        </Notice>
      )}
      {unsaved.length > 0 && (
        <Notice testId={`unsaved-${kind}`}>
          The system keychain could not store your {list(unsaved)}, so {unsaved.length === 1 ? "it is" : "they are"} kept only until Halvora closes and{" "}
          {unsaved.length === 1 ? "was" : "were"} not saved. The other settings of this provider were saved.
        </Notice>
      )}
      {lost.length > 0 && (
        <Notice testId={`lost-${kind}`}>
          Your {list(lost)} {lost.length === 1 ? "was" : "were"} kept only until Halvora closed, because the system keychain could not store{" "}
          {lost.length === 1 ? "it" : "them"}, and {lost.length === 1 ? "is" : "are"} gone. Please enter {lost.length === 1 ? "it" : "them"} again.
        </Notice>
      )}
      {clearText.length > 0 && (
        <Notice testId={`clear-text-${kind}`}>
          Your {list(clearText)} from an earlier version of Halvora {clearText.length === 1 ? "is" : "are"} still stored unencrypted in this app's settings,
          because the system keychain could not store {clearText.length === 1 ? "it" : "them"}. {clearText.length === 1 ? "It moves" : "They move"} into the
          keychain as soon as the keychain can take {clearText.length === 1 ? "it" : "them"}.
        </Notice>
      )}
    </>
  );
}

function ProviderPicker({
  texts,
  providers,
  selection,
  onChange,
  variables,
  notes,
  unusable,
}: {
  texts: PickerTexts;
  providers: CurlProvider[];
  selection: ProviderSelection;
  onChange: (s: ProviderSelection) => void;
  variables: { key: string; value: string }[];
  notes: KeyNotes;
  /** The parser's text when the selection names a saved custom provider whose template it now refuses. */
  unusable?: string;
}) {
  const selected = providers.find((p) => p.id === selection.provider);
  const options = [
    ...providers.filter((p) => p.isCustom).map((p) => ({ value: p.id, label: templateUrl(p.curl) ?? "Custom Provider", isCustom: true })),
    ...providers.filter((p) => !p.isCustom).map((p) => ({ value: p.id, label: p.id })),
  ];
  const name = selected ? (selected.isCustom ? "Custom Provider" : selected.id) : "";
  const summary = selected ? templateSummary(selected.curl) : undefined;
  const shown = selected ? variables : [];
  const apiKey = shown.some((v) => v.key === "api_key");
  const setVar = (key: string, value: string) => onChange({ provider: selection.provider, variables: { ...selection.variables, [key]: value } });
  const keyValue = selection.variables.api_key ?? "";
  return (
    <div className="flex flex-col gap-4" data-testid={`picker-${texts.kind}`}>
      <PageHeader title={texts.heading} description={texts.description} />
      <OptionSelect
        aria-label={texts.heading}
        options={options}
        value={selection.provider}
        placeholder={texts.placeholder}
        onChange={(id) => onChange({ provider: id, variables: {} })}
      />
      {!selected && unusable !== undefined && (
        <Notice testId={`unusable-${texts.kind}`}>
          The selected custom provider can no longer be used: its curl command is refused with “{unusable}”.{" "}
          {texts.kind === "STT" ? "Edit or delete it under Custom STT Providers, or choose another provider." : "Choose another provider."}
        </Notice>
      )}
      {summary && (
        <div className="text-xs text-muted-foreground">
          <p data-testid={`summary-${texts.kind}`}>
            Method: {summary.method}, Endpoint: {summary.url}
          </p>
          <p>If you want to use different url or method, you can always create a custom provider.</p>
        </div>
      )}
      {selected && apiKey && (
        <div className="flex flex-col gap-2">
          <PageHeader title="API Key" description={texts.keyDescription(name)} />
          <div className="flex gap-2">
            <Input
              type="password"
              autoComplete="off"
              aria-label={`${texts.kind} API Key`}
              placeholder="**********"
              value={keyValue}
              onChange={(e) => setVar("api_key", e.target.value)}
            />
            {keyValue.trim() === "" ? (
              <Button disabled title="Submit API Key">
                Submit API Key
              </Button>
            ) : (
              <Button variant="destructive" title="Remove API Key" onClick={() => setVar("api_key", "")}>
                Remove API Key
              </Button>
            )}
          </div>
        </div>
      )}
      {/* Right under the key field, so it is seen while the key is typed. */}
      {selected && <KeyNotices kind={texts.kind} notes={notes} shown={shown.map((v) => v.key)} />}
      {selected &&
        shown
          .filter((v) => v.key !== "api_key")
          .map((v) => (
            <div key={v.key} className="flex flex-col gap-2">
              <PageHeader title={v.value} description={`add your preferred ${blanks(v.key)} for ${name}`} />
              <LabeledInput
                aria-label={`${texts.kind} ${v.value}`}
                type={isSecretName(v.key) ? "password" : "text"}
                autoComplete="off"
                placeholder={`Enter ${name} ${blanks(v.key) || "value"}`}
                value={selection.variables[v.key] ?? ""}
                onChange={(e) => setVar(v.key, e.target.value)}
              />
            </div>
          ))}
    </div>
  );
}

function CustomSttProviders({ controller }: { controller: CustomSttProviderController }) {
  // Every saved provider, one whose template no longer parses included, so it can be mended or deleted.
  const saved = useApp((s) => s.savedCustomProviders.STT);
  const [state] = useController(() => controller);
  const f = state.form;
  const afterCommand = textAfterCommand(f.curl);
  const placeholder = BUILT_IN_STT_PROVIDERS.find((p) => p.id === "openai-whisper")?.curl ?? "";
  return (
    <div className="flex flex-col gap-4">
      <PageHeader title="Custom STT Providers" description="Create and manage custom STT providers. Configure endpoints, authentication, and response formats." />
      {saved.map(({ provider: p }) => (
        <div key={p.id} className="flex items-center justify-between gap-3 rounded-lg border p-3" data-testid="custom-stt-row">
          <div className="flex min-w-0 flex-col text-sm">
            <span className="truncate font-medium">{templateUrl(p.curl) ?? "Invalid curl command"}</span>
            <span className="text-xs text-muted-foreground">
              Response Path: {p.responseContentPath || "Not set"} • Streaming: {p.streaming ? "Yes" : "No"}
            </span>
          </div>
          <div className="flex gap-1">
            <Button variant="outline" size="icon" title="Edit Provider" aria-label="Edit Provider" onClick={() => controller.handleEdit(p.id)}>
              <Pencil />
            </Button>
            <Button variant="outline" size="icon" title="Delete Provider" aria-label="Delete Provider" onClick={() => controller.handleDelete(p.id)}>
              <Trash2 />
            </Button>
          </div>
        </div>
      ))}
      {!state.showForm ? (
        <Button variant="outline" className="w-full" onClick={() => controller.openAdd()}>
          Add Custom STT Provider
        </Button>
      ) : (
        <div className="flex flex-col gap-4 rounded-lg border p-4" data-testid="custom-stt-form">
          <div className="flex items-start justify-between gap-4">
            <PageHeader
              title={state.editingProvider ? "Edit STT Provider" : "Add Custom STT Provider"}
              description="Create a custom STT provider to use with your STT-powered applications."
            />
            <Select value="" onValueChange={(id) => controller.handleAutoFill(id)}>
              <SelectTrigger className="w-[120px]" aria-label="Auto-fill">
                <SelectValue placeholder="Auto-fill" />
              </SelectTrigger>
              <SelectContent>
                {BUILT_IN_STT_PROVIDERS.map((p) => (
                  <SelectItem key={p.id} value={p.id}>
                    {p.id}
                  </SelectItem>
                ))}
              </SelectContent>
            </Select>
          </div>
          <div className="flex flex-col gap-1.5">
            <label htmlFor="stt-curl" className="text-sm font-medium">
              Curl Command *
            </label>
            <p className="text-xs text-muted-foreground">The curl command to use with the STT provider.</p>
            <Textarea
              id="stt-curl"
              className={cn("min-h-40 font-mono text-xs", state.errors.curl && "border-destructive")}
              placeholder={placeholder}
              value={f.curl}
              onChange={(e) => controller.setField("curl", e.target.value)}
            />
            {state.errors.curl && <p className="text-xs text-destructive">{state.errors.curl}</p>}
            {afterCommand !== undefined && (
              <p className="text-xs text-muted-foreground">Not part of the request, as a shell reads the line: {afterCommand}</p>
            )}
          </div>
          <div className="flex flex-col gap-1 rounded-md bg-muted p-3 text-xs">
            <p className="font-medium">💡 Important: You can add custom variables or directly include your API keys/values</p>
            <p>
              No need to enter variables separately when selecting the provider - you can embed them directly in the curl command (e.g., replace YOUR_API_KEY with your
              actual key or use {"{{MODEL}}"} for model name).
            </p>
            <p className="font-medium">⚠️ Required Variables for STT Providers:</p>
            <p>
              <code>{"{{AUDIO}}"}</code> → REQUIRED: Base64 encoded audio data or audio file as wav file if you are using multipart/form-data (using -F or --form)
            </p>
            <p>Quick Setup: Replace YOUR_API_KEY with your actual API key directly in the curl command.</p>
            <p>
              Custom Variables: You can add your own variables using the same {"{{VARIABLE_NAME}}"} format and they'll be available for configuration when you select this
              provider.
            </p>
            <p>💡 Tip: The {"{{AUDIO}}"} variable is essential for STT functionality - make sure it's properly included in your curl command.</p>
          </div>
          <div className="flex items-center justify-between gap-3">
            <div>
              <p className="text-sm font-medium">Streaming</p>
              <p className="text-xs text-muted-foreground">streaming is used to stream the response from the AI provider.</p>
              <p className="text-xs italic text-destructive">Streaming is not supported for STT providers. it will be fixed in the future.</p>
            </div>
            <Switch checked={false} disabled aria-label="Streaming" />
          </div>
          <div className="flex flex-col gap-1.5">
            <p className="text-sm font-medium">Response Content Path *</p>
            <p className="text-xs text-muted-foreground">The path to extract content from the API response.</p>
            <LabeledInput
              aria-label="Response Content Path"
              placeholder="text"
              value={f.responseContentPath}
              error={state.errors.responseContentPath}
              note="The path to extract content from the API response. Examples: text, transcript, results[0].alternatives[0].transcript"
              onChange={(e) => controller.setField("responseContentPath", e.target.value)}
            />
          </div>
          <div className="flex justify-end gap-2">
            <Button variant="outline" onClick={() => controller.cancel()}>
              Cancel
            </Button>
            <Button variant={state.errors.curl ? "destructive" : "default"} disabled={!f.curl.trim()} onClick={() => void controller.handleSave()}>
              {state.errors.curl ? "Invalid cURL, try again" : state.editingProvider ? "Update Provider" : "Save Provider"}
            </Button>
          </div>
        </div>
      )}
      <DeleteConfirmDialog
        open={state.deleteConfirm !== null}
        title="Delete Custom STT Provider"
        question="Are you sure you want to delete this custom STT provider? This action cannot be undone."
        onClose={() => controller.cancelDelete()}
        onConfirm={() => void controller.confirmDelete()}
      />
    </div>
  );
}

const AI_TEXTS: PickerTexts = {
  kind: "AI",
  heading: "Select AI Provider",
  description: "Select your preferred AI service provider or custom providers to get started.",
  placeholder: "Choose your AI provider",
  keyDescription: (p) => `Enter your ${p} API key to authenticate and access AI models. Your key is stored locally and never shared.`,
};
const STT_TEXTS: PickerTexts = {
  kind: "STT",
  heading: "Select STT Provider",
  description: "Select your preferred STT service provider or custom providers to get started.",
  placeholder: "Choose your STT provider",
  keyDescription: (p) => `Enter your ${p} API key to authenticate and access STT models. Your key is stored locally and never shared.`,
};

export function DevSpacePage() {
  const settings = useAppStore();
  const selectedAIProvider = useApp((s) => s.selectedAIProvider);
  const allAiProviders = useApp((s) => s.allAiProviders);
  const selectedSttProvider = useApp((s) => s.selectedSttProvider);
  const sttProviders = useApp((s) => s.allSttProviders);
  const unsavedSecrets = useApp((s) => s.unsavedSecrets);
  const clearTextSecrets = useApp((s) => s.clearTextSecrets);
  const lostSecrets = useApp((s) => s.lostSecrets);
  const lockedSecrets = useApp((s) => s.lockedSecrets);
  const savedCustomProviders = useApp((s) => s.savedCustomProviders);
  const problemOf = (kind: "AI" | "STT", id: string) => (id ? savedCustomProviders[kind].find((s) => s.provider.id === id)?.problem : undefined);
  const notes = (kind: "AI" | "STT"): KeyNotes => ({
    unsaved: unsavedSecrets[kind],
    clearText: clearTextSecrets[kind],
    lost: lostSecrets[kind],
    locked: lockedSecrets[kind],
  });
  const [lists] = useState(() => new VariableLists());
  const [openedAt] = useState(() => performance.now());
  // Recomputed on every render; the lists keep their last value when a selection empties.
  lists.update(selectedAIProvider.provider, allAiProviders, selectedSttProvider.provider, sttProviders);
  // After a custom provider is removed or edited, keys it no longer asks for leave the credential store.
  const [customController] = useState(
    () =>
      new CustomSttProviderController(new CustomSttRepository(browserStorage), async () => {
        await settings.loadData();
        await settings.forgetRemovedSecrets("STT");
      }),
  );
  return (
    <PageOpenedAt.Provider value={openedAt}>
      <div data-view="DevSpacePage" className="h-full">
        <PageLayout title="Dev Space" description="Manage your dev space">
          <section className="flex flex-col gap-4">
            <PageHeader title="AI Providers" description="Select your preferred AI service provider to get started." isMainTitle />
            <ProviderPicker
              texts={AI_TEXTS}
              providers={allAiProviders}
              selection={selectedAIProvider}
              onChange={(s) => void settings.onSetSelectedAIProvider(s)}
              variables={lists.variables}
              notes={notes("AI")}
              unusable={problemOf("AI", selectedAIProvider.provider)}
            />
          </section>
          <section className="flex flex-col gap-4">
            <PageHeader title="STT Providers" description="Select your preferred STT service provider to get started." isMainTitle />
            <CustomSttProviders controller={customController} />
            <ProviderPicker
              texts={STT_TEXTS}
              providers={sttProviders}
              selection={selectedSttProvider}
              onChange={(s) => void settings.onSetSelectedSttProvider(s)}
              variables={lists.sttVariables}
              notes={notes("STT")}
              unusable={problemOf("STT", selectedSttProvider.provider)}
            />
          </section>
        </PageLayout>
      </div>
    </PageOpenedAt.Provider>
  );
}
