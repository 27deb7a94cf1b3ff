#!/usr/bin/env python3
"""Checks the include rules between the source folders, and prints the folder graph.

The system's own folders never include the toolkit, the audio, disc or device libraries, or a
backend; the framework and the platform interfaces never include the system; and no two folders
include each other, directly or around a loop. Exits 1 with the offending lines otherwise.
"""
import re
import sys
from pathlib import Path

SYSTEM = ["core", "app", "panel", "config", "input", "player", "display"]
# Headers of libraries the system must reach only through the framework or a platform interface.
FOREIGN = re.compile(r"<(Q[A-Za-z]*|cdio/.*|cdio\.h|alsa/.*|libudev\.h|dbus/.*|systemd/.*|"
                     r"sndfile\.h|libcue\.h)>")
# Backend headers: the Qt forms of the framework and the platform's real implementations.
BACKEND = re.compile(r'"(framework/qt/.*|platform/[a-z]+/(qt_|alsa_|udev_|dl_|service_|'
                     r'tray_|file_bitmap|mixer_factory|software_mixer).*|cdd/.*)"')
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"][^>"]+[>"])')


def folder_of(path: Path, src: Path) -> str:
    parts = path.relative_to(src).parts
    if len(parts) == 1:
        return "main"
    if parts[0] == "platform" and len(parts) > 2:
        return "platform/" + parts[1]
    return parts[0]


def main() -> int:
    root = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent
    src = root / "src"
    problems = []
    graph: dict[str, set[str]] = {}
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        owner = folder_of(path, src)
        graph.setdefault(owner, set())
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            target = match.group(1)
            where = f"{path.relative_to(root)}:{number}: {target}"
            if owner in SYSTEM and (FOREIGN.match(target) or BACKEND.match(target)):
                problems.append(f"system folder includes a library or a backend: {where}")
            if target.startswith('"') and "/" in target:
                inner = target.strip('"')
                first = inner.split("/")[0]
                other = ("platform/" + inner.split("/")[1]) if first == "platform" else first
                if other != owner and (src / inner).exists():
                    graph[owner].add(other)
                    if owner in ("core", "framework") or owner.startswith("platform/"):
                        if other in SYSTEM and not (owner == "framework" and other == "core"):
                            problems.append(f"lower layer includes the system: {where}")
                    if owner == "core" and other != "framework":
                        problems.append(f"core includes another folder: {where}")

    # Cycles between folders, found by a depth-first search.
    state: dict[str, int] = {}
    stack: list[str] = []

    def visit(node: str) -> None:
        state[node] = 1
        stack.append(node)
        for nxt in sorted(graph.get(node, ())):
            if state.get(nxt) == 1:
                cycle = stack[stack.index(nxt):] + [nxt]
                problems.append("folder cycle: " + " -> ".join(cycle))
            elif nxt not in state:
                visit(nxt)
        stack.pop()
        state[node] = 2

    for node in sorted(graph):
        if node not in state:
            visit(node)

    for node in sorted(graph):
        print(f"{node:18} -> {', '.join(sorted(graph[node])) or '(nothing)'}")
    for problem in problems:
        print(problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
