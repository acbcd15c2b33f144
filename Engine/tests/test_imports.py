"""The engine's modules import downward: no module reaches back, directly or round a circle, to one
that imports it. Imports inside functions count too: they only hide a circle until the day it bites."""
import ast
import unittest
from pathlib import Path

PACKAGE = Path(__file__).resolve().parent.parent / "vamber_engine"


def module_name(path: Path) -> str:
    parts = list(path.relative_to(PACKAGE.parent).with_suffix("").parts)
    return ".".join(parts[:-1] if parts[-1] == "__init__" else parts)


def imports(path: Path, modules: set[str]) -> set[str]:
    """The package's modules that the file at path imports anywhere in it (a package's own
    __init__ aside: it imports nothing of ours back)."""
    name = module_name(path)
    package = name.split(".") if path.name == "__init__.py" else name.split(".")[:-1]
    found = set()
    for node in ast.walk(ast.parse(path.read_text("utf-8"))):
        if isinstance(node, ast.ImportFrom):
            base = package[:len(package) - node.level + 1] if node.level else []
            target = ".".join(base + ([node.module] if node.module else []))
            for alias in node.names:
                found.add(f"{target}.{alias.name}" if f"{target}.{alias.name}" in modules else target)
        elif isinstance(node, ast.Import):
            found.update(alias.name for alias in node.names)
    packages = {module_name(p) for p in PACKAGE.rglob("__init__.py")}
    return (found & modules) - packages - {name}


def circle(graph: dict[str, set[str]]) -> list[str]:
    """One circle of the graph as the modules along it, or [] when there is none."""
    done: set[str] = set()

    def walk(name: str, path: list[str]) -> list[str]:
        if name in path:
            return path[path.index(name):] + [name]
        if name in done:
            return []
        for other in sorted(graph[name]):
            found = walk(other, path + [name])
            if found:
                return found
        done.add(name)
        return []

    for name in sorted(graph):
        found = walk(name, [])
        if found:
            return found
    return []


class ImportGraphTest(unittest.TestCase):
    def test_the_modules_import_without_a_circle(self):
        files = list(PACKAGE.rglob("*.py"))
        modules = {module_name(p) for p in files}
        graph = {module_name(p): imports(p, modules) for p in files}
        self.assertIn("vamber_engine.downloader", graph["vamber_engine.netservices"])  # the graph sees imports
        self.assertEqual([], circle(graph), "modules that import each other round a circle")

    def test_a_circle_is_found(self):
        self.assertEqual(["b", "c", "b"], circle({"a": {"b"}, "b": {"c"}, "c": {"b"}}))
        self.assertEqual([], circle({"a": {"b", "c"}, "b": {"c"}, "c": set()}))


if __name__ == "__main__":
    unittest.main()
