"""The folders of src/ are layers, and includes point down: a file includes headers of its own
folder and of the layers below it, never of a layer above it or beside it. docs/architecture.md
draws the same order."""
import re
from pathlib import Path

import pytest

SRC = Path(__file__).resolve().parents[2] / "src"

# From the top. Folders on one line stand side by side and include nothing of each other.
LAYERS = [
    ["shell"],
    ["transport", "admission", "webkit", "protocol"],
    ["screen"],
    ["pad", "camera", "idcard"],
    ["devicehost"],
    ["common", "desktop"],
    ["crash"],
    ["platform"],
]
LEVEL = {folder: level for level, folders in enumerate(LAYERS) for folder in folders}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def allowed(source_folder: str, header: str) -> bool:
    target_folder = header.split("/", 1)[0]
    if target_folder == source_folder:
        return True
    if target_folder not in LEVEL:
        return False
    return LEVEL[target_folder] > LEVEL[source_folder]


def test_every_folder_of_src_is_a_layer():
    folders = {p.name for p in SRC.iterdir() if p.is_dir()}
    assert folders == set(LEVEL)


def test_includes_point_down():
    wrong = []
    for path in sorted(SRC.rglob("*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        folder = path.relative_to(SRC).parts[0]
        for header in INCLUDE.findall(path.read_text(encoding="utf-8")):
            if not allowed(folder, header):
                wrong.append(f"{path.relative_to(SRC)} includes {header}")
    assert wrong == []


@pytest.mark.parametrize(
    "source, header, ok",
    [
        ("shell", "transport/listener.h", True),
        ("protocol", "screen/show_url.h", True),
        ("screen", "pad/pad_library.h", True),
        ("platform", "platform/net.h", True),
        ("pad", "desktop/ui.h", True),
        ("desktop", "crash/crash.h", True),
        ("common", "crash/crash.h", True),
        ("transport", "protocol/dispatcher.h", False),  # beside it
        ("protocol", "transport/outbound.h", False),  # beside it
        ("transport", "admission/origin_policy.h", False),  # beside it
        ("webkit", "transport/handshake.h", False),  # beside it
        ("pad", "screen/page_state.h", False),  # above it
        ("camera", "idcard/card_reader.h", False),  # beside it
        ("platform", "common/log.h", False),  # above it
        ("platform", "crash/crash.h", False),  # above it
        ("crash", "desktop/ui.h", False),  # above it
        ("common", "desktop/ui.h", False),  # beside it
        ("common", "shell/version.h", False),
        ("pad", "generated/web_files.h", False),  # no such layer
    ],
)
def test_the_rule_itself(source, header, ok):
    assert allowed(source, header) is ok
