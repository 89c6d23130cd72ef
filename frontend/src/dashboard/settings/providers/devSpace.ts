// The provider settings: curl-command checks, the variable lists of the chosen providers and the
// custom speech-to-text form.
import { parseCurl } from "../../../core/curl/parser";
import { extractVariables, type VariableDescriptor } from "../../../core/curl/template";
import { BUILT_IN_STT_PROVIDERS } from "../../../core/providers/catalogue";
import { customCurlProblem, type CustomSttRepository } from "../../../core/providers/custom";
import type { CurlProvider } from "../../../core/providers/types";
import { Store } from "../../../core/state/store";

export const CURL_CHECKER_URL = "https://curlconverter.com/";

export function validateCurlCommand(command: string): { isValid: boolean; message?: string } {
  const text = command.trim();
  if (!text.startsWith("curl")) return { isValid: false, message: "The command must start with 'curl'." };
  const parsed = parseCurl(text);
  if (!parsed.ok) {
    // What a template cannot do (a file, an unknown option) is said by name: no online checker would flag it.
    if (parsed.option) return { isValid: false, message: parsed.error };
    return { isValid: false, message: `Invalid cURL command syntax. Please check for typos or try validating it on an online tool like ${CURL_CHECKER_URL}` };
  }
  return { isValid: true };
}

/**
 * Why a template's body would not go out as written: text that is neither JSON nor name=value
 * pairs (a comma before a closing brace, curly quotes) loses every piece without "=", so
 * `{"a":1,}` goes out as {}.
 */
export function bodyProblem(command: string): string | undefined {
  const parsed = parseCurl(command.trim());
  if (!parsed.ok || parsed.command.audioBody) return undefined;
  const { data } = parsed.command;
  if (data === null || typeof data !== "object" || Array.isArray(data)) return undefined;
  const lost = Object.keys(data).filter((name) => data[name] === undefined);
  if (!lost.length) return undefined;
  const shown = lost[0].length > 60 ? lost[0].slice(0, 60) + "…" : lost[0];
  return `The body is not valid JSON, nor name=value pairs: "${shown}" would not be sent. Write the body as JSON (straight double quotes, no comma before a closing bracket)`;
}

/** The URL of a provider's parsed template, or undefined when it does not parse. */
export function templateUrl(curl: string): string | undefined {
  const parsed = parseCurl(curl);
  return parsed.ok ? parsed.command.url : undefined;
}

/** The shell text after the curl command itself (a pipe, another command, a comment), which is not sent. */
export function textAfterCommand(curl: string): string | undefined {
  const parsed = parseCurl(curl.trim());
  return parsed.ok ? parsed.command.afterCommand : undefined;
}

export function templateSummary(curl: string): { method: string; url: string } | undefined {
  const parsed = parseCurl(curl);
  if (!parsed.ok) return undefined;
  return { method: parsed.command.method || "Invalid", url: parsed.command.url || "Invalid" };
}

/** Variable lists follow the chosen providers (and an edit of their templates); an emptied selection leaves the last list. */
export class VariableLists {
  private ids: Record<"ai" | "stt", string> = { ai: "", stt: "" };
  private curls: Record<"ai" | "stt", string> = { ai: "", stt: "" };
  variables: VariableDescriptor[] = [];
  sttVariables: VariableDescriptor[] = [];

  update(aiId: string, ai: CurlProvider[], sttId: string, stt: CurlProvider[]): boolean {
    let changed = false;
    const a = ai.find((p) => p.id === aiId);
    if (aiId && a && (aiId !== this.ids.ai || a.curl !== this.curls.ai || this.variables.length === 0)) {
      this.ids.ai = aiId;
      this.curls.ai = a.curl;
      this.variables = extractVariables(a.curl);
      changed = true;
    }
    const s = stt.find((p) => p.id === sttId);
    if (sttId && s && (sttId !== this.ids.stt || s.curl !== this.curls.stt || this.sttVariables.length === 0)) {
      this.ids.stt = sttId;
      this.curls.stt = s.curl;
      this.sttVariables = extractVariables(s.curl);
      changed = true;
    }
    return changed;
  }
}

export interface SttForm {
  id: string;
  curl: string;
  responseContentPath: string;
  streaming: boolean;
  isCustom: true;
}

export interface CustomSttState {
  form: SttForm;
  errors: { curl?: string; responseContentPath?: string };
  showForm: boolean;
  editingProvider: string | null;
  deleteConfirm: string | null;
}

const emptyForm = (): SttForm => ({ id: "", curl: "", responseContentPath: "", streaming: false, isCustom: true });

export class CustomSttProviderController extends Store<CustomSttState> {
  constructor(
    private readonly repository: CustomSttRepository,
    private readonly reload: () => Promise<void>,
  ) {
    super({ form: emptyForm(), errors: {}, showForm: false, editingProvider: null, deleteConfirm: null });
  }

  setField<K extends "curl" | "responseContentPath">(name: K, value: string): void {
    // A field's error describes the text it was found in: a changed text is not known to be wrong.
    const { [name]: _stale, ...errors } = this.state.errors;
    this.update({ form: { ...this.state.form, [name]: value }, errors });
  }
  setShowForm(show: boolean): void {
    this.update({ showForm: show });
  }
  setErrors(errors: CustomSttState["errors"]): void {
    this.update({ errors });
  }

  openAdd(): void {
    this.update({ form: emptyForm(), errors: {}, showForm: true, editingProvider: null });
  }

  cancel(): void {
    this.update({ showForm: false, editingProvider: null });
  }

  /** Errors of the current form, by field. */
  check(): CustomSttState["errors"] {
    const errors: CustomSttState["errors"] = {};
    const { curl, responseContentPath } = this.state.form;
    if (!curl.trim()) errors.curl = "Curl command is required";
    else if (!curl.includes("{{AUDIO}}")) errors.curl = "cURL command must contain {{AUDIO}}.";
    else {
      const v = validateCurlCommand(curl);
      if (!v.isValid) errors.curl = v.message;
      else {
        const problem = bodyProblem(curl);
        if (problem) errors.curl = problem;
      }
    }
    if (!responseContentPath.trim()) errors.responseContentPath = "Response content path is required";
    return errors;
  }

  async handleSave(): Promise<void> {
    try {
      const errors = this.check();
      this.update({ errors });
      if (errors.curl || errors.responseContentPath) return;
      const { curl, responseContentPath } = this.state.form;
      if (this.state.editingProvider) {
        if (!this.repository.update(this.state.editingProvider, { curl, streaming: false, responseContentPath })) return;
        this.update({ editingProvider: null, showForm: false, form: emptyForm() });
      } else {
        if (!this.repository.add({ curl, streaming: false, responseContentPath })) return;
        this.update({ showForm: false, form: emptyForm() });
      }
      await this.reload();
    } catch (e) {
      console.error("Error saving custom provider:", e);
    }
  }

  handleAutoFill(builtInId: string): void {
    const p = BUILT_IN_STT_PROVIDERS.find((x) => x.id === builtInId);
    if (!p) return;
    // The id stays the form's own: saving in add mode always makes a new provider.
    this.update({ form: { ...this.state.form, curl: p.curl, responseContentPath: p.responseContentPath, streaming: p.streaming }, errors: {} });
  }

  handleEdit(id: string): void {
    const p = this.repository.list().find((x) => x.id === id);
    if (!p) return;
    const curl = typeof p.curl === "string" ? p.curl : "";
    // A line the parser now refuses is shown with the parser's reason, so the user sees what to mend.
    const problem = customCurlProblem(curl, "STT");
    this.update({
      form: { id: p.id, curl, responseContentPath: p.responseContentPath ?? "", streaming: Boolean(p.streaming), isCustom: true },
      editingProvider: id,
      showForm: !this.state.showForm,
      errors: problem === undefined ? {} : { curl: problem },
    });
  }

  handleDelete(id: string): void {
    this.update({ deleteConfirm: id });
  }

  async confirmDelete(): Promise<void> {
    const id = this.state.deleteConfirm;
    if (!id) return;
    try {
      if (this.repository.remove(id)) {
        this.update({ deleteConfirm: null });
        await this.reload();
      }
    } catch (e) {
      console.error("Error deleting custom provider:", e);
    }
  }

  cancelDelete(): void {
    this.update({ deleteConfirm: null });
  }
}
