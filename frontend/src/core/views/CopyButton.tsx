import { Check, Copy } from "lucide-react";
import { useController } from "../state/hooks";
import { Button } from "../ui/button";
import { ClipboardCopyController } from "./ClipboardCopyController";

export function CopyButton({ content, className }: { content: string; className?: string }) {
  const [{ isCopied }, controller] = useController(() => new ClipboardCopyController());
  return (
    <Button variant="ghost" size="icon" aria-label="Copy to clipboard" className={className} onClick={() => void controller.copy(content)}>
      {isCopied ? <Check data-testid="copied" /> : <Copy />}
    </Button>
  );
}
