import { describe, expect, it } from "vitest";
import { heldIdOf, heldIdsIn, imageSource } from "./heldImages";

const ID = "0123456789abcdef0123456789abcdef";

describe("held screenshots", () => {
  it.each<[string, string | null]>([
    [`held-image:${ID}`, ID],
    ["iVBORw0KGgo=", null],
    [`held-image:${ID.toUpperCase()}`, null],
    [`held-image:${ID}0`, null],
    [`held-image:${ID.slice(1)}`, null],
    [` held-image:${ID}`, null],
    [`held-image:../${ID}`, null],
    ["", null],
  ])("%s names %s", (data, id) => {
    expect(heldIdOf(data)).toBe(id);
  });

  it("shows a held picture from its URL on the app origin and base64 from a data URL", () => {
    expect(imageSource("image/png", `held-image:${ID}`)).toBe(`/held/${ID}.preview.png`);
    expect(imageSource("image/jpeg", "QUJD")).toBe("data:image/jpeg;base64,QUJD");
    expect(heldIdsIn(["QUJD", `held-image:${ID}`, "held-image:nope"])).toEqual([ID]);
  });
});
