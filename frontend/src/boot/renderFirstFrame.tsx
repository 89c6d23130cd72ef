// Run at build time only: the dashboard's frame as its first render draws it, for the
// page to show before its code has loaded.
import { renderToStaticMarkup } from "react-dom/server";
import { MemoryRouter } from "react-router-dom";
import { DashboardShell } from "../dashboard/DashboardShell";
import { FIRST_FRAME_PATH } from "./firstFrame";

export function renderFirstFrame(): string {
  return renderToStaticMarkup(
    <MemoryRouter initialEntries={[FIRST_FRAME_PATH]}>
      <DashboardShell />
    </MemoryRouter>,
  );
}
