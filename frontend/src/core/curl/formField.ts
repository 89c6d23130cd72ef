// Reads one -F / --form value as curl 7.88 reads it: "name=content" where the content is a
// "quoted" word or runs to the next ";", followed by ";type=", ";filename=" and ";headers="
// parameters (others are dropped, as curl drops them). "@file" uploads a file and "<file" sends
// its content: of files, a template can only name the recording, {{AUDIO}}.
import { Refusal, refuseFile } from "./refusals";

export interface FormPart {
  /** The field's name; undefined for "=content", which curl sends without one. */
  name?: string;
  /** The content as curl reads it; for the recording, "{{AUDIO}}". */
  value: string;
  /** How the recording is given: "@" uploads it as a file, "<" sends it as the content. */
  recording?: "@" | "<";
  /** ;type=, else the Content-Type of ;headers=. */
  type?: string;
  fileName?: string;
  /** The ;headers= lines as written, without Content-Type (which is `type`). */
  headers: string[];
}

const AUDIO = "{{AUDIO}}";
const isSpace = (c: string | undefined) => c !== undefined && /^[ \t\n\v\f\r]$/.test(c);
const startsWith = (text: string, at: number, prefix: string) => text.slice(at, at + prefix.length).toLowerCase() === prefix;

class Reader {
  at = 0;
  constructor(
    readonly text: string,
    /** What ends a word besides ";": "," between the files of "@a,b", none for text. */
    readonly end: string,
  ) {}

  char(): string | undefined {
    return this.text[this.at];
  }
  skipSpaces(): void {
    while (isSpace(this.char())) this.at++;
  }
  endsWord(c: string | undefined): boolean {
    return c === undefined || c === ";" || (this.end !== "" && c === this.end);
  }

  /**
   * A "quoted" word (\" and \\ escaped; text after the closing quote up to the next separator is
   * dropped), or the text up to the next separator with its trailing blanks cut. A quote never
   * closed is read as no quote.
   */
  word(): string {
    const { text } = this;
    const start = this.at;
    if (text[start] === '"') {
      let out = "";
      for (let i = start + 1; i < text.length; i++) {
        if (text[i] === "\\" && (text[i + 1] === "\\" || text[i + 1] === '"')) {
          out += text[++i];
          continue;
        }
        if (text[i] === '"') {
          this.at = i + 1;
          while (!this.endsWord(this.char())) this.at++;
          return out;
        }
        out += text[i];
      }
    }
    while (!this.endsWord(this.char())) this.at++;
    return text.slice(start, this.at).replace(/[ \t\n\v\f\r]+$/, "");
  }
}

interface Params {
  type?: string;
  fileName?: string;
  headers: string[];
}

const TYPE = /^[^/ ]{1,127}\/[^;, \n]{1,127}/;

/** The content and its parameters; `allowFileName` is false for "<file", where curl reads no ;filename=. */
function readPart(r: Reader, written: string, allowFileName: boolean): { content: string; params: Params } | Refusal {
  r.skipSpaces();
  const content = r.word();
  const params: Params = { headers: [] };
  // A type runs on over the parameters after it that curl does not know, up to the next known one.
  let typeStart = -1;
  let typeEnd = -1;
  const closeType = () => {
    if (typeEnd >= 0) params.type = r.text.slice(typeStart, typeEnd);
    typeEnd = -1;
  };
  const runType = () => {
    for (typeEnd = r.at; !r.endsWord(r.char()); r.at++) if (!isSpace(r.char())) typeEnd = r.at + 1;
  };
  while (r.char() === ";") {
    r.at++;
    r.skipSpaces();
    const { text, at } = r;
    if (typeEnd < 0 && startsWith(text, at, "type=")) {
      r.at += 5;
      r.skipSpaces();
      typeStart = r.at;
      const m = TYPE.exec(text.slice(r.at));
      if (!m) return new Refusal(written, `Option ${written} gives the content type "${text.slice(r.at).split(";")[0]}", which curl refuses: write it as type/subtype`);
      r.at += m[0].length;
      runType();
    } else if (allowFileName && startsWith(text, at, "filename=")) {
      closeType();
      r.at += 9;
      r.skipSpaces();
      params.fileName = r.word();
    } else if (startsWith(text, at, "headers=")) {
      closeType();
      r.at += 8;
      if (r.char() === "@" || r.char() === "<") {
        r.at++;
        return refuseFile(written, r.word());
      }
      r.skipSpaces();
      params.headers.push(r.word());
    } else if (startsWith(text, at, "encoder=")) {
      return new Refusal(written, `Option ${written} encodes the part's content (${text.slice(at).split(";")[0]}): a provider template sends it as it is`);
    } else if (typeEnd >= 0) {
      runType();
    } else {
      r.word();
    }
  }
  closeType();
  return { content, params };
}

/** A ;headers= Content-Type is the part's type unless ;type= gives one; curl sends it as the type. */
function settleType(params: Params): Params {
  const isType = (h: string) => /^content-type:/i.test(h);
  const given = params.headers.find(isType);
  const headers = params.headers.filter((h) => !isType(h));
  const type = params.type ?? (given === undefined ? undefined : given.slice("content-type:".length).replace(/^[ \t\n\v\f\r]+/, ""));
  return { ...params, type, headers };
}

function part(name: string | undefined, value: string, params: Params, recording?: "@" | "<"): FormPart {
  const { type, fileName, headers } = settleType(params);
  return { name, value, headers, ...(recording ? { recording } : {}), ...(type === undefined ? {} : { type }), ...(fileName === undefined ? {} : { fileName }) };
}

/** One -F value (`literal` for --form-string, whose content is taken as written); `written` is the option as written. */
export function readFormField(value: string, written: string, literal = false): FormPart | Refusal {
  const eq = value.indexOf("=");
  if (eq < 0) return new Refusal(written, `Option ${written} needs "name=content" (curl refuses "${value}")`);
  const name = eq === 0 ? undefined : value.slice(0, eq);
  const content = value.slice(eq + 1);
  if (literal) return { name, value: content, headers: [] };
  if (content.startsWith("(") || (name === undefined && content === ")")) {
    return new Refusal(written, `Option ${written} starts or ends a nested multipart part ("${value}"): a provider template sends one flat form`);
  }
  const first = content[0];
  if (first === "@" || first === "<") {
    const r = new Reader(content.slice(1), first === "@" ? "," : "");
    const read = readPart(r, written, first === "@");
    if (read instanceof Refusal) return read;
    if (read.content !== AUDIO) return refuseFile(written, read.content);
    if (r.char() === ",") return new Refusal(written, `Option ${written} sends several files in one field ("${value}"): a provider template sends the recording once`);
    return part(name, AUDIO, read.params, first);
  }
  const read = readPart(new Reader(content, ""), written, true);
  if (read instanceof Refusal) return read;
  return part(name, read.content, read.params);
}

// The types curl gives a part by its file name's ending.
const TYPE_BY_ENDING: [string, string][] = [
  [".gif", "image/gif"],
  [".jpg", "image/jpeg"],
  [".jpeg", "image/jpeg"],
  [".png", "image/png"],
  [".svg", "image/svg+xml"],
  [".txt", "text/plain"],
  [".htm", "text/html"],
  [".html", "text/html"],
  [".pdf", "application/pdf"],
  [".xml", "application/xml"],
];

/** The type curl gives a text part with a file name and no type of its own; undefined: none. */
export function typeByFileName(fileName: string): string | undefined {
  const lower = fileName.toLowerCase();
  return TYPE_BY_ENDING.find(([ending]) => lower.endsWith(ending))?.[1];
}
