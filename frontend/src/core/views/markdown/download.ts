/** Offers a text file as a download (the shell saves page downloads in the user's download folder). */
export function saveTextFile(name: string, text: string, type: string): void {
  try {
    const url = URL.createObjectURL(new Blob([text], { type }));
    const a = document.createElement("a");
    a.href = url;
    a.download = name;
    a.click();
    // eslint-disable-next-line no-restricted-globals -- frees the file's address once the download has it; nothing to stop
    setTimeout(() => URL.revokeObjectURL(url), 10_000);
  } catch (e) {
    console.error("Failed to save file:", e);
  }
}
