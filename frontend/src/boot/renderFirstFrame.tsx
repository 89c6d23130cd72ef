// Run at build time only: the dashboard's frame as its first render draws it, for the
// page to show before its code has loaded; and the call list's page showing no call, for
// the frame's page area when the list's early read finds none.
import { renderToStaticMarkup } from "react-dom/server";
import { MemoryRouter } from "react-router-dom";
import { DashboardShell } from "../dashboard/DashboardShell";
import { CallsLayout, NoCalls } from "../dashboard/calls/CallsPage";
import { FIRST_FRAME_PATH } from "./firstFrame";

export interface FirstFrames {
  frame: string;
  /** The page area's content. */
  noCallsPage: string;
}

export function renderFirstFrames(): FirstFrames {
  return {
    frame: renderToStaticMarkup(
      <MemoryRouter initialEntries={[FIRST_FRAME_PATH]}>
        <DashboardShell />
      </MemoryRouter>,
    ),
    noCallsPage: renderToStaticMarkup(
      <MemoryRouter initialEntries={[FIRST_FRAME_PATH]}>
        <CallsLayout>
          <NoCalls isLoading={false} />
        </CallsLayout>
      </MemoryRouter>,
    ),
  };
}
