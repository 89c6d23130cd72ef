import { pause } from "../../state/timers";

/** Offers a text file as a download (the shell saves page downloads in the user's download folder). */
export function saveTextFile(name: string, text: string, type: string): void {
  try {
    const url = URL.createObjectURL(new Blob([text], { type }));
    const a = document.createElement("a");
    a.href = url;
    a.download = name;
    a.click();
    // Frees the file's address once the download has it; nothing to stop.
    void pause(10_000).then(() => URL.revokeObjectURL(url));
  } catch (e) {
    console.error("Failed to save file:", e);
  }
}
