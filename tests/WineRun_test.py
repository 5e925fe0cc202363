"""tools/wine-run and the end-to-end harness where a run prefix cannot be made:
wine-run says so, leaves no half-made prefix and exits 125 before it starts
Wine; the harness raises with wine-run's account. The template is a stand-in
marked ready, so nothing here runs Wine."""

import os
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path
from unittest import mock

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tools"))
from velto import harness  # noqa: E402

# The longest path name that the system takes; a prefix made near it cannot
# hold the template's files, whatever the user's rights.
PATH_MAX = os.pathconf("/", "PC_PATH_MAX")


class PrefixNotMade(unittest.TestCase):
    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        root = Path(folder.name)
        self.root = root
        template = root / "templates" / "template-win64"
        (template / "drive_c" / ("d" * 250)).mkdir(parents=True)
        for name in ("system.reg", "user.reg", "userdef.reg", ".ready"):
            (template / name).write_text("")
        # A folder whose path leaves room for a prefix's own name, not for the template's files.
        depth = PATH_MAX - 100 - len(str(root))
        self.deep = root.joinpath(*["f" * 200] * (depth // 201), "f" * (depth % 201 or 1))
        self.deep.mkdir(parents=True)
        self.env = {"VELTO_WINEARCH": "win64", "VELTO_WINE_TEMPLATES": str(template.parent)}

    def test_wine_run_fails_before_the_program(self):
        cases = [
            ("fresh prefix", {"VELTO_WINE_ROOT": str(self.deep)}, self.deep),
            (
                "named prefix",
                {"VELTO_WINE_ROOT": str(self.root / "wine"), "VELTO_PREFIX": str(self.deep / "prefix")},
                self.deep / "prefix",
            ),
        ]
        for name, env, prefix in cases:
            with self.subTest(name):
                done = subprocess.run(
                    [str(harness.WINE_RUN), "cmd", "/c", "exit", "3"],
                    env=dict(os.environ, **self.env, **env),
                    capture_output=True,
                    text=True,
                    timeout=60,
                )
                self.assertEqual(done.returncode, harness.NOT_STARTED, done.stderr)
                self.assertIn("wine-run: cannot make the prefix " + str(prefix), done.stderr)
                self.assertEqual(done.stdout, "")
                self.assertEqual([p.name for p in self.deep.iterdir() if p.is_dir()], [])

    def test_harness_raises_with_the_reason(self):
        with mock.patch.dict(os.environ, self.env), self.assertRaisesRegex(
            RuntimeError, "did not start under Wine: wine-run: cannot make the prefix "
        ):
            harness.prepare_prefix(self.deep / "prefix", self.root, "cmd", "/c", "exit", "3")


if __name__ == "__main__":
    unittest.main()
