import { useState } from "react";
import { Button } from "../ui/button";
import { Dialog, DialogContent, DialogDescription, DialogTitle } from "../ui/dialog";

type Action =
  /** The owner closes the dialog itself once its delete is done (or leaves it open). */
  | { onConfirm: () => void; onDelete?: never; onFailure?: never }
  /** Awaited: "Deleting..." with both buttons off meanwhile; success closes, a failure leaves it open. */
  | { onDelete: () => Promise<unknown>; onFailure?: (error: unknown) => void; onConfirm?: never };

export type DeleteConfirmDialogProps = Action & {
  open: boolean;
  title: string;
  question: string;
  /** A second, quieter paragraph below the question. */
  note?: string;
  onClose: () => void;
  showClose?: boolean;
  role?: "dialog" | "alertdialog";
  "data-view"?: string;
  "data-testid"?: string;
};

export function DeleteConfirmDialog({ open, title, question, note, onClose, onConfirm, onDelete, onFailure, showClose, role, ...data }: DeleteConfirmDialogProps) {
  const [busy, setBusy] = useState(false);
  const confirm = async () => {
    if (!onDelete) {
      onConfirm?.();
      return;
    }
    setBusy(true);
    try {
      await onDelete();
      onClose();
    } catch (e) {
      onFailure?.(e);
    } finally {
      setBusy(false);
    }
  };
  return (
    <Dialog open={open} onOpenChange={(o) => !o && !busy && onClose()}>
      <DialogContent showClose={showClose} role={role ?? "dialog"} {...data}>
        <DialogTitle>{title}</DialogTitle>
        <DialogDescription>{question}</DialogDescription>
        {note && <p className="text-sm text-muted-foreground">{note}</p>}
        <div className="flex justify-end gap-2">
          <Button variant="outline" disabled={busy} onClick={onClose}>
            Cancel
          </Button>
          <Button variant="destructive" disabled={busy} onClick={() => void confirm()}>
            {busy ? "Deleting..." : "Delete"}
          </Button>
        </div>
      </DialogContent>
    </Dialog>
  );
}
