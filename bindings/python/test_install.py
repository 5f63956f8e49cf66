"""Installs the package with pip, offline, into a fresh virtual environment
and uses it from a folder outside the source tree with no variable set; and
does the same from the source archive.

NKKIVO_PYTHON_WORK_DIR names the folder for the environment (CTest gives one
in the build folder; by hand a temporary folder is used). Each install
compiles the module, which takes a minute or so:
    python3 -m unittest -v test_install
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import nkkivo
from testkit import HERE, readme_example

sys.path.insert(0, os.path.join(HERE, "backend"))
import nkkivo_build  # noqa: E402  (the package's own build backend)

WORK_VARIABLE = "NKKIVO_PYTHON_WORK_DIR"


def run(command, cwd, environment):
    result = subprocess.run(
        command, cwd=cwd, env=environment, capture_output=True, text=True, check=False
    )
    if result.returncode != 0:
        raise AssertionError(f"{command} failed:\n{result.stdout}{result.stderr}")
    return result.stdout


class InstallTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls._temporary = None
        work = os.environ.get(WORK_VARIABLE)
        if not work:
            cls._temporary = tempfile.TemporaryDirectory()
            work = cls._temporary.name
        cls.work = os.path.abspath(work)
        cls.outside = os.path.join(cls.work, "outside")
        shutil.rmtree(cls.work, ignore_errors=True)
        os.makedirs(cls.outside)
        # No index, no cache: whatever pip needs must come from here.
        cls.environment = dict(
            os.environ,
            PYTHONDONTWRITEBYTECODE="1",
            PIP_NO_INDEX="1",
            PIP_NO_CACHE_DIR="1",
            PIP_NO_INPUT="1",
            PIP_DISABLE_PIP_VERSION_CHECK="1",
        )
        cls.environment.pop("PYTHONPATH", None)
        venv = os.path.join(cls.work, "venv")
        run([sys.executable, "-m", "venv", venv], cls.work, cls.environment)
        folder = "Scripts" if os.name == "nt" else "bin"
        cls.python = os.path.join(venv, folder, "python")

    @classmethod
    def tearDownClass(cls):
        if cls._temporary:
            cls._temporary.cleanup()

    def pip(self, *arguments):
        return run([self.python, "-m", "pip", *arguments], self.outside, self.environment)

    def python_outside(self, *arguments):
        return run([self.python, *arguments], self.outside, self.environment)

    def test_the_installed_package_runs_the_readme_example_outside_the_source_tree(self):
        self.pip("install", "--no-index", "--force-reinstall", HERE)
        _, _, code, output = readme_example()
        with open(os.path.join(self.outside, "example.py"), "w", encoding="utf-8") as file:
            file.write(code)
        self.assertEqual(self.python_outside("example.py"), output)
        hooks = self.python_outside(
            "-c",
            "from nkkivo import _nkkivo; "
            "print(sorted(name for name in ('_place_refusal_after', '_set_free_observer') "
            "if hasattr(_nkkivo, name)))",
        )
        self.assertEqual(hooks, "[]\n", "the installed module carries the tests' hooks")
        installed = self.python_outside("-c", "import nkkivo; print(nkkivo.__file__)")
        self.assertTrue(installed.startswith(self.work), installed)
        typed = self.python_outside(
            "-c",
            "import nkkivo, os; folder = os.path.dirname(nkkivo.__file__); "
            "print(sorted(set(os.listdir(folder)) & {'py.typed', '_nkkivo.pyi'}))",
        )
        self.assertEqual(typed, "['_nkkivo.pyi', 'py.typed']\n", "the types are not installed")

    def test_the_source_archive_installs_offline_and_uninstalls_cleanly(self):
        dist = os.path.join(self.work, "dist")
        os.makedirs(dist, exist_ok=True)
        archive = os.path.join(dist, nkkivo_build.build_sdist(dist))
        self.pip("install", "--no-index", "--force-reinstall", archive)
        check = "import nkkivo; print(nkkivo.__version__, nkkivo.parse('<a/>').name)"
        self.assertEqual(self.python_outside("-c", check), f"{nkkivo.__version__} a\n")
        self.pip("uninstall", "--yes", "nkkivo")
        with self.assertRaises(AssertionError):
            self.python_outside("-c", "import nkkivo")

    def test_the_backend_names_the_wheel_with_the_release_the_module_carries(self):
        self.assertEqual(nkkivo_build.version(), nkkivo.__version__)


if __name__ == "__main__":
    unittest.main()
