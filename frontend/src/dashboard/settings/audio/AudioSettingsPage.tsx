import { PageLayout } from "../../../core/views/PageLayout";
import { AudioDevicePanel, AudioNotes } from "./AudioDevicePanel";

export function AudioSettingsPage() {
  return (
    <div data-view="AudioSettingsPage" className="h-full">
      <PageLayout title="Audio Settings" description="Configure your audio input and output devices for voice interaction and system audio capture.">
        <AudioDevicePanel />
        <AudioNotes />
      </PageLayout>
    </div>
  );
}
