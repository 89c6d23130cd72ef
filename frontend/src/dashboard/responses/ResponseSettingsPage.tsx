import { Check } from "lucide-react";
import { useEffect, useState, type ReactNode } from "react";
import { RESPONSE_LANGUAGES, RESPONSE_LENGTHS } from "../../core/engines/compose";
import { DEFAULT_RESPONSE_SETTINGS, getResponseSettings, setAutoScroll, setResponseLanguage, setResponseLength } from "../../core/settings/responseSettings";
import { Switch } from "../../core/ui/switch";
import { Tooltip, TooltipContent, TooltipProvider, TooltipTrigger } from "../../core/ui/tooltip";
import { cn } from "../../core/ui/cn";
import { OptionSelect } from "../../core/views/OptionSelect";
import { PageLayout } from "../../core/views/PageLayout";

const LANGUAGE_OPTIONS = RESPONSE_LANGUAGES.map((l) => ({ value: l.id, label: `${l.flag} ${l.name}` }));

function Section({ title, description, children, testId }: { title: string; description: string; children: ReactNode; testId: string }) {
  return (
    <section className="flex flex-col gap-3" data-testid={testId}>
      <div className="flex flex-col gap-1">
        <h2 className="text-lg font-semibold">{title}</h2>
        <p className="text-sm text-muted-foreground">{description}</p>
      </div>
      {children}
    </section>
  );
}

function ResponseLengthSection() {
  const [chosen, setChosen] = useState<string>(DEFAULT_RESPONSE_SETTINGS.responseLength);
  useEffect(() => setChosen(getResponseSettings().responseLength), []);
  return (
    <Section
      testId="response-length"
      title="Response Length"
      description="Control how detailed the AI responses should be. Changes apply to all new conversations and will influence how the AI structures responses"
    >
      <div className="grid grid-cols-1 gap-3 sm:grid-cols-3">
        {RESPONSE_LENGTHS.map((length) => {
          const selected = length.id === chosen;
          return (
            <button
              key={length.id}
              type="button"
              aria-pressed={selected}
              data-length={length.id}
              onClick={() => setChosen(setResponseLength(length.id).responseLength)}
              className={cn(
                "surface-card relative flex flex-col gap-1 rounded-xl border p-4 text-left transition-colors hover:border-primary/60",
                selected && "border-primary ring-1 ring-primary",
              )}
            >
              {selected && (
                <span className="absolute right-3 top-3 flex size-5 items-center justify-center rounded-full bg-green-600 text-white" aria-hidden="true">
                  <Check className="size-3.5" />
                </span>
              )}
              <span className="pr-6 font-medium">{length.title}</span>
              <span className="text-sm text-muted-foreground">{length.description}</span>
            </button>
          );
        })}
      </div>
    </Section>
  );
}

function ResponseLanguageSection() {
  const [language, setLanguage] = useState(DEFAULT_RESPONSE_SETTINGS.language);
  useEffect(() => setLanguage(getResponseSettings().language), []);
  return (
    <Section
      testId="response-language"
      title="Response Language"
      description="Select the language for AI responses. Setting applies globally to all providers and conversations. Language support may vary depending on your selected LLM provider"
    >
      <div className="max-w-sm">
        <OptionSelect
          aria-label="Response Language"
          options={LANGUAGE_OPTIONS}
          value={language}
          placeholder="Select a language"
          onChange={(id) => setLanguage(setResponseLanguage(id).language)}
        />
      </div>
    </Section>
  );
}

function AutoScrollSection() {
  const [enabled, setEnabled] = useState(DEFAULT_RESPONSE_SETTINGS.autoScroll);
  useEffect(() => setEnabled(getResponseSettings().autoScroll), []);
  const hint = enabled ? "Toggle to disable auto-scroll" : "Toggle to enable auto-scroll";
  return (
    <Section
      testId="auto-scroll"
      title="Auto-Scroll Behavior"
      description="Control whether responses automatically scroll to the bottom. This setting applies immediately and controls whether responses automatically scroll to the latest content as it streams"
    >
      <div className="surface-card flex items-center justify-between gap-4 rounded-xl border p-4">
        <div className="flex flex-col gap-1">
          <span className="font-medium">{enabled ? "Auto-Scroll Enabled" : "Auto-Scroll Disabled"}</span>
          <span className="text-sm text-muted-foreground">
            {enabled ? "Responses will automatically scroll to the bottom as they arrive" : "Responses will stay at your current scroll position"}
          </span>
        </div>
        <TooltipProvider>
          <Tooltip>
            <TooltipTrigger asChild>
              <Switch aria-label={hint} checked={enabled} onCheckedChange={(on) => setEnabled(setAutoScroll(on).autoScroll)} />
            </TooltipTrigger>
            <TooltipContent>{hint}</TooltipContent>
          </Tooltip>
        </TooltipProvider>
      </div>
    </Section>
  );
}

export function ResponseSettingsPage() {
  return (
    <div data-view="ResponseSettingsPage" className="h-full">
      <PageLayout title="Response Settings" description="Customize how AI generates and displays responses">
        <ResponseLengthSection />
        <ResponseLanguageSection />
        <AutoScrollSection />
      </PageLayout>
    </div>
  );
}
