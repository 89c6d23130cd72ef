import { Suspense, lazy, type ComponentType, type ReactNode } from "react";
import { BrowserRouter, Route, Routes } from "react-router-dom";
import { hooked } from "../core/views/TestHook";

// Each window shows one page, so each page's code loads on its own: the overlay bar
// never evaluates the dashboard's pages, and the dashboard's first route does not wait
// for the others (the call transcript's charts, the business documents, the settings).
function page<K extends string>(load: () => Promise<Record<K, ComponentType>>, name: K) {
  return lazy(() => load().then((m) => ({ default: m[name] })));
}

const OverlayBar = page(() => import("../overlay/OverlayBar"), "OverlayBar");
const DashboardShell = page(() => import("../dashboard/DashboardShell"), "DashboardShell");
const DashboardPage = page(() => import("../dashboard/DashboardPage"), "DashboardPage");
const CallsPage = page(() => import("../dashboard/calls/CallsPage"), "CallsPage");
const CallTranscriptPage = page(() => import("../dashboard/calls/CallTranscriptPage"), "CallTranscriptPage");
const SystemPromptsPage = page(() => import("../dashboard/prompts/SystemPromptsPage"), "SystemPromptsPage");
const ShortcutsPage = page(() => import("../dashboard/settings/shortcuts/ShortcutsPage"), "ShortcutsPage");
const ScreenshotPage = page(() => import("../dashboard/settings/screenshot/ScreenshotPage"), "ScreenshotPage");
const BusinessSettingsPage = page(() => import("../business/BusinessSettingsPage"), "BusinessSettingsPage");
const SettingsPage = page(() => import("../dashboard/settings/general/SettingsPage"), "SettingsPage");
const AudioSettingsPage = page(() => import("../dashboard/settings/audio/AudioSettingsPage"), "AudioSettingsPage");
const ResponseSettingsPage = page(() => import("../dashboard/responses/ResponseSettingsPage"), "ResponseSettingsPage");
const PlaybookPage = page(() => import("../business/playbook/PlaybookPage"), "PlaybookPage");
const DevSpacePage = page(() => import("../dashboard/settings/providers/DevSpacePage"), "DevSpacePage");
const SalesCompanionPage = page(() => import("../dashboard/companion/SalesCompanionPage"), "SalesCompanionPage");

function view(name: string, Page: ComponentType): ReactNode {
  return hooked(name, <Suspense fallback={null}><Page /></Suspense>);
}

export function AppRoutes() {
  return (
    <Routes>
      <Route path="/" element={view("OverlayBar", OverlayBar)} />
      <Route element={<Suspense fallback={null}><DashboardShell /></Suspense>}>
        <Route path="/dashboard" element={view("DashboardPage", DashboardPage)} />
        <Route path="/chats" element={view("CallsPage", CallsPage)} />
        <Route path="/system-prompts" element={view("SystemPromptsPage", SystemPromptsPage)} />
        <Route path="/chats/view/:conversationId" element={view("CallTranscriptPage", CallTranscriptPage)} />
        <Route path="/calls/view/:conversationId" element={view("CallTranscriptPage", CallTranscriptPage)} />
        <Route path="/shortcuts" element={view("ShortcutsPage", ShortcutsPage)} />
        <Route path="/screenshot" element={view("ScreenshotPage", ScreenshotPage)} />
        <Route path="/business-settings" element={view("BusinessSettingsPage", BusinessSettingsPage)} />
        <Route path="/settings" element={view("SettingsPage", SettingsPage)} />
        <Route path="/audio" element={view("AudioSettingsPage", AudioSettingsPage)} />
        <Route path="/responses" element={view("ResponseSettingsPage", ResponseSettingsPage)} />
        <Route path="/playbook" element={view("PlaybookPage", PlaybookPage)} />
        <Route path="/dev-space" element={view("DevSpacePage", DevSpacePage)} />
        <Route path="/ai-employee" element={view("SalesCompanionPage", SalesCompanionPage)} />
      </Route>
    </Routes>
  );
}

export function AppRouter() {
  return (
    <BrowserRouter>
      <AppRoutes />
    </BrowserRouter>
  );
}
