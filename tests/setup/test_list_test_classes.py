"""The test classes halvora_e2e makes entries of, read from a file's source."""
import pathlib
import subprocess
import sys
import tempfile
import textwrap
import unittest

LISTER = pathlib.Path(__file__).resolve().parents[1] / "support" / "list_test_classes.py"

SIBLING = """
import unittest
class Journey(unittest.TestCase):
    def start(self): pass
class Checks(unittest.TestCase):
    def test_one(self): pass
"""

FILE = """
import unittest
import sibling
from sibling import Journey, Checks as Borrowed
from elsewhere import Unknown

class FakeService:                       # a helper, no tests
    def handle(self): pass
class Base(unittest.TestCase):           # shared steps only
    def step(self): pass
class Own(unittest.TestCase):
    def test_a(self): pass
class Inherits(Own):                     # the tests of a class of this file
    pass
class OnlySteps(Base):
    pass
class FromSibling(Journey):              # steps from a sibling, tests of its own
    def test_b(self): pass
class FromSiblingTests(Borrowed):        # tests from a sibling, by an imported name
    pass
class ViaModule(sibling.Checks):         # tests from a sibling, through the module
    pass
class StepsViaModule(sibling.Journey):
    pass
class FromNowhere(Unknown):              # a base that is no file here is not guessed at
    pass
class Later(unittest.TestCase):
    async def test_c(self): pass
class Mixin:                             # tests for the cases built on it, no case itself
    def test_d(self): pass
class OnMixin(Mixin, unittest.TestCase):
    pass
class OnMixinAlone(Mixin):
    pass
"""


class ListedClasses(unittest.TestCase):
    def test_test_cases_with_own_or_inherited_tests_in_file_order(self):
        with tempfile.TemporaryDirectory() as d:
            (pathlib.Path(d) / "sibling.py").write_text(textwrap.dedent(SIBLING))
            (pathlib.Path(d) / "test_x.py").write_text(textwrap.dedent(FILE))
            run = subprocess.run([sys.executable, str(LISTER), f"{d}/test_x.py"], capture_output=True, text=True)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(run.stdout.split(), ["Own", "Inherits", "FromSibling", "FromSiblingTests", "ViaModule", "Later", "OnMixin"])

    def test_a_file_that_does_not_parse_fails(self):
        with tempfile.NamedTemporaryFile("w", suffix=".py") as f:
            f.write("class Broken(:\n")
            f.flush()
            run = subprocess.run([sys.executable, str(LISTER), f.name], capture_output=True, text=True)
        self.assertEqual((run.returncode, run.stdout), (1, ""))


if __name__ == "__main__":
    unittest.main(verbosity=2)
