export function SelectionOverlay({ monitorIndex }: { monitorIndex: number }) {
  return <div data-view="SelectionOverlay" data-monitor={monitorIndex} className="fixed inset-0" />;
}
