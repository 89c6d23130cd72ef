/// <reference types="vite/client" />
interface ImportMetaEnv {
  readonly VITE_ERROR_REPORTING_DSN?: string;
  readonly VITE_SIDEBAR_LINKS?: string;
}
declare module "virtual:first-frame" {
  /** The dashboard frame's markup; empty outside a production build. */
  const markup: string;
  export default markup;
  /** The call list's page showing no call, for the frame's page area; empty outside a production build. */
  export const noCallsMarkup: string;
}
