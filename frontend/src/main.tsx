import { StrictMode } from "react";
import { createRoot } from "react-dom/client";

declare global {
  interface Window {
    __HALVORA__?: { label?: string };
  }
}

function Placeholder() {
  const label = window.__HALVORA__?.label ?? "";
  return (
    <main style={{ fontFamily: "sans-serif", padding: 16 }}>
      <h1>Halvora</h1>
      <p>
        window: <span data-testid="label">{label}</span>
      </p>
      <p>
        path: <span data-testid="path">{location.pathname}</span>
      </p>
    </main>
  );
}

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <Placeholder />
  </StrictMode>,
);
