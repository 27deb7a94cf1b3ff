#!/usr/bin/env python3
"""Checks the include rules between the source folders, and prints the folder graph.

The build lists its folders by name; a folder under src/ or tests/ with a CMakeLists.txt that no
add_subdirectory names would silently not be built, so that is reported too.

The system's own folders never include the toolkit, the audio, disc, device or network libraries,
or a backend; the framework and the platform interfaces never include the system; and no two
folders include each other, directly or around a loop. An include is followed the way the
compiler finds it: next to the including file first ("x.h", "../x.h"), then from src/. Exits 1
with the offending lines otherwise. A pattern below that no longer matches anything is noted, so
that the lists do not keep rules for libraries and files the project has dropped.
"""
import os
import re
import sys
from pathlib import Path

SYSTEM = ["core", "app", "panel", "config", "input", "player", "display"]
# Headers of libraries the system must reach only through the framework or a platform interface.
FOREIGN = {
    "the toolkit": r"Q[A-Za-z]*",
    "the disc library": r"cdio/.*",
    "the sound library": r"alsa/.*",
    "the device library": r"libudev\.h",
    "the bus library": r"systemd/.*",
    "the sound file library": r"sndfile\.h",
    "the transfer library": r"curl/.*",
    "the JSON reader": r"nlohmann/.*",
    "the library loader": r"dlfcn\.h",
}
# Backend files, as paths under src/: the Qt forms of the framework, the platform's real
# implementations and the playback service.
BACKEND = {
    "the framework's Qt forms": r"framework/qt/.*",
    "Qt backends": r"platform/[a-z]+/qt_.*",
    "ALSA backends": r"platform/[a-z]+/alsa_.*",
    "udev backends": r"platform/[a-z]+/udev_.*",
    "the library loader": r"platform/[a-z]+/dl_.*",
    "the service client": r"platform/[a-z]+/service_.*",
    "the bitmap file loader": r"platform/[a-z]+/file_bitmap.*",
    "the mixer choice": r"platform/[a-z]+/mixer_factory.*",
    "the software mixer": r"platform/[a-z]+/software_mixer.*",
    "the playback service": r"cdd/.*",
}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
ADD_SUBDIRECTORY = re.compile(r"^\s*add_subdirectory\(\s*([^\s)]+)", re.MULTILINE)


def unbuilt_folders(root: Path) -> list[str]:
    """Folders under src/ and tests/ that have a CMakeLists.txt but are added by no other."""
    added = set()
    every = [root / "CMakeLists.txt"] + [p for top in ("src", "tests")
                                         for p in (root / top).rglob("CMakeLists.txt")]
    for lists in (p for p in every if p.is_file()):
        text = lists.read_text(errors="replace")
        for match in ADD_SUBDIRECTORY.finditer(text):
            name = match.group(1).replace("${CMAKE_SOURCE_DIR}", str(root))
            name = name.replace("${CMAKE_CURRENT_SOURCE_DIR}", str(lists.parent))
            added.add(Path(os.path.normpath(lists.parent / name)))
    missing = []
    for top in ("src", "tests"):
        for lists in sorted((root / top).rglob("CMakeLists.txt")):
            folder = Path(os.path.normpath(lists.parent))
            if folder != root / top and folder not in added:
                missing.append(folder.relative_to(root).as_posix())
    return missing


def folder_of(relative: Path) -> str:
    parts = relative.parts
    if len(parts) == 1:
        return "main"
    if parts[0] in ("platform", "cdd") and len(parts) > 2:
        return parts[0] + "/" + parts[1]
    return parts[0]


def resolve(path: Path, quoted: bool, target: str, src: Path):
    """The project file an include names, relative to src/, or None for another library's."""
    candidates = ([path.parent / target] if quoted else []) + [src / target]
    for candidate in candidates:
        if candidate.is_file():
            full = Path(os.path.normpath(candidate))
            try:
                return full.relative_to(src)
            except ValueError:
                return None  # a project file outside src/, such as the remote library's
    return None


def main() -> int:
    root = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent
    root = Path(os.path.normpath(root.resolve()))
    src = root / "src"
    problems = [f"folder is not built (no add_subdirectory names it): {folder}"
                for folder in unbuilt_folders(root)]
    graph: dict[str, set[str]] = {}
    foreign = {name: re.compile(pattern) for name, pattern in FOREIGN.items()}
    backend = {name: re.compile(pattern) for name, pattern in BACKEND.items()}
    used: set[str] = set()
    files = [p for p in sorted(src.rglob("*")) if p.suffix in (".h", ".cpp") and p.is_file()]
    for path in files:
        relative = path.relative_to(src)
        for name, pattern in backend.items():
            if pattern.fullmatch(relative.as_posix()):
                used.add(name)
        owner = folder_of(relative)
        graph.setdefault(owner, set())
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            quoted, target = match.group(1) == '"', match.group(2)
            where = f"{path.relative_to(root)}:{number}: {target}"
            included = resolve(path, quoted, target, src)
            if included is None:
                for name, pattern in foreign.items():
                    if pattern.fullmatch(target):
                        used.add(name)
                        if owner in SYSTEM:
                            problems.append(f"system folder includes {name}: {where}")
                continue
            if owner in SYSTEM:
                for name, pattern in backend.items():
                    if pattern.fullmatch(included.as_posix()):
                        problems.append(f"system folder includes {name}: {where}")
            other = folder_of(included)
            if other == owner:
                continue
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
        print(f"{node:20} -> {', '.join(sorted(graph[node])) or '(nothing)'}")
    for name in sorted(set(FOREIGN) - used):
        print(f"note: no file includes {name} any more; its rule can go")
    for name in sorted(set(BACKEND) - used):
        print(f"note: no file is one of {name} any more; its rule can go")
    for problem in problems:
        print(problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
