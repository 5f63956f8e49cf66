"""Builds the nkkivo package's wheel and source archive with the standard
library alone (the PEP 517 hooks), so that `pip install` needs no setuptools
and no network. The package is pure Python: the shared library it drives is
built and installed on its own, and found when the package loads.
"""

import base64
import hashlib
import io
import os
import re
import tarfile
import zipfile

NAME = "nkkivo"
SUMMARY = "Parse XML into trees of tags, edit and write them, through the nkKivo library"
LICENSE = "MIT"
REQUIRES_PYTHON = ">=3.8"

SOURCE_FOLDER = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PACKAGE_FOLDER = os.path.join(SOURCE_FOLDER, NAME)

# Entries dated the earliest a zip can hold, so that a build of the same
# source gives the same bytes.
_ZIP_DATE = (1980, 1, 1, 0, 0, 0)
_FILE_MODE = 0o644


def get_requires_for_build_wheel(config_settings=None):
    return []


def get_requires_for_build_sdist(config_settings=None):
    return []


def get_requires_for_build_editable(config_settings=None):
    return []


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    files = {f"{NAME}/{name}": _read(PACKAGE_FOLDER, name) for name in _module_names()}
    return _write_wheel(wheel_directory, files)


def build_editable(wheel_directory, config_settings=None, metadata_directory=None):
    """A wheel whose .pth file puts this source folder on sys.path, so that
    edits to the package show without reinstalling."""
    files = {f"{NAME}.pth": (SOURCE_FOLDER + "\n").encode("utf-8")}
    return _write_wheel(wheel_directory, files)


def build_sdist(sdist_directory, config_settings=None):
    top = f"{NAME}-{version()}"
    members = {"PKG-INFO": _metadata().encode("utf-8")}
    paths = ["pyproject.toml", "backend/nkkivo_build.py"]
    paths += [f"{NAME}/{name}" for name in _module_names()]
    for path in paths:
        members[path] = _read(SOURCE_FOLDER, *path.split("/"))
    archive = f"{top}.tar.gz"
    with tarfile.open(os.path.join(sdist_directory, archive), "w:gz") as tar:
        for path, data in members.items():
            entry = tarfile.TarInfo(f"{top}/{path}")
            entry.size = len(data)
            entry.mode = _FILE_MODE
            tar.addfile(entry, io.BytesIO(data))
    return archive


def version():
    """The release named in the package itself, its one home."""
    text = _read(PACKAGE_FOLDER, "__init__.py").decode("utf-8")
    return re.search(r'^__version__ = "([^"]+)"$', text, re.M).group(1)


def _module_names():
    return sorted(name for name in os.listdir(PACKAGE_FOLDER) if name.endswith(".py"))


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
    files = dict(files)
    files[f"{info}/METADATA"] = _metadata().encode("utf-8")
    files[f"{info}/WHEEL"] = (
        "Wheel-Version: 1.0\n"
        "Generator: nkkivo_build\n"
        "Root-Is-Purelib: true\n"
        "Tag: py3-none-any\n"
    ).encode("utf-8")
    files[f"{info}/top_level.txt"] = f"{NAME}\n".encode("utf-8")
    record = f"{info}/RECORD"
    files[record] = _record(files, record)
    wheel = f"{NAME}-{version()}-py3-none-any.whl"
    with zipfile.ZipFile(os.path.join(wheel_directory, wheel), "w") as archive:
        for path, data in files.items():
            entry = zipfile.ZipInfo(path, date_time=_ZIP_DATE)
            entry.external_attr = _FILE_MODE << 16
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
