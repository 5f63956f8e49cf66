"""Runs the README's Python example as written, with the command the README
gives, in a copy of the checkout whose build/ folder holds the library, and
compares what it prints with the output the README shows.

Run from this folder (the library is found as nkkivo.Library() finds it):
    python3 -m unittest -v test_readme_example
"""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

import nkkivo

HERE = os.path.dirname(os.path.abspath(__file__))
README = os.path.join(HERE, os.pardir, os.pardir, "README.md")

SECTION = "## Using the library from Python\n"
EXAMPLE = re.compile(
    r"save this as `(?P<script>[^`]+)` and run it from the\s+repository's root with"
    r" `(?P<command>[^`]+)`:\s+"
    r"```python\n(?P<code>.*?)```\s+It prints:\s+```text\n(?P<output>.*?)```",
    re.S,
)


def readme_example():
    """The script name, command, code and output of the README's Python section."""
    with open(README, encoding="utf-8") as file:
        readme = file.read()
    section = readme[readme.index(SECTION) :]
    section = section[: section.find("\n## ", len(SECTION))]
    found = EXAMPLE.search(section)
    if found is None:
        raise AssertionError("the README's Python section lost its example's form")
    return found.group("script", "command", "code", "output")


class ReadmeExampleTest(unittest.TestCase):
    def test_the_readme_example_runs_as_written_after_the_quick_start(self):
        script, command, code, output = readme_example()
        library = nkkivo.Library().path
        if not os.path.isfile(library):
            self.skipTest(f"no library file to place in build/ ({library} came from the loader)")
        with tempfile.TemporaryDirectory() as checkout:
            package = os.path.join(checkout, "bindings", "python")
            build = os.path.join(checkout, "build")
            os.makedirs(package)
            os.makedirs(build)
            shutil.copy(os.path.join(HERE, "nkkivo.py"), package)
            shutil.copy(library, os.path.join(build, nkkivo.LIBRARY_FILE))
            with open(os.path.join(checkout, script), "w", encoding="utf-8") as file:
                file.write(code)
            environment = dict(os.environ, PYTHONDONTWRITEBYTECODE="1")
            environment.pop("NKKIVO_LIBRARY", None)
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
