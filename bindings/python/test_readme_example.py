"""Runs the README's Python example as written, with the command the README
gives, in a copy of the checkout whose build/ folder holds the library, and
compares what it prints with the output the README shows.

Run from this folder (the library is found as nkkivo.Library() finds it):
    python3 -m unittest -v test_readme_example
"""

import os
import shutil
import subprocess
import tempfile
import unittest

import nkkivo
from testkit import HERE, readme_example


class ReadmeExampleTest(unittest.TestCase):
    def test_the_readme_example_runs_as_written_after_the_quick_start(self):
        script, command, code, output = readme_example()
        library = nkkivo.Library().path
        if not os.path.isfile(library):
            self.skipTest(f"no library file to place in build/ ({library} came from the loader)")
        with tempfile.TemporaryDirectory() as checkout:
            build = os.path.join(checkout, "build")
            os.makedirs(build)
            shutil.copytree(
                os.path.join(HERE, "nkkivo"),
                os.path.join(checkout, "bindings", "python", "nkkivo"),
                ignore=shutil.ignore_patterns("__pycache__", *nkkivo.LIBRARY_FILES),
            )
            shutil.copy(library, os.path.join(build, nkkivo.LIBRARY_FILE))
            with open(os.path.join(checkout, script), "w", encoding="utf-8") as file:
                file.write(code)
            environment = dict(os.environ, PYTHONDONTWRITEBYTECODE="1")
            environment.pop(nkkivo.LIBRARY_VARIABLE, None)
            environment.pop("PYTHONPATH", None)
            result = subprocess.run(
                command,
                shell=True,
                cwd=checkout,
                env=environment,
                capture_output=True,
                text=True,
                check=False,
            )
        self.assertEqual(result.stderr, "")
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stdout, output)


if __name__ == "__main__":
    unittest.main()
