// Reads Word files away from the page: unpacking and parsing a large one would stall the page's
// frames for seconds.
import { readDocx, type ReadLimits, type ReadResult } from "./documentReading";
import { errorText } from "../core/errorText";

export interface DocxRequest {
  data: ArrayBuffer;
  limits: ReadLimits;
}

self.onmessage = async (e: MessageEvent<DocxRequest>) => {
  let reply: ReadResult;
  try {
    reply = await readDocx(e.data.data, e.data.limits);
  } catch (err) {
    reply = { ok: false, reason: errorText(err, String(err)) };
  }
  (self as unknown as Worker).postMessage(reply);
};
