import "./styles.css";
import { windowLabel } from "./core/host";
import { ThemeStore } from "./core/theme/store";
import { showFirstFrame, showNoCallsFrame } from "./boot/firstFrame";
import { selectionMonitorIndex } from "./boot/label";
import { browserStorage } from "./core/settings/storage";
import { holdsNoCall, legacyHistoryPending, startFirstListRead } from "./dashboard/calls/firstListRead";

// The theme and the dashboard's frame are in place before React and the pages load.
const root = document.getElementById("root")!;
const label = windowLabel();
const theme = selectionMonitorIndex(label) === undefined ? new ThemeStore() : undefined;
theme?.start();
let started = false;
const start = () => {
  if (started) return;
  started = true;
  void import("./boot/boot").then(({ boot }) => boot(root, theme));
};
// With the frame shown, the page's code waits for it to be painted (one frame), since
// evaluating that code would otherwise hold the paint back. A window that does not paint
// (hidden) gets no frame callback, hence the timer.
if (showFirstFrame(root, label, window.location.pathname)) {
  // The frame is the call list's: its rows are read while the page's code loads, and with no
  // call the frame shows the list's page at once.
  if (!legacyHistoryPending(browserStorage)) {
    startFirstListRead().promise.then(
      (rows) => holdsNoCall(rows) && showNoCallsFrame(root),
      () => undefined,
    );
  }
  requestAnimationFrame(() => setTimeout(start, 0));
  setTimeout(start, 100);
} else start();
