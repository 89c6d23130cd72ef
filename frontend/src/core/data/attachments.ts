// Files attached to a chat question, read into memory until the question goes out.
import { readAsBase64 } from "../host/base64";
import type { AttachedFile } from "./conversations";
import { makeAttachmentId } from "./ids";

export type { AttachedFile };

/** The file as an attachment. */
export async function readAttachment(file: File): Promise<AttachedFile> {
  return { id: makeAttachmentId(), name: file.name, type: file.type, base64: await readAsBase64(file), size: file.size };
}

/** The images of the attachments, as the engines send them. */
export const imagesOf = (files: AttachedFile[]): string[] => files.filter((f) => f.type.startsWith("image/")).map((f) => f.base64);
