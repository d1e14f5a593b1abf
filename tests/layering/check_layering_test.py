#!/usr/bin/env python3
"""The layering check on small source trees: what it lets through and what it rejects."""

import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import check_layering  # noqa: E402


def tree(files):
    """A src/ folder holding `files` ({path: [included path, ...]}); kept until collected."""
    root = tempfile.TemporaryDirectory()
    src = Path(root.name) / "src"
    for path, includes in files.items():
        f = src / path
        f.parent.mkdir(parents=True, exist_ok=True)
        f.write_text("".join(f'#include "{i}"\n' for i in includes) + "#include <vector>\n")
    return root, src


class CheckLayering(unittest.TestCase):
    def errors(self, files):
        root, src = tree(files)
        with root:
            return check_layering.check(src)

    def test_includes_down_and_within_pass(self):
        self.assertEqual(self.errors({
            "core/a.h": ["base/x.h", "core/b.h"],
            "accent/a.cc": ["lang-ja/x.h", "core/b.h"],
            "sync/a.cc": ["store/x.h", "media/x.h", "reading/x.h"],
            "shell/a.cc": ["sync/x.h", "base/x.h"],
            "app/state/a.h": ["app/state/b.h", "shell/x.h"],
            "app/router/a.h": ["app/state/a.h"],
            "app/vocab/a.cc": ["app/practice/a.h", "app/router/a.h", "store/x.h"],
            "app/media/a.cc": ["app/state/a.h"],
            "app/boot/a.cc": ["app/vocab/a.h", "app/media/a.h", "local.h"],
        }), [])

    def test_upward_includes_fail(self):
        cases = [
            ("core/a.h", "app/state/a.h", "core (core) may not include app (app)"),
            ("base/a.h", "core/a.h", "base (base) may not include core (core)"),
            ("store/a.cc", "tts-kokoro/a.h", "store (services) may not include tts-kokoro"),
            ("shell/a.cc", "app/window/a.h", "shell (shell) may not include app (app)"),
            ("app/state/a.cc", "app/boot/setup.h", "state (state) may not include boot (boot)"),
            ("app/state/a.cc", "app/router/a.h", "state (state) may not include router"),
            ("app/router/a.cc", "app/vocab/a.h", "router (router) may not include a domain"),
            ("app/vocab/a.cc", "app/boot/a.h", "a domain (vocab) may not include boot"),
        ]
        for path, included, text in cases:
            with self.subTest(path=path, included=included):
                errors = self.errors({path: [included]})
                self.assertEqual(len(errors), 1, errors)
                self.assertIn(f"src/{path}:1: includes {included}", errors[0])
                self.assertIn(text, errors[0])

    def test_cycles_among_peers_fail(self):
        errors = self.errors({
            "app/vocab/a.cc": ["app/practice/a.h"],
            "app/practice/a.cc": ["app/settings/a.h"],
            "app/settings/a.cc": ["app/vocab/a.h"],
            "lang-ja/a.cc": ["accent/a.h"],
            "accent/a.cc": ["lang-ja/a.h"],
        })
        self.assertEqual(len(errors), 2, errors)
        self.assertIn("components include each other in a cycle: accent -> lang-ja", errors[0])
        self.assertIn("application domains include each other in a cycle: practice -> settings "
                      "(src/app/practice/a.cc:1); settings -> vocab", errors[1])

    def test_unknown_places_fail(self):
        errors = self.errors({
            "gadget/a.cc": [],
            "core/a.cc": ["fixtures/mini.h"],
            "app/loose.cc": [],
            "app/vocab/a.cc": ["app/loose.h"],
        })
        self.assertEqual(len(errors), 4, errors)
        self.assertIn("src/gadget: not a known component", errors[0])
        self.assertIn("src/app/loose.cc: an application file belongs in a folder", errors[1])
        self.assertIn("includes app/loose.h, outside every folder", errors[2])
        self.assertIn("includes fixtures/mini.h, which names no component", errors[3])


if __name__ == "__main__":
    unittest.main()
