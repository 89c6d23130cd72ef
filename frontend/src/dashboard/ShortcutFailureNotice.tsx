// Tells the user which global shortcuts do nothing and why, until they dismiss it.
import { Keyboard, X } from "lucide-react";
import { useEffect } from "react";
import { useStore } from "../core/state/hooks";
import { Button } from "../core/ui/button";
import { shortcutFailureNotices, type ShortcutFailureNotices } from "./shortcutFailures";

export function ShortcutFailureNotice({ notices = shortcutFailureNotices }: { notices?: ShortcutFailureNotices }) {
  useStore(notices);
  useEffect(() => {
    void notices.whenListening();
  }, [notices]);
  const groups = notices.groups();
  if (groups.length === 0) return null;
  return (
    <div role="alert" data-testid="shortcut-failure-notice" className="surface-popover fixed right-4 bottom-4 z-50 flex w-[26rem] max-w-[calc(100vw-2rem)] flex-col gap-2 rounded-lg border border-destructive/40 p-4 text-sm shadow-lg">
      <div className="flex items-start justify-between gap-2">
        <p className="flex items-center gap-2 font-semibold">
          <Keyboard className="size-4 text-destructive" aria-hidden="true" />
          Some shortcuts could not be registered
        </p>
        <Button variant="ghost" size="icon" className="size-7 shrink-0" aria-label="Dismiss" title="Dismiss" onClick={notices.dismiss}>
          <X />
        </Button>
      </div>
      <div className="flex max-h-64 flex-col gap-2 overflow-y-auto">
        {groups.map((g) => (
          <div key={g.error} data-failure-reason="">
            <p>{reasonText(g.error)}:</p>
            <ul className="mt-1 flex flex-col gap-0.5 pl-2">
              {g.shortcuts.map((s) => (
                <li key={s.name}>
                  <span className="font-medium">{s.name}</span> <span className="text-muted-foreground">({s.keys})</span>
                </li>
              ))}
            </ul>
          </div>
        ))}
      </div>
      <p className="text-muted-foreground">These keys do nothing here until they are free or changed.</p>
    </div>
  );
}

/** The back end's reason as the start of a sentence. */
function reasonText(error: string): string {
  const text = error.trim() || "Unknown reason";
  return text[0].toUpperCase() + text.slice(1);
}
