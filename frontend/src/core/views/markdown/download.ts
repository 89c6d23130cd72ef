import { fs, opener, path, windowLabel } from "../../host";

/**
 * Saves a text file for the user. In the shell links never navigate the web view, so the file goes
 * to the application's data folder and is shown in the file manager; a plain browser downloads it.
 */
export async function saveTextFile(name: string, text: string, type: string): Promise<void> {
  try {
    if (windowLabel()) {
      const dir = await path.resolveDirectory("AppData", "diagrams");
      await fs.mkdir(dir, { recursive: true });
      const file = await path.join(dir, name);
      await fs.writeTextFile(file, text);
      await opener.revealItemInDir(file);
      return;
    }
    const url = URL.createObjectURL(new Blob([text], { type }));
    const a = document.createElement("a");
    a.href = url;
    a.download = name;
    a.click();
    setTimeout(() => URL.revokeObjectURL(url), 1000);
  } catch (e) {
    console.error("Failed to save file:", e);
  }
}

