/// <reference types="vite/client" />
interface ImportMetaEnv {
  readonly VITE_ERROR_REPORTING_DSN?: string;
  readonly VITE_SIDEBAR_LINKS?: string;
}
