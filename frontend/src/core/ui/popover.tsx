import * as PopoverPrimitive from "@radix-ui/react-popover";
import type { ComponentProps } from "react";
import { cn } from "./cn";

export const Popover = PopoverPrimitive.Root;
export const PopoverTrigger = PopoverPrimitive.Trigger;
export const PopoverAnchor = PopoverPrimitive.Anchor;

/** The id of every popover panel: the overlay finds its open panels by it to put them away at once. */
export const POPOVER_CONTENT_ID = "popover-content";

export function PopoverContent({ className, align = "center", sideOffset = 4, ...props }: Omit<ComponentProps<typeof PopoverPrimitive.Content>, "id">) {
  return (
    <PopoverPrimitive.Portal>
      <PopoverPrimitive.Content
        align={align}
        sideOffset={sideOffset}
        className={cn("surface-popover z-50 w-72 rounded-md border p-4 shadow-md outline-none", className)}
        {...props}
        id={POPOVER_CONTENT_ID}
      />
    </PopoverPrimitive.Portal>
  );
}
