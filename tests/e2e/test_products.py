"""A product with a PDF and a text document in the real program: saved through the business settings
page, its documents read into a question's context, its files removed with it."""

import base64
import os
import sqlite3
import stat
import unittest
import zlib

from data_probe import install_probe, probe_call
from harness import HalvoraApp, wait_until


def pdf_with_content(content: bytes, filters: str = "", uses: int = 1) -> bytes:
    """A valid PDF of one page whose content stream holds `content`, with `filters` in its dictionary,
    named `uses` times in the page's contents."""
    contents = " ".join(["4 0 R"] * uses)
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        f"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents [{contents}] /Resources << /Font << /F1 5 0 R >> >> >>".encode(),
        f"<< /Length {len(content)} {filters} >>\nstream\n".encode() + content + b"\nendstream",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    ]
    out = b"%PDF-1.4\n"
    offsets = []
    for i, body in enumerate(objects):
        offsets.append(len(out))
        out += f"{i + 1} 0 obj\n".encode() + body + b"\nendobj\n"
    xref = len(out)
    out += f"xref\n0 {len(objects) + 1}\n0000000000 65535 f \n".encode() + "".join(f"{o:010d} 00000 n \n" for o in offsets).encode()
    out += f"trailer\n<< /Size {len(objects) + 1} /Root 1 0 R >>\nstartxref\n{xref}\n%%EOF\n".encode()
    return out


def make_pdf(lines: list[str]) -> bytes:
    """A small valid PDF whose one page shows `lines` in Helvetica."""
    def esc(s: str) -> str:
        return s.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)")
    stream = "\n".join(["BT", "/F1 18 Tf", "72 720 Td", "22 TL"]
                       + [("T* " if i else "") + f"({esc(line)}) Tj" for i, line in enumerate(lines)] + ["ET"])
    return pdf_with_content(stream.encode("latin-1"))


def deflated_blanks(mebibytes: int) -> bytes:
    """Zlib data of `mebibytes` MiB of blanks in about 1 KB each: one flushed piece, repeated."""
    def raw(data: bytes, mode: int) -> bytes:
        c = zlib.compressobj(9, zlib.DEFLATED, -15)
        return c.compress(data) + c.flush(mode)
    piece = raw(b" " * (1 << 20), zlib.Z_FULL_FLUSH)
    return b"\x78\x9c" + raw(b"BT ", zlib.Z_FULL_FLUSH) + piece * mebibytes + raw(b" ET", zlib.Z_FINISH) + bytes(4)


# Page helpers: controlled inputs need the native setter; Radix triggers react to mouse/pointer down.
JS_HELPERS = """
window.__e2eUi = {
  byText(sel, text, root = document) {
    return [...root.querySelectorAll(sel)].find((e) => e.textContent.trim() === text);
  },
  fill(el, value) {
    const proto = el instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
    Object.getOwnPropertyDescriptor(proto, "value").set.call(el, value);
    el.dispatchEvent(new Event("input", { bubbles: true }));
  },
  press(el) {
    el.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true, button: 0, pointerType: "mouse" }));
    el.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, button: 0 }));
    el.dispatchEvent(new PointerEvent("pointerup", { bubbles: true, button: 0, pointerType: "mouse" }));
    el.dispatchEvent(new MouseEvent("mouseup", { bubbles: true, button: 0 }));
    el.click();
  },
};
return true;
"""


class Products(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.app = HalvoraApp()
        cls.app.start()
        cls.app.wait_for_window("dashboard")
        cls.app.wait_for_window("main")

    @classmethod
    def tearDownClass(cls):
        cls.app.stop()

    def js(self, script, *args):
        return self.app.run_js("dashboard", script, *args)

    def wait_js(self, script, *args, timeout=15):
        self.assertTrue(wait_until(lambda: self.js(script, *args), timeout=timeout, interval=0.1), script)

    def open_new_product_dialog(self):
        self.js("history.pushState({}, '', '/business-settings'); dispatchEvent(new PopStateEvent('popstate')); return true")
        self.wait_js("return !!document.querySelector('[data-view=\"BusinessSettingsPage\"]')")
        self.js(JS_HELPERS)
        self.js("__e2eUi.press(__e2eUi.byText('[role=tab]', 'Products')); return true")
        self.wait_js("return document.body.innerText.includes('No products yet')")
        self.js("__e2eUi.byText('button', 'Add Product').click(); return true")
        self.wait_js("return !!document.querySelector('[data-testid=product-dialog]')")

    def pick(self, files):
        """Puts `files` ({name: bytes}) into the dialog's document picker."""
        self.js("""
            const [files] = arguments;
            const dt = new DataTransfer();
            for (const [name, data] of Object.entries(files))
                dt.items.add(new File([Uint8Array.from(atob(data), (c) => c.charCodeAt(0))], name));
            const input = document.querySelector("[data-testid=document-picker]");
            input.files = dt.files;
            input.dispatchEvent(new Event("change", { bubbles: true }));
            return true;
        """, {name: base64.b64encode(data).decode() for name, data in files.items()})

    def test_a_pdf_that_unpacks_to_a_gibibyte_is_refused_with_the_reason(self):
        self.open_new_product_dialog()
        self.pick({"Bomb.pdf": pdf_with_content(deflated_blanks(1024), "/Filter /FlateDecode")})
        self.wait_js("return document.body.innerText.includes("
                     "'\"Bomb.pdf\" could not be read: one of its parts unpacks to more than 64 MB')", timeout=60)
        self.assertFalse(self.js("return document.body.innerText.includes('Files to attach')"))
        self.js("__e2eUi.byText('[data-testid=product-dialog] button', 'Cancel').click(); return true")
        self.wait_js("return !document.querySelector('[data-testid=product-dialog]')")

    def test_a_pdf_whose_small_content_is_named_many_times_is_refused_and_the_next_file_read(self):
        self.open_new_product_dialog()
        self.pick({"Repeated.pdf": pdf_with_content(deflated_blanks(60), "/Filter /FlateDecode", uses=16),
                   "Prices.pdf": make_pdf(["Starter tier: 19 per seat"])})
        self.wait_js("return document.body.innerText.includes('Files to attach (1)')", timeout=60)
        text = self.js("return document.querySelector('[data-testid=product-dialog]').innerText")
        self.assertIn('"Repeated.pdf" could not be read: it unpacks to more than 512 MB', text)
        self.assertIn("Prices.pdf", text)
        self.js("__e2eUi.byText('[data-testid=product-dialog] button', 'Cancel').click(); return true")
        self.wait_js("return !document.querySelector('[data-testid=product-dialog]')")

    def test_product_documents_reach_the_context_and_go_with_the_product(self):
        app = self.app
        self.open_new_product_dialog()
        self.js("__e2eUi.fill(document.getElementById('product-name'), 'Pro');"
                "__e2eUi.fill(document.getElementById('product-pricing'), '$49/seat'); return true")

        self.pick({"Price List.pdf": make_pdf(["Enterprise tier: 49 per seat", "Volume discounts above 500 seats"]),
                   "notes.txt": b"Renewals happen in March."})
        self.wait_js("return document.body.innerText.includes('Files to attach (2)')", timeout=30)
        self.js("const d = document.querySelector('[data-testid=product-dialog]');"
                "__e2eUi.byText('button', 'Add Product', d).click(); return true")
        self.wait_js("return !document.querySelector('[data-testid=product-dialog]')", timeout=30)
        self.wait_js("return document.body.innerText.includes('1 product')")

        with sqlite3.connect(app.app_data / "Halvora.db") as c:
            (product_id,) = c.execute("SELECT id FROM products WHERE name = 'Pro'").fetchone()
            files = [r[0] for r in c.execute(
                "SELECT s.source_value FROM rag_sources s JOIN product_rag_links l ON l.rag_source_id = s.id "
                "WHERE l.product_id = ? ORDER BY s.title", (product_id,))]
        docs = app.app_data / "documents"
        self.assertEqual(len(files), 2)
        for f in files:
            self.assertEqual(os.path.dirname(f), str(docs))
            self.assertEqual(stat.S_IMODE(os.stat(f).st_mode), 0o600)
        self.assertEqual(stat.S_IMODE(os.stat(docs).st_mode), 0o700)
        with open(files[0], encoding="utf-8") as f:
            self.assertIn("Enterprise tier: 49 per seat", f.read())

        # A question in the overlay window: its context holds both documents.
        install_probe(app, "main")
        built = probe_call(app, "main", "buildContext", {
            "userInput": "What does the enterprise tier cost per seat?", "conversationMessages": [],
            "selectedProvider": {"provider": "", "variables": {}}, "sessionProductId": product_id})
        self.assertTrue(built["ok"], built)
        prompt = built["value"]["systemPrompt"]
        self.assertIn("## Retrieved Knowledge", prompt)
        self.assertIn("## Knowledge Source: Price List.pdf\n(local file)\n\n", prompt)
        self.assertIn("Enterprise tier: 49 per seat", prompt)
        self.assertIn("## Knowledge Source: notes.txt\n(local file)\n\nRenewals happen in March.", prompt)

        # Deleting it in the page removes its sources and files.
        self.js("__e2eUi.press(document.querySelector('[aria-label=\"Actions for Pro\"]')); return true")
        self.wait_js("return !!__e2eUi.byText('[role=menuitem]', 'Delete')")
        self.js("__e2eUi.byText('[role=menuitem]', 'Delete').click(); return true")
        self.wait_js("return document.body.innerText.includes('Are you sure you want to delete \"Pro\"?')")
        self.js("__e2eUi.byText('[role=dialog] button', 'Delete').click(); return true")
        self.wait_js("return document.body.innerText.includes('No products yet')")
        for f in files:
            self.assertFalse(os.path.exists(f), f)
        with sqlite3.connect(app.app_data / "Halvora.db") as c:
            self.assertEqual(c.execute("SELECT COUNT(*) FROM rag_sources").fetchone(), (0,))


if __name__ == "__main__":
    unittest.main()
