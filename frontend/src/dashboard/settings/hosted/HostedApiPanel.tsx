import { ChevronDown } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { useApp, useAppStore } from "../../../core/app/AppProvider";
import { Badge } from "../../../core/ui/badge";
import { Button } from "../../../core/ui/button";
import { cn } from "../../../core/ui/cn";
import { Input } from "../../../core/ui/input";
import { Popover, PopoverContent, PopoverTrigger } from "../../../core/ui/popover";
import { Switch } from "../../../core/ui/switch";
import { useController } from "../../../core/state/hooks";
import { HostedPanelController, providersPhrase, takesImages } from "./hosted";

export function HostedApiPanel() {
  const settings = useAppStore();
  const on = useApp((s) => s.HalvoraApiEnabled);
  const [state, controller] = useController(
    () => new HostedPanelController({ hostedEnabled: () => settings.getState().HalvoraApiEnabled, setSupportsImages: settings.setSupportsImages }),
  );
  const [open, setOpen] = useState(false);
  const [search, setSearch] = useState("");
  const listRef = useRef<HTMLDivElement>(null);
  useEffect(() => {
    listRef.current?.scrollTo?.({ top: 0 });
  }, [search]);
  const n = state.models.length;
  const phrase = providersPhrase(state.models);
  const q = search.trim().toLowerCase();
  const shown = q
    ? state.models.filter((m) => [m.name, m.provider, m.modality, m.description, m.model].some((t) => typeof t === "string" && t.toLowerCase().includes(q)))
    : state.models;
  return (
    <section className="flex flex-col gap-4" data-testid="hosted-panel">
      {state.error && (
        <div className="rounded-md border border-destructive/40 bg-destructive/10 p-3 text-sm text-destructive" role="alert">
          {state.error}
        </div>
      )}
      <div className="flex flex-col gap-1">
        <h2 className="text-lg font-semibold" data-testid="hosted-heading">
          {state.loading ? "Loading Models..." : `Halvora supports ${n} model${n === 1 ? "" : "s"}`}
        </h2>
        <p className="text-sm text-muted-foreground">
          {state.loading
            ? "Fetching the list of supported models..."
            : phrase
              ? `Access top models from providers like ${phrase}. and select smaller models for faster responses.`
              : "Explore all the models Halvora supports."}
        </p>
      </div>
      <Popover
        open={open}
        modal
        onOpenChange={(o) => {
          setOpen(o);
          if (o) setSearch("");
        }}
      >
        <PopoverTrigger asChild>
          <Button variant="outline" className="w-full justify-between" disabled={state.loading} data-testid="model-picker">
            <span className="truncate">{state.selected?.name ?? "Select pro models"}</span>
            <ChevronDown />
          </Button>
        </PopoverTrigger>
        <PopoverContent align="end" className="p-0" style={{ width: "calc(100vw - 20rem)" }}>
          <div className="border-b p-2">
            <Input placeholder="Select model..." value={search} onChange={(e) => setSearch(e.target.value)} aria-label="Search models" />
          </div>
          <div ref={listRef} className="max-h-80 overflow-y-auto p-1" role="listbox">
            {shown.length === 0 ? (
              <p className="p-4 text-center text-sm text-muted-foreground">No models found. Please try again later.</p>
            ) : (
              shown.map((m) => (
                <button
                  key={m.id || m.model || m.name}
                  type="button"
                  role="option"
                  aria-selected={state.selected?.id === m.id}
                  disabled={!m.isAvailable}
                  title={m.description}
                  onClick={() => {
                    setOpen(false);
                    setSearch("");
                    void controller.choose(m);
                  }}
                  className={cn("flex w-full flex-col gap-1 rounded-md p-2 text-left hover:bg-accent disabled:cursor-not-allowed disabled:opacity-60")}
                >
                  <span className="flex flex-wrap items-center gap-2">
                    <span className="text-sm font-medium">{m.name}</span>
                    <Badge variant="secondary">{m.modality}</Badge>
                    {m.isAvailable ? (
                      <Badge variant="outline" className="text-orange-600">
                        {m.provider}
                      </Badge>
                    ) : (
                      <Badge variant="destructive">Not Available</Badge>
                    )}
                  </span>
                  <span className="line-clamp-2 text-xs text-muted-foreground">{m.description}</span>
                </button>
              ))
            )}
          </div>
        </PopoverContent>
      </Popover>
      {state.selected && (
        <p className="rounded-md border border-amber-500/30 bg-amber-500/10 p-3 text-sm text-amber-700 dark:text-amber-400" data-testid="model-note">
          {takesImages(state.selected)
            ? "This model accepts both text and images as input and generates text responses."
            : "⚠️ This model ONLY accepts text input. Do NOT upload images - they will not work with this model. Use a text+image→text model if you need image support."}
        </p>
      )}
      <div className="flex items-center justify-between gap-4 rounded-lg border p-4">
        <div className="flex flex-col gap-1">
          <span className="text-sm font-medium">{on ? "Disable Halvora API" : "Enable Halvora API"}</span>
          <span className="text-xs text-muted-foreground">{on ? "Using all Halvora APIs for audio, and chat." : "Using all your own AI Providers for audio, and chat."}</span>
        </div>
        <Switch aria-label="Halvora API" checked={on} onCheckedChange={(v) => void settings.setHalvoraApiEnabled(v)} />
      </div>
    </section>
  );
}
