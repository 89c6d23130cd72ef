import { app } from "./host";

export async function getAppVersion(): Promise<string> {
  try {
    const v = await app.version();
    return typeof v === "string" && v ? v : "Unknown";
  } catch (e) {
    console.error("Failed to get app version:", e);
    return "Unknown";
  }
}
