import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { Input } from "./input";
import { Label } from "./label";
import { Progress } from "./progress";
import { Tabs, TabsContent, TabsList, TabsTrigger } from "./tabs";
import { Textarea } from "./textarea";
import { hooked } from "../views/TestHook";

describe("ui primitives", () => {
  it("a label names the field it is for", () => {
    render(
      <>
        <Input id="c" />
        <Label htmlFor="c">Company</Label>
      </>,
    );
    expect(screen.getByRole("textbox", { name: "Company" }).id).toBe("c");
  });

  it("tabs show only the chosen panel", () => {
    render(
      <Tabs defaultValue="a">
        <TabsList>
          <TabsTrigger value="a">A</TabsTrigger>
          <TabsTrigger value="b">B</TabsTrigger>
        </TabsList>
        <TabsContent value="a">first</TabsContent>
        <TabsContent value="b">second</TabsContent>
      </Tabs>,
    );
    expect(screen.getByRole("tabpanel").textContent).toBe("first");
    fireEvent.mouseDown(screen.getByRole("tab", { name: "B" }), { button: 0 });
    expect(screen.getByRole("tabpanel").textContent).toBe("second");
  });

  it("progress draws its share of the track", () => {
    render(<Progress value={40} />);
    const bar = screen.getByRole("progressbar");
    expect(bar.getAttribute("data-value")).toBe("40");
    expect((bar.firstElementChild as HTMLElement).style.transform).toBe("translateX(-60%)");
  });

  it("a text area passes its props on", () => {
    render(<Textarea placeholder="Type" defaultValue="x" />);
    expect((screen.getByPlaceholderText("Type") as HTMLTextAreaElement).value).toBe("x");
  });

  it("the test hook throws only for the view it names", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    window.__HALVORA_TEST__ = { renderError: "A" };
    expect(() => render(<>{hooked("A", <p>a</p>)}</>)).toThrow("A failed to render");
    render(<>{hooked("B", <p>b</p>)}</>);
    expect(screen.getByText("b")).toBeTruthy();
    delete window.__HALVORA_TEST__;
  });
});
