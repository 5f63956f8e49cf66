"""Runs the README's Python example as written, with the command the README
gives, in a copy of the checkout whose build/python folder holds the
package imported here, and compares what it prints with the output the
README shows; then runs each example docs/python-guide.md marks, and
compares its output with the guide's.

Run from the build's package folder (the README says how):
    python3 -m unittest -v test_readme_example
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import nkkivo
from testkit import HERE, REPOSITORY, guide_examples, readme_example


class ReadmeExampleTest(unittest.TestCase):
    def test_the_readme_example_runs_as_written_after_the_quick_start(self):
        script, command, code, output = readme_example()
        package = os.path.dirname(os.path.abspath(nkkivo.__file__))
        with tempfile.TemporaryDirectory() as checkout:
            shutil.copytree(
                package,
                os.path.join(checkout, "build", "python", "nkkivo"),
                ignore=shutil.ignore_patterns("__pycache__"),
            )
            shutil.copytree(
                os.path.join(HERE, "nkkivo"),
                os.path.join(checkout, "bindings", "python", "nkkivo"),
                ignore=shutil.ignore_patterns("__pycache__"),
            )
            with open(os.path.join(checkout, script), "w", encoding="utf-8") as file:
                file.write(code)
            environment = dict(os.environ, PYTHONDONTWRITEBYTECODE="1")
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

    def test_each_marked_example_prints_what_the_guide_says(self):
        examples = guide_examples()
        self.assertEqual(
            len(examples), 4, "docs/python-guide.md lost the form of an example"
        )
        package_folder = os.path.dirname(os.path.dirname(os.path.abspath(nkkivo.__file__)))
        environment = dict(
            os.environ,
            PYTHONPATH=package_folder,
            PYTHONDONTWRITEBYTECODE="1",
            PYTHONIOENCODING="utf-8",
        )
        for number, (code, output) in enumerate(examples, 1):
            with self.subTest(number):
                result = subprocess.run(
                    [sys.executable, "-c", code],
                    cwd=REPOSITORY,
                    env=environment,
                    capture_output=True,
                    encoding="utf-8",
                    check=False,
                )
                self.assertEqual(result.stderr, "")
                self.assertEqual(result.stdout, output)


if __name__ == "__main__":
    unittest.main()
