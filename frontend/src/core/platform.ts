export type Platform = "macos" | "windows" | "linux";

/** The web view's platform text: the newer property when present, else the older one. */
export function platformText(): string {
  if (typeof navigator === "undefined") return "";
  const nav = navigator as Navigator & { userAgentData?: { platform?: string } };
  return nav.userAgentData?.platform || nav.platform || "";
}

export function getPlatform(): Platform {
  const p = platformText().toLowerCase();
  if (p.includes("mac")) return "macos";
  if (p.includes("win")) return "windows";
  return "linux";
}
