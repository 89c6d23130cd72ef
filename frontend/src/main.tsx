import "./styles.css";
import { initErrorReporting, installGlobalErrorHandlers } from "./core/errorReporting";
import { windowLabel } from "./core/host";
import { ThemeStore } from "./core/theme/store";
import { loadAppStyles } from "./boot/appStyles";
import { showFirstFrame, showNoCallsFrame } from "./boot/firstFrame";
import { selectionMonitorIndex } from "./boot/label";
import { startAfterFirstFrame } from "./boot/startAfterFirstFrame";
import { startBarStartupDuties } from "./boot/barStartupDuties";
import { browserStorage } from "./core/settings/storage";
import { holdsNoCall, legacyHistoryPending, startFirstListRead } from "./dashboard/calls/firstListRead";

// Error reporting comes first, so a failure while the first frame is made is reported too. Its
// client loads with the app's code, once the first frame is up, and sends what came before.
let loadReporter = () => {};
initErrorReporting(undefined, (load) => (loadReporter = load));
installGlobalErrorHandlers();

// The theme and the dashboard's frame are in place before React and the pages load.
const root = document.getElementById("root")!;
const appStyles = loadAppStyles();
const label = windowLabel();
const theme = selectionMonitorIndex(label) === undefined ? new ThemeStore() : undefined;
theme?.start();
// The bar's page loads only once the dashboard's content is painted, so the dashboard registers
// the global shortcuts that show it. They are asked for before anything else, and the dashboard's content (the call list's
// page in the frame, the app's first render) waits for the answer: a shortcut pressed as soon as
// the content is on screen works.
const shortcutsRegistered = label === "dashboard" ? startBarStartupDuties().shortcutsRegistered : Promise.resolve();
// The app's first render waits for the full stylesheet.
const start = () => {
  loadReporter();
  void Promise.all([import("./boot/boot"), appStyles]).then(([{ boot }]) => boot(root, theme, shortcutsRegistered));
};
if (showFirstFrame(root, label, window.location.pathname)) {
  // The frame is the call list's: its rows are read while the page's code loads, and with no
  // call the frame shows the list's page at once.
  const noCallsShown = legacyHistoryPending(browserStorage)
    ? Promise.resolve(false)
    : startFirstListRead().promise.then(
        async (rows) => {
          await shortcutsRegistered;
          return holdsNoCall(rows) && showNoCallsFrame(root);
        },
        () => false,
      );
  startAfterFirstFrame(start, noCallsShown);
} else start();
