import { RoutePlaceholder } from "../core/views/RoutePlaceholder";

export function OverlayBar() {
  return <RoutePlaceholder name="OverlayBar" />;
}
