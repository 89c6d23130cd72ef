import { Check, Copy } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { Button } from "../ui/button";

export function CopyButton({ content, className }: { content: string; className?: string }) {
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);
  const copy = async () => {
    try {
      await navigator.clipboard.writeText(content);
    } catch (e) {
      console.error("Failed to copy to clipboard.", e);
      return;
    }
    setCopied(true);
    clearTimeout(timer.current);
    timer.current = setTimeout(() => setCopied(false), 2000);
  };
  return (
    <Button variant="ghost" size="icon" aria-label="Copy to clipboard" className={className} onClick={copy}>
      {copied ? <Check data-testid="copied" /> : <Copy />}
    </Button>
  );
}
