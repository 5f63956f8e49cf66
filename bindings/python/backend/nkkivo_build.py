"""Builds the nkkivo package's wheel and source archive with the standard
library alone (the PEP 517 hooks), so that `pip install` needs no setuptools
and no network. The wheel holds the package's modules and its compiled
module, which CMake builds from the library's sources and the C++ layer for
the interpreter running this backend: cmake, a C++17 compiler, expat's
headers and the interpreter's own headers must be installed (the README says
which packages give them).
"""

import base64
import hashlib
import io
import os
import re
import shutil
import subprocess
import sys
import sysconfig
import tarfile
import tempfile
import zipfile

NAME = "nkkivo"
SUMMARY = "Parse XML into trees of tags, edit and write them, with the nkKivo library"
LICENSE = "MIT"
REQUIRES_PYTHON = ">=3.8"

SOURCE_FOLDER = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PACKAGE_FOLDER = os.path.join(SOURCE_FOLDER, NAME)
# The repository, or the source archive laid out as it: the library's build
# lives at its root.
REPOSITORY = os.path.dirname(os.path.dirname(SOURCE_FOLDER))

# What the source archive carries from the repository, besides this folder:
# what the module's build reads, and the licence.
_REPOSITORY_PARTS = ("CMakeLists.txt", "LICENSE", "cmake", "include", "src")
_PACKAGE_PARTS = ("pyproject.toml", "backend", NAME, "src")

# Entries dated the earliest a zip can hold, so that a build of the same
# source gives the same bytes.
_ZIP_DATE = (1980, 1, 1, 0, 0, 0)
_FILE_MODE = 0o644


class BuildError(RuntimeError):
    """The compiled module could not be built; the message says what to
    install or what the build printed."""


def get_requires_for_build_wheel(config_settings=None):
    return []


def get_requires_for_build_sdist(config_settings=None):
    return []


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    with tempfile.TemporaryDirectory(prefix="nkkivo-build-") as build:
        package = os.path.join(build, NAME)
        module = _build_module(build, package)
        files = {f"{NAME}/{name}": _read(PACKAGE_FOLDER, name) for name in _module_names()}
        files[f"{NAME}/{os.path.basename(module)}"] = _read(module)
    return _write_wheel(wheel_directory, files)


def build_sdist(sdist_directory, config_settings=None):
    top = f"{NAME}-{version()}"
    members = {"PKG-INFO": _metadata().encode("utf-8")}
    # pip looks for pyproject.toml at the archive's root: this one reaches
    # the backend where the package's folder lies inside the archive.
    members["pyproject.toml"] = _read(SOURCE_FOLDER, "pyproject.toml").replace(
        b'backend-path = ["backend"]', b'backend-path = ["bindings/python/backend"]'
    )
    package_path = os.path.relpath(SOURCE_FOLDER, REPOSITORY).replace(os.sep, "/")
    for part in _REPOSITORY_PARTS:
        members.update(_tree(REPOSITORY, part, part))
    for part in _PACKAGE_PARTS:
        members.update(_tree(SOURCE_FOLDER, part, f"{package_path}/{part}"))
    archive = f"{top}.tar.gz"
    with tarfile.open(os.path.join(sdist_directory, archive), "w:gz") as tar:
        for path, data in sorted(members.items()):
            entry = tarfile.TarInfo(f"{top}/{path}")
            entry.size = len(data)
            entry.mode = _FILE_MODE
            tar.addfile(entry, io.BytesIO(data))
    return archive


def version():
    """The release, read from its one home: NKKIVO_VERSION_* in nkKivo.h,
    which the compiled module carries as the package's __version__."""
    header = _read(REPOSITORY, "include", "nkKivo.h").decode("utf-8")
    parts = (
        re.search(rf"^#define NKKIVO_VERSION_{part} (\d+)$", header, re.M).group(1)
        for part in ("MAJOR", "MINOR", "PATCH")
    )
    return ".".join(parts)


def wheel_tag():
    """The wheel's tag: this interpreter, its ABI and its platform."""
    if sys.implementation.name != "cpython":
        raise BuildError("the compiled module is built for CPython only")
    interpreter = f"cp{sys.version_info.major}{sys.version_info.minor}"
    platform = re.sub(r"[-.]", "_", sysconfig.get_platform())
    return f"{interpreter}-{interpreter}{sys.abiflags}-{platform}"


def _build_module(build, package):
    """Builds the compiled module into `package` and returns its path."""
    cmake = shutil.which("cmake")
    if cmake is None:
        raise BuildError("building nkkivo needs cmake and a C++17 compiler: install them")
    configure = [
        cmake,
        "-S",
        REPOSITORY,
        "-B",
        build,
        "-DCMAKE_BUILD_TYPE=Release",
        "-DNKKIVO_BUILD_TESTS=OFF",
        "-DNKKIVO_BUILD_EXAMPLES=OFF",
        "-DNKKIVO_INSTALL=OFF",
        "-DNKKIVO_BUILD_PYTHON=ON",
        # The hooks the package's tests use in a build of the source tree
        # are no part of what a user installs.
        "-DNKKIVO_PYTHON_TEST_HOOKS=OFF",
        f"-DNKKIVO_PYTHON_MODULE_DIR={package}",
        f"-DPython3_EXECUTABLE={sys.executable}",
    ]
    _say("configuring the compiled module with cmake")
    _run(configure)
    jobs = str(os.cpu_count() or 1)
    _say(f"compiling the library and the module, {jobs} at a time (a minute or two)")
    _run([cmake, "--build", build, "--target", "nkkivo_python", "--parallel", jobs])
    _say("compiled")
    suffix = sysconfig.get_config_var("EXT_SUFFIX")
    module = os.path.join(package, f"_{NAME}{suffix}")
    if not os.path.isfile(module):
        raise BuildError(
            f"the build gave no {os.path.basename(module)}: are this interpreter's headers "
            "installed (on Debian, python3-dev for /usr/bin/python3)?"
        )
    return module


def _say(what):
    """One line of progress: pip shows it with -v, and a build run by hand
    always."""
    print(f"nkkivo build: {what}", file=sys.stderr, flush=True)


def _run(command):
    result = subprocess.run(command, capture_output=True, text=True, check=False)
    if result.returncode != 0:
        raise BuildError(f"{' '.join(command)} failed:\n{result.stdout}{result.stderr}")


def _module_names():
    """The package's modules, the compiled module's stub and the py.typed
    marker that tells type checkers the package carries its types."""
    return sorted(
        name
        for name in os.listdir(PACKAGE_FOLDER)
        if name.endswith((".py", ".pyi")) or name == "py.typed"
    )


def _tree(root, part, archived_as):
    """Archive path -> bytes for the file or folder `part` under `root`,
    caches left out."""
    start = os.path.join(root, part)
    if os.path.isfile(start):
        return {archived_as: _read(start)}
    members = {}
    for folder, folders, files in os.walk(start):
        folders[:] = sorted(name for name in folders if name != "__pycache__")
        for name in sorted(files):
            path = os.path.join(folder, name)
            relative = os.path.relpath(path, start).replace(os.sep, "/")
            members[f"{archived_as}/{relative}"] = _read(path)
    return members


def _read(*path):
    with open(os.path.join(*path), "rb") as file:
        return file.read()


def _metadata():
    return (
        "Metadata-Version: 2.1\n"
        f"Name: {NAME}\n"
        f"Version: {version()}\n"
        f"Summary: {SUMMARY}\n"
        f"License: {LICENSE}\n"
        f"Requires-Python: {REQUIRES_PYTHON}\n"
    )


def _write_wheel(wheel_directory, files):
    """Writes a wheel of `files` (archive path -> bytes) and its .dist-info,
    and returns the wheel's file name."""
    info = f"{NAME}-{version()}.dist-info"
    tag = wheel_tag()
    files = dict(files)
    files[f"{info}/METADATA"] = _metadata().encode("utf-8")
    files[f"{info}/WHEEL"] = (
        "Wheel-Version: 1.0\n"
        "Generator: nkkivo_build\n"
        "Root-Is-Purelib: false\n"
        f"Tag: {tag}\n"
    ).encode("utf-8")
    files[f"{info}/top_level.txt"] = f"{NAME}\n".encode("utf-8")
    record = f"{info}/RECORD"
    files[record] = _record(files, record)
    wheel = f"{NAME}-{version()}-{tag}.whl"
    with zipfile.ZipFile(os.path.join(wheel_directory, wheel), "w") as archive:
        for path, data in files.items():
            entry = zipfile.ZipInfo(path, date_time=_ZIP_DATE)
            mode = 0o755 if path.endswith((".so", ".pyd")) else _FILE_MODE
            entry.external_attr = mode << 16
            entry.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(entry, data)
    return wheel


def _record(files, record):
    """The RECORD listing each file with its hash and size (itself with
    neither, as the wheel format says)."""
    lines = []
    for path, data in files.items():
        digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=")
        lines.append(f"{path},sha256={digest.decode('ascii')},{len(data)}\n")
    lines.append(f"{record},,\n")
    return "".join(lines).encode("utf-8")
