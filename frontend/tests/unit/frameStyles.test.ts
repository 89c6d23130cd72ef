import { describe, expect, it } from "vitest";
import { frameStyles, inlineFrameStyles, markupClasses, selectorFits } from "../../build/frameStyles";

describe("the frame's rules", () => {
  const classes = markupClasses(['<div class="flex w-[240px] hover:bg-accent/50 2xl"><nav class="p-2 &quot;q&quot;"></nav></div>']);

  it.each([
    [".flex", true],
    [".flex.p-2", true],
    [".hover\\:bg-accent\\/50:hover", true],
    [".w-\\[240px\\]", true],
    [".\\32 xl", true],
    ['.\\"q\\"', true],
    ["html, :root", true],
    ['a[href$=".pdf"]', true],
    [".flex:not(.missing)", true],
    [":where(.dark, .dark *) .flex", true],
    [".flex > .missing", false],
    [".missing:hover", false],
    [".missing .flex", false],
  ])("%s fits the frame: %s", (selector, fits) => {
    expect(selectorFits(selector, classes)).toBe(fits);
  });

  it("keep what the frame's markup can use, with the layer order, custom properties, font faces and its animations", () => {
    const css = [
      "@layer theme, base, utilities;",
      "@layer theme{:root,:host{--color-x:red}}",
      "@font-face{font-family:F;src:url(/f.woff2)}",
      "@property --tw-x{syntax:'*';inherits:false}",
      "@layer base{*,:before{box-sizing:border-box}body{margin:0}}",
      "@layer utilities{.flex{display:flex}.grid{display:grid}.p-2{padding:.5rem;animation:spin 1s}.hidden{display:none}",
      "@media (width>=40rem){.sm\\:grid{display:grid}.flex{gap:1px}}}",
      "@keyframes spin{to{rotate:1turn}}@keyframes pulse{50%{opacity:.5}}",
      ".dark .flex{color:white}.grid .flex{color:blue}",
    ].join("");
    const kept = frameStyles(css, ['<div class="flex"><nav class="p-2"></nav></div>']);
    for (const part of [
      "@layer theme, base, utilities;",
      "--color-x:red",
      "@font-face",
      "@property --tw-x",
      "box-sizing:border-box",
      "body{margin:0}",
      ".flex{display:flex}",
      "animation:spin",
      "@media (width>=40rem){.flex{gap:1px}}",
      "@keyframes spin",
      ".dark .flex{color:white}",
    ])
      expect(kept).toContain(part);
    for (const part of [".grid", ".hidden", "sm\\:grid", "pulse"]) expect(kept).not.toContain(part);
  });

  it("go inline in the document, whose blocking sheet link becomes a preload hint; the other hints stay", () => {
    const html = [
      '<head><script type="module" crossorigin src="/assets/index-a.js"></script>',
      '<link rel="stylesheet" crossorigin href="/assets/index-b.css">',
      '<link rel="modulepreload" crossorigin href="/assets/boot-c.js"></head>',
    ].join("\n");
    const out = inlineFrameStyles(html, "/assets/index-b.css", ".flex{display:flex}</style>");
    expect(out).not.toContain('rel="stylesheet"');
    expect(out).toContain('<style data-first-frame-styles>.flex{display:flex}<\\/style></style>');
    expect(out).toContain('<link rel="preload" as="style" crossorigin href="/assets/index-b.css" data-app-styles>');
    expect(out).toContain('<link rel="modulepreload" crossorigin href="/assets/boot-c.js">');
    expect(out.indexOf("<style")).toBeLessThan(out.indexOf('rel="preload"'));
    expect(() => inlineFrameStyles(html, "/assets/other.css", "")).toThrow(/no stylesheet link/);
  });
});
