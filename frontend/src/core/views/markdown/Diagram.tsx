import { Download } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { Button } from "../../ui/button";
import { CopyButton } from "../CopyButton";
import { saveTextFile } from "./download";
import { interceptLinkClick } from "./links";
import { renderDiagram, type DiagramResult } from "./mermaid";

function isDark(): boolean {
  return typeof document !== "undefined" && document.documentElement.classList.contains("dark");
}

/** A Mermaid diagram with download and copy controls; the source stays visible until it is drawn. */
export function Diagram({ source }: { source: string }) {
  const [result, setResult] = useState<DiagramResult | undefined>(undefined);
  const host = useRef<HTMLDivElement>(null);
  useEffect(() => {
    let live = true;
    setResult(undefined);
    void renderDiagram(source, isDark()).then((r) => {
      if (live) setResult(r);
    });
    return () => {
      live = false;
    };
  }, [source]);
  useEffect(() => {
    if (host.current) host.current.innerHTML = result?.ok ? result.svg : "";
  }, [result]);
  const drawn = result?.ok === true;
  return (
    <div className="md-diagram" data-diagram={result === undefined ? "pending" : drawn ? "drawn" : "failed"}>
      <div className="md-code-bar">
        <span>mermaid</span>
        <span className="flex items-center">
          <Button
            variant="ghost"
            size="icon"
            className="size-6"
            aria-label="Download diagram"
            disabled={!drawn}
            onClick={() => result?.ok && saveTextFile(`diagram-${Date.now()}.svg`, result.svg, "image/svg+xml")}
          >
            <Download />
          </Button>
          <CopyButton content={source} className="size-6" />
        </span>
      </div>
      {/* Links inside a diagram leave through the opener like any other link. */}
      <div ref={host} className="md-diagram-svg" onClickCapture={interceptLinkClick} hidden={!drawn} />
      {!drawn && (
        <pre className="md-code-plain">
          <code>{source}</code>
        </pre>
      )}
      {result?.ok === false && <p className="md-diagram-error">Diagram could not be drawn: {result.message}</p>}
    </div>
  );
}
