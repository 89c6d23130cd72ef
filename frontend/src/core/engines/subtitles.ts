// The words of a subtitle reply (WebVTT or SubRip): the cues' text, without the header, notes,
// cue numbers, timings or styling.

const TIMESTAMP = /^(\d+:)?\d+:\d+[.,]\d+$/;

/** "start --> end", cue settings allowed after the end. */
function isTimingLine(line: string): boolean {
  const arrow = line.indexOf("-->");
  if (arrow < 0) return false;
  const end = line.slice(arrow + 3).trim().split(/[ \t]/)[0];
  return TIMESTAMP.test(line.slice(0, arrow).trim()) && TIMESTAMP.test(end);
}

/** Where a cue's text starts in its block (after the timing line, and the cue's number before it, or in WebVTT its name), or 0 when it is no cue. */
function cueTextStart(block: string[], vtt: boolean): number {
  if (block.length >= 1 && isTimingLine(block[0])) return 1;
  if (block.length >= 2 && isTimingLine(block[1]) && (vtt ? !block[0].includes("-->") : /^\d+$/.test(block[0].trim()))) return 2;
  return 0;
}

function blocksOf(text: string): string[][] {
  const blocks: string[][] = [[]];
  for (const line of text.split(/\r\n|\r|\n/)) {
    if (line.trim() === "") {
      if (blocks[blocks.length - 1].length) blocks.push([]);
    } else {
      blocks[blocks.length - 1].push(line);
    }
  }
  if (!blocks[blocks.length - 1].length) blocks.pop();
  return blocks;
}

// Styling marks (<i>, </b>, <c.loud>, <v Ana>, <00:01.000>) are no words; other text in angle brackets is kept.
const STYLING = /<\/?(?:(?:b|c|font|i|lang|ruby|rt|u|v)(?:[ \t.][^>]*)?|(?:\d+:)?\d+:\d+[.,]\d+)>/g;
const ENTITIES: Record<string, string> = { "&amp;": "&", "&lt;": "<", "&gt;": ">", "&nbsp;": " ", "&lrm;": "", "&rlm;": "" };

function cueLine(line: string, vtt: boolean): string {
  const words = line.replace(STYLING, "");
  return (vtt ? words.replace(/&(?:amp|lt|gt|nbsp|lrm|rlm);/g, (e) => ENTITIES[e]) : words).trim();
}

/**
 * The cue text of a subtitle document, cues in order and lines joined by a blank, or undefined
 * when the text is none. A document begins with the "WEBVTT" line, or each of its blocks is a cue.
 * `typedAsVtt` (the reply said text/vtt) also takes a header with no cues: a silent recording.
 */
export function subtitleText(text: string, typedAsVtt: boolean): string | undefined {
  const body = text.trim().replace(/^\uFEFF\s*/, "");
  const firstLine = body.split(/\r\n|\r|\n/)[0];
  const vtt = /^WEBVTT(?:[ \t]|$)/.test(firstLine);
  const blocks = blocksOf(body);
  // The header's own block may run on into the first cue when no blank line ends it.
  if (vtt) blocks[0].shift();
  const words: string[] = [];
  let anyCue = false;
  for (const block of blocks) {
    const start = cueTextStart(block, vtt);
    if (start === 0) {
      // A WebVTT file also holds its header, notes, styles and regions; a SubRip file only cues.
      if (vtt) continue;
      return undefined;
    }
    anyCue = true;
    for (const line of block.slice(start)) {
      const kept = cueLine(line, vtt);
      if (kept) words.push(kept);
    }
  }
  if (!anyCue && !(vtt && (typedAsVtt || firstLine.trim() === "WEBVTT"))) return undefined;
  return words.join(" ");
}
