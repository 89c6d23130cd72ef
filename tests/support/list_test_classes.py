#!/usr/bin/env python3
"""Prints the test classes a unittest file defines, one a line, in file order.

    list_test_classes.py FILE.py

Read from the source, not imported (no module code runs at configure time): a class counts
when it has test methods of its own or inherits some from a class of the same file or of a
sibling module it imports, and derives from unittest's TestCase the same ways (a mixin that
holds tests for the cases built on it is no class to run). Exit status 1 when the file cannot be parsed.
"""
import ast
import pathlib
import sys


class Module:
    def __init__(self, path):
        tree = ast.parse(path.read_text(), str(path))
        self.dir = path.parent
        self.classes = {n.name: n for n in tree.body if isinstance(n, ast.ClassDef)}
        self.order = [n.name for n in tree.body if isinstance(n, ast.ClassDef)]
        self.names = {}    # imported name -> (module, name)
        self.modules = {}  # imported module alias -> module
        for node in tree.body:
            if isinstance(node, ast.ImportFrom) and node.module and not node.level:
                for alias in node.names:
                    self.names[alias.asname or alias.name] = (node.module, alias.name)
            elif isinstance(node, ast.Import):
                for alias in node.names:
                    self.modules[alias.asname or alias.name] = alias.name

    def sibling(self, module):
        path = self.dir / (module.replace(".", "/") + ".py")
        return load(path) if path.is_file() else None


_loaded = {}


def load(path):
    path = path.resolve()
    if path not in _loaded:
        _loaded[path] = Module(path)
    return _loaded[path]


def bases(module, node):
    """The bases of `node` that are classes of this file or of a sibling: (module, name) pairs."""
    for base in node.bases:
        where, base_name = None, None
        if isinstance(base, ast.Name) and base.id in module.classes:
            where, base_name = module, base.id
        elif isinstance(base, ast.Name) and base.id in module.names:
            mod, base_name = module.names[base.id]
            where = module.sibling(mod)
        elif isinstance(base, ast.Attribute) and isinstance(base.value, ast.Name) and base.value.id in module.modules:
            where, base_name = module.sibling(module.modules[base.value.id]), base.attr
        if where is not None:
            yield where, base_name


def has_tests(module, name, seen=frozenset()):
    node = module.classes.get(name)
    if node is None or (module.dir, name) in seen:
        return False
    seen = seen | {(module.dir, name)}
    if any(isinstance(b, (ast.FunctionDef, ast.AsyncFunctionDef)) and b.name.startswith("test") for b in node.body):
        return True
    return any(has_tests(where, base_name, seen) for where, base_name in bases(module, node))


def is_test_case(module, name, seen=frozenset()):
    """Whether the class derives from unittest's TestCase: a mixin that holds tests is no entry."""
    node = module.classes.get(name)
    if node is None or (module.dir, name) in seen:
        return False
    seen = seen | {(module.dir, name)}
    for base in node.bases:
        if isinstance(base, ast.Attribute) and base.attr == "TestCase" and isinstance(base.value, ast.Name) \
                and module.modules.get(base.value.id) == "unittest":
            return True
        if isinstance(base, ast.Name) and module.names.get(base.id) == ("unittest", "TestCase"):
            return True
    return any(is_test_case(where, base_name, seen) for where, base_name in bases(module, node))


def main():
    try:
        module = load(pathlib.Path(sys.argv[1]))
    except (OSError, SyntaxError, IndexError) as e:
        print(f"list_test_classes: {e}", file=sys.stderr)
        return 1
    for name in module.order:
        if has_tests(module, name) and is_test_case(module, name):
            print(name)
    return 0


if __name__ == "__main__":
    sys.exit(main())
