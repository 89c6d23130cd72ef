// Outside links of the sidebar footer are deployment settings: VITE_SIDEBAR_LINKS holds a JSON
// array of {"label", "url"}; none by default.
export interface OutsideLink {
  label: string;
  url: string;
}

export function outsideLinks(): OutsideLink[] {
  const raw = import.meta.env.VITE_SIDEBAR_LINKS as string | undefined;
  if (!raw) return [];
  try {
    const parsed: unknown = JSON.parse(raw);
    if (!Array.isArray(parsed)) return [];
    return parsed.filter(
      (l): l is OutsideLink => l && typeof l.label === "string" && typeof l.url === "string" && /^https?:\/\//.test(l.url),
    );
  } catch {
    return [];
  }
}
