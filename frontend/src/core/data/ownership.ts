// Which view of this page writes an opened conversation: at most one at a time, so two views
// never save the same conversation over each other (the overlay chat and the live call share a page).

export type ConversationOwner = "overlay-chat" | "live-call" | "dashboard-chat" | (string & {});

const owners = new Map<string, ConversationOwner>();
const listeners = new Set<(id: string, owner: ConversationOwner | undefined) => void>();

/** Tells a view when a conversation changes hands (for instance so it stops writing one taken from it). */
export function onOwnershipChange(listener: (id: string, owner: ConversationOwner | undefined) => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

function changed(id: string, owner: ConversationOwner | undefined): void {
  for (const l of [...listeners]) l(id, owner);
}

/** Takes the conversation for `owner`; false when another view holds it. */
export function claimConversation(id: string, owner: ConversationOwner): boolean {
  const current = owners.get(id);
  if (current !== undefined && current !== owner) return false;
  if (current === undefined) {
    owners.set(id, owner);
    changed(id, owner);
  }
  return true;
}

/** Hands the conversation over to `owner`, whoever held it (the user opened it there). */
export function takeConversation(id: string, owner: ConversationOwner): ConversationOwner | undefined {
  const previous = owners.get(id);
  if (previous === owner) return undefined;
  owners.set(id, owner);
  changed(id, owner);
  return previous;
}

export function releaseConversation(id: string, owner: ConversationOwner): void {
  if (owners.get(id) !== owner) return;
  owners.delete(id);
  changed(id, undefined);
}

/** True when `owner` may save the conversation: it holds it, or nobody does. */
export function maySave(id: string, owner: ConversationOwner): boolean {
  const current = owners.get(id);
  return current === undefined || current === owner;
}
