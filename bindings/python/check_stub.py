"""Checks the compiled module's stub, nkkivo/_nkkivo.pyi, against the module
itself with mypy's stubtest, so that the two cannot drift: a function, a
parameter, a default or a property in one and not the other fails.

    python3 check_stub.py FOLDER

FOLDER holds the package as the build assembles it (nkkivo/ with its
compiled module and the stub). stubtest imports the module, so it runs in an
interpreter that has mypy (Debian's python3-mypy) and loads modules of the
module's ABI: this one, else Debian's /usr/bin/python3. Without one the
check prints NKKIVO_SKIP and why, which CTest reports as a skip.
"""

import os
import subprocess
import sys
import tempfile

SKIP = "NKKIVO_SKIP"
MODULE = "nkkivo._nkkivo"
# Asked of each interpreter: whether it has stubtest, and the file suffix of
# the compiled modules it loads.
PROBE = "import sysconfig, mypy.stubtest; print(sysconfig.get_config_var('EXT_SUFFIX'))"


def interpreters() -> list[str]:
    """This interpreter, which CTest runs and the module was built for, then
    Debian's, each once."""
    found: dict[str, str] = {}
    for python in (sys.executable, "/usr/bin/python3"):
        found.setdefault(os.path.realpath(python), python)
    return list(found.values())


def usable(python: str, folder: str) -> "tuple[bool, str]":
    """Whether `python` can run stubtest on the module in `folder`, or why not."""
    try:
        probe = subprocess.run(
            [python, "-c", PROBE], capture_output=True, text=True, check=False
        )
    except OSError as error:
        return False, f"{python}: {error.strerror}"
    if probe.returncode != 0:
        return False, f"{python}: no mypy (Debian's python3-mypy)"
    module = os.path.join(folder, "nkkivo", f"_nkkivo{probe.stdout.strip()}")
    if not os.path.isfile(module):
        return False, f"{python}: loads no {os.path.basename(module)}, the module is for another"
    return True, ""


def main() -> int:
    folder = os.path.abspath(sys.argv[1])
    reasons = []
    for python in interpreters():
        ok, reason = usable(python, folder)
        if not ok:
            reasons.append(reason)
            continue
        print(f"stubtest of {MODULE} in {folder}, run by {python}", flush=True)
        # The module and its stub from the assembled package alone, and
        # mypy's cache in a folder of its own rather than the build's.
        environment = dict(os.environ, PYTHONPATH=folder, MYPYPATH=folder)
        with tempfile.TemporaryDirectory(prefix="nkkivo-stubtest-") as work:
            command = [python, "-m", "mypy.stubtest", MODULE]
            return subprocess.run(command, cwd=work, env=environment, check=False).returncode
    print(f"{SKIP}: the stub is unchecked, no interpreter can run stubtest: {'; '.join(reasons)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
