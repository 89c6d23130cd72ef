// Render cost of an answer streamed into the Markdown view: 300 pieces of prose with a table and a
// code block now and then, one frame per three pieces (100 pieces/s at 30 frames/s).
//     npx vitest bench --run src/core/views/markdown
import { act, cleanup, render } from "@testing-library/react";
import { bench, describe, vi } from "vitest";
import { MarkdownRenderer } from "../MarkdownRenderer";

function piece(i: number): string {
  if (i % 40 === 20) return `\n\n| item | value |\n|---|---|\n| w${i} | ${i} |\n\n`;
  if (i % 40 === 30) return `\n\n\`\`\`python\nvalue_${i} = compute(${i})\n\`\`\`\n\nw${i} `;
  return `w${i} `;
}

describe("streamed answer", () => {
  bench(
    "300 pieces, 100 frames",
    () => {
      let frame: FrameRequestCallback | null = null;
      const raf = vi.spyOn(window, "requestAnimationFrame").mockImplementation((cb) => ((frame = cb), 1));
      let text = "";
      const { rerender } = render(<MarkdownRenderer streaming>{text}</MarkdownRenderer>);
      for (let i = 0; i < 300; i++) {
        text += piece(i);
        rerender(<MarkdownRenderer streaming>{text}</MarkdownRenderer>);
        if (i % 3 === 2 && frame) {
          const f: FrameRequestCallback = frame;
          frame = null;
          act(() => f(0));
        }
      }
      cleanup();
      raf.mockRestore();
    },
    { iterations: 5, warmupIterations: 1 },
  );
});
