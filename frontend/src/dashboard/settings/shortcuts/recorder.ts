// Turns key presses into shortcut parts. Letters, digits and punctuation come from the physical
// key (event.code), so ctrl+shift+1 records as such on every keyboard layout.
import { MOVE_WINDOW, isGlobalShortcutKey } from "./shortcuts";

export interface KeyPress {
  key: string;
  code: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

const BY_CODE: Record<string, string> = {
  BracketLeft: "bracketleft",
  BracketRight: "bracketright",
  Semicolon: "semicolon",
  Quote: "quote",
  Backquote: "grave",
  Backslash: "backslash",
  Slash: "slash",
  Comma: "comma",
  Period: "period",
  Minus: "minus",
  Equal: "equal",
  Space: "space",
};

const BY_KEY: Record<string, string> = {
  arrowup: "up",
  arrowdown: "down",
  arrowleft: "left",
  arrowright: "right",
  " ": "space",
  escape: "esc",
  enter: "return",
  "[": "bracketleft",
  "]": "bracketright",
  ";": "semicolon",
  "'": "quote",
  "`": "grave",
  "\\": "backslash",
  "/": "slash",
  ",": "comma",
  ".": "period",
  "-": "minus",
  "=": "equal",
  "+": "plus",
};

const MODIFIER_KEYS = new Set(["Control", "Alt", "Shift", "Meta", "AltGraph", "OS"]);

export function keyName(e: Pick<KeyPress, "key" | "code">): string {
  const letter = /^Key([A-Z])$/.exec(e.code);
  if (letter) return letter[1].toLowerCase();
  const digit = /^Digit([0-9])$/.exec(e.code);
  if (digit) return digit[1];
  if (BY_CODE[e.code]) return BY_CODE[e.code];
  const lower = e.key.toLowerCase();
  return BY_KEY[lower] ?? BY_KEY[e.key] ?? lower;
}

export const MSG_ARROW = "Arrow keys are automatic for Move Window. Only set modifiers.";
export const MSG_MOVE_NEEDS_MODIFIER = "Must include at least one modifier (Cmd/Ctrl/Alt/Shift)";
export const MSG_NEEDS_MODIFIER_AND_KEY = "Must include at least one modifier (Cmd/Ctrl/Alt/Shift) and one key";

export const MSG_SHIFT_IS_NOT_ENOUGH =
  "Shift alone is not enough: add Cmd/Ctrl or Alt, or every press of this key in any program would come to Halvora";

export type Capture = { parts: string[] } | { error: string };

/** What one press captures for an action on a platform. */
export function capturePress(e: KeyPress, actionId: string, mac: boolean): Capture {
  const parts: string[] = [];
  if (e.metaKey || e.ctrlKey) parts.push(mac ? "cmd" : "ctrl");
  if (e.altKey) parts.push("alt");
  if (e.shiftKey) parts.push("shift");
  if (actionId === MOVE_WINDOW) {
    if (e.key.startsWith("Arrow")) return { error: MSG_ARROW };
    if (!parts.length) return { error: MSG_MOVE_NEEDS_MODIFIER };
    return isGlobalShortcutKey(parts.join("+")) ? { parts } : { error: MSG_SHIFT_IS_NOT_ENOUGH };
  }
  if (!MODIFIER_KEYS.has(e.key)) parts.push(keyName(e));
  if (parts.length < 2) return { error: MSG_NEEDS_MODIFIER_AND_KEY };
  // Shift with a modifier key still to come (Ctrl+Shift pressed Shift first) is no key yet.
  const complete = parts.some((p) => p !== "cmd" && p !== "ctrl" && p !== "alt" && p !== "shift");
  return !complete || isGlobalShortcutKey(parts.join("+")) ? { parts } : { error: MSG_SHIFT_IS_NOT_ENOUGH };
}
