/**
 * True while a popover, dropdown menu or select list of the kit is open in this page. Tooltips use
 * the same positioning wrapper but do not count: a hover tooltip never keeps a panel open.
 */
export function isPopperOpen(doc: Document = document): boolean {
  for (const wrapper of doc.querySelectorAll("[data-radix-popper-content-wrapper]")) {
    if (!wrapper.querySelector('[role="tooltip"]')) return true;
  }
  return false;
}
