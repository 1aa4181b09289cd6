"""The workshop room the levels stand in (see lib/room.py). Run by scripts/make_models.sh."""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))

import room  # noqa: E402
from shapes import export, out_path, reset  # noqa: E402

reset()
room.workshop()
export(out_path(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "levels",
                             "common", "workshop.gltf")))
