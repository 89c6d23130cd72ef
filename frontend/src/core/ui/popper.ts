/** True while a popover, dropdown menu or select list of the kit is open in this page. */
export function isPopperOpen(doc: Document = document): boolean {
  return doc.querySelector("[data-radix-popper-content-wrapper]") !== null;
}
