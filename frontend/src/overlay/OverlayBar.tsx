import { RoutePlaceholder } from "../core/views/RoutePlaceholder";
import { UpdaterPanel } from "../dashboard/settings/updater/UpdaterPanel";

export function OverlayBar() {
  return (
    <div className="flex items-center gap-2">
      <RoutePlaceholder name="OverlayBar" />
      <UpdaterPanel />
    </div>
  );
}
