"""Type-checks the package with mypy: its own modules and the compiled
module's stub strictly, then the tests, the README's Python example and the
Python guide's as a user's code is checked (module-level code in full, unannotated functions
for their calls into the package's types). mypy is Debian's python3-mypy,
which ci/setup.sh installs, run by this interpreter or Debian's.

Run from this folder with the built package on the path (the README says how):
    python3 -m unittest -v test_types
"""

import os
import subprocess
import sys
import tempfile
import unittest

from testkit import HERE, guide_examples, readme_example


def _mypy():
    """The command that runs mypy, or None."""
    for python in (sys.executable, "/usr/bin/python3"):
        command = [python, "-m", "mypy"]
        try:
            found = subprocess.run(command + ["--version"], capture_output=True, check=False)
        except OSError:
            continue
        if found.returncode == 0:
            return command
    return None


MYPY = _mypy()


@unittest.skipIf(MYPY is None, "mypy is not installed (Debian's python3-mypy): types unchecked")
class TypeCheckTest(unittest.TestCase):
    def mypy(self, *arguments):
        command = [*MYPY, "--python-version", "3.11", "--cache-dir", self.cache, *arguments]
        environment = dict(os.environ, MYPYPATH=os.path.join(HERE, "backend"))
        result = subprocess.run(
            command, cwd=HERE, env=environment, capture_output=True, text=True, check=False
        )
        self.assertEqual(result.returncode, 0, f"{' '.join(command)}\n{result.stdout}")

    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.folder = folder.name
        self.cache = os.path.join(self.folder, "cache")

    def test_the_package_is_typed_strictly(self):
        self.mypy("--strict", "-p", "nkkivo")

    def test_the_tests_and_the_pages_examples_check(self):
        codes = [readme_example()[2]] + [code for code, _ in guide_examples()]
        examples = []
        for number, code in enumerate(codes, 1):
            path = os.path.join(self.folder, f"readme_example_{number}.py")
            with open(path, "w", encoding="utf-8") as file:
                file.write(code)
            examples.append(path)
        tests = sorted(name for name in os.listdir(HERE) if name.startswith("test_"))
        self.mypy(*tests, "testkit.py", *examples)


if __name__ == "__main__":
    unittest.main()
