// Who holds each conversation, as the ownership rule announces it: tests read it here, the page
// asks the rule itself (claim, maySave). Listening from import on, it hears every change a test makes.
import { onOwnershipChange, type ConversationOwner } from "../../src/core/data/ownership";

const owners = new Map<string, ConversationOwner>();
onOwnershipChange((id, owner) => void (owner === undefined ? owners.delete(id) : owners.set(id, owner)));

export const conversationOwner = (id: string): ConversationOwner | undefined => owners.get(id);
