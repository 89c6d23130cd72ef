export { beforeExit, invoke, listen, listenEffect, runStartedAt, windowLabel } from "./bridge";
export type { HalvoraBridge, HostEvent, Unlisten } from "./bridge";
export { httpFetch } from "./http";
export type { HttpInit } from "./http";
export * from "./plugins";
export { bytesToBase64, base64ToBytes, textToBase64 } from "./base64";
export * from "./commands";
