#!/usr/bin/env python3
"""The layer check on small source trees: each case is a tree that breaks one rule, or none."""
import subprocess
import sys
import tempfile
from pathlib import Path

SCRIPT = Path(sys.argv[1])

# name -> (files with their text, by their path in the tree; what the check must print on its
# error output, or None if the tree keeps every rule)
CASES = {
    "a tree that keeps the rules": (
        {"src/core/codes.h": "", "src/config/settings.h": "",
         "src/config/settings.cpp": '#include "settings.h"\n#include "../core/codes.h"\n',
         "src/framework/qt/qt_window.cpp": "#include <QWidget>\n"},
        None),
    "a system folder reaches a backend through a relative path": (
        {"src/config/skin.cpp": '#include "../platform/buttons/qt_skin_button.h"\n',
         "src/platform/buttons/qt_skin_button.h": ""},
        "system folder includes Qt backends: src/config/skin.cpp:1"),
    "a system folder includes the toolkit": (
        {"src/display/lcd.cpp": "#include <QImage>\n"},
        "system folder includes the toolkit: src/display/lcd.cpp:1"),
    "a platform interface includes the system from its own folder's view": (
        {"src/platform/drive/drive.h": '#include "../../player/cd_player.h"\n',
         "src/player/cd_player.h": ""},
        "lower layer includes the system: src/platform/drive/drive.h:1"),
    "two folders include each other, one of them relatively": (
        {"src/input/keys.h": '#include "player/step.h"\n',
         "src/player/step.h": '#include "../input/keys.h"\n'},
        "folder cycle: input -> player -> input"),
    "a folder that the build lists by name is left out": (
        {"CMakeLists.txt": "add_subdirectory(src)\n",
         "src/CMakeLists.txt": "add_subdirectory(config)\n", "src/config/CMakeLists.txt": "",
         "src/player/CMakeLists.txt": ""},
        "folder is not built (no add_subdirectory names it): src/player"),
    # Found from src/ first, the include would be the program's own header: core may not use it.
    "a same-folder include resolves beside the file before src/": (
        {"src/core/state.cpp": '#include "player.h"\n', "src/core/player.h": "", "src/player.h": ""},
        None),
}


def main() -> int:
    failures = 0
    for name, (files, expected) in CASES.items():
        with tempfile.TemporaryDirectory() as root:
            for relative, text in files.items():
                path = Path(root) / relative
                path.parent.mkdir(parents=True, exist_ok=True)
                path.write_text(text)
            run = subprocess.run([sys.executable, str(SCRIPT), root], capture_output=True,
                                 text=True)
            ok = run.returncode == 0 if expected is None else (
                run.returncode == 1 and expected in run.stderr)
            if not ok:
                failures += 1
                print(f"FAIL {name}: exit {run.returncode}\n{run.stdout}{run.stderr}")
            else:
                print(f"ok   {name}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
