/** Stand-in for a view that is not built yet; names the view so a window shows where it is. */
export function RoutePlaceholder({ name }: { name: string }) {
  return (
    <div data-view={name} className="p-4 text-sm text-muted-foreground">
      {name}
    </div>
  );
}
