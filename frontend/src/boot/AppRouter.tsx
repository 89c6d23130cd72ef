import { BrowserRouter, Route, Routes } from "react-router-dom";
import { DashboardShell } from "../dashboard/DashboardShell";
import { DashboardPage } from "../dashboard/DashboardPage";
import { OverlayBar } from "../overlay/OverlayBar";
import { RoutePlaceholder } from "../core/views/RoutePlaceholder";
import { ResponseSettingsPage } from "../dashboard/responses/ResponseSettingsPage";
import { hooked } from "../core/views/TestHook";
import { SettingsPage } from "../dashboard/settings/general/SettingsPage";
import { AudioSettingsPage } from "../dashboard/settings/audio/AudioSettingsPage";
import { ShortcutsPage } from "../dashboard/settings/shortcuts/ShortcutsPage";
import { ScreenshotPage } from "../dashboard/settings/screenshot/ScreenshotPage";
import { DevSpacePage } from "../dashboard/settings/providers/DevSpacePage";
import { BusinessSettingsPage } from "../business/BusinessSettingsPage";
import { PlaybookPage } from "../business/playbook/PlaybookPage";
import { CallsPage } from "../dashboard/calls/CallsPage";
import { CallTranscriptPage } from "../dashboard/calls/CallTranscriptPage";
import { SystemPromptsPage } from "../dashboard/prompts/SystemPromptsPage";
import { SalesCompanionPage } from "../dashboard/companion/SalesCompanionPage";

const placeholder = (name: string) => hooked(name, <RoutePlaceholder name={name} />);

export function AppRoutes() {
  return (
    <Routes>
      <Route path="/" element={hooked("OverlayBar", <OverlayBar />)} />
      <Route element={<DashboardShell />}>
        <Route path="/dashboard" element={hooked("DashboardPage", <DashboardPage />)} />
        <Route path="/chats" element={hooked("CallsPage", <CallsPage />)} />
        <Route path="/system-prompts" element={hooked("SystemPromptsPage", <SystemPromptsPage />)} />
        <Route path="/chats/view/:conversationId" element={hooked("CallTranscriptPage", <CallTranscriptPage />)} />
        <Route path="/calls/view/:conversationId" element={hooked("CallTranscriptPage", <CallTranscriptPage />)} />
        <Route path="/shortcuts" element={hooked("ShortcutsPage", <ShortcutsPage />)} />
        <Route path="/screenshot" element={hooked("ScreenshotPage", <ScreenshotPage />)} />
        <Route path="/business-settings" element={hooked("BusinessSettingsPage", <BusinessSettingsPage />)} />
        <Route path="/settings" element={hooked("SettingsPage", <SettingsPage />)} />
        <Route path="/audio" element={hooked("AudioSettingsPage", <AudioSettingsPage />)} />
        <Route path="/responses" element={hooked("ResponseSettingsPage", <ResponseSettingsPage />)} />
        <Route path="/playbook" element={hooked("PlaybookPage", <PlaybookPage />)} />
        <Route path="/dev-space" element={hooked("DevSpacePage", <DevSpacePage />)} />
        <Route path="/ai-employee" element={hooked("SalesCompanionPage", <SalesCompanionPage />)} />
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
