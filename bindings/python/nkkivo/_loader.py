"""Finding and loading the shared library, and declaring its functions."""

import ctypes
import ctypes.util
import os
import sys

# Names the library to load, overriding every other place.
LIBRARY_VARIABLE = "NKKIVO_LIBRARY"

# The library's file names as the build writes them, the one a program loads
# first: the DLL, or the versioned name (the SONAME) before the link name.
if os.name == "nt":
    LIBRARY_FILES = ("nkKivo.dll",)
elif sys.platform == "darwin":
    LIBRARY_FILES = ("libnkKivo.1.dylib", "libnkKivo.dylib")
else:
    LIBRARY_FILES = ("libnkKivo.so.1", "libnkKivo.so")
LIBRARY_FILE = LIBRARY_FILES[0]

# The folder of this package: a library copied here is found without setup.
PACKAGE_FOLDER = os.path.dirname(os.path.abspath(__file__))

_TAG = ctypes.c_void_p
_PARSER = ctypes.c_void_p
_STR = ctypes.c_char_p
_INT = ctypes.c_int

# The 24 exported functions: name -> (result type, argument types).
SIGNATURES = {
    "nkCreateKivoParser": (_PARSER, []),
    "nkDeleteKivoParser": (None, [_PARSER]),
    "nkParserKivoBuffer": (_INT, [_PARSER, _STR, _INT, _INT]),
    "nkGetParserKivo": (_TAG, [_PARSER, _INT]),
    "nkCreateKivoTag": (_TAG, [_STR]),
    "nkDeleteKivoTag": (None, [_TAG]),
    "nkGetKivoTagName": (_STR, [_TAG]),
    "nkSetKivoTagName": (_INT, [_TAG, _STR]),
    "nkGetKivoTagValue": (_STR, [_TAG]),
    "nkSetKivoTagValue": (_INT, [_TAG, _STR]),
    "nkGetKivoTagAttrCount": (_INT, [_TAG]),
    "nkGetKivoTagAttrName": (_STR, [_TAG, _INT]),
    "nkGetKivoTagAttrValue": (_STR, [_TAG, _INT]),
    "nkGetKivoTagAttr": (_STR, [_TAG, _STR]),
    "nkSetKivoTagAttr": (_INT, [_TAG, _STR, _STR]),
    "nkDelKivoTagAttr": (_INT, [_TAG, _STR]),
    "nkClearKivoTagAttr": (_INT, [_TAG]),
    "nkGetKivoTagParentTag": (_TAG, [_TAG]),
    "nkGetKivoTagSubTagCount": (_INT, [_TAG]),
    "nkGetKivoTagSubTag": (_TAG, [_TAG, _INT, _INT]),
    "nkAddKivoTagSubTag": (_TAG, [_TAG, _INT, _TAG]),
    "nkDelKivoTagSubTag": (_INT, [_TAG, _TAG]),
    "nkClearKivoTagSubTag": (_INT, [_TAG]),
    "nkCloneKivoTag": (_TAG, [_TAG]),
}


class LibraryNotFoundError(OSError):
    """No place the package looks in gave a loadable library; the message
    says what each place gave."""


class Functions:
    """The library's exported functions, declared with their C types."""

    def __init__(self, dll):
        for name, (restype, argtypes) in SIGNATURES.items():
            function = getattr(dll, name)
            function.restype = restype
            function.argtypes = argtypes
            setattr(self, name, function)


def load_library(path=None):
    """Loads the library and returns (its path or name, the CDLL).

    An explicit `path` is loaded as given. Otherwise the places are, in
    order: the file NKKIVO_LIBRARY names; a library file beside this
    package's modules; the system's loader. A set NKKIVO_LIBRARY is the only
    place tried, so that a wrong path is reported instead of quietly
    loading some other copy."""
    if path:
        path = os.fspath(path)
        return path, ctypes.CDLL(path)
    named = os.environ.get(LIBRARY_VARIABLE)
    if named:
        try:
            return named, ctypes.CDLL(named)
        except OSError as error:
            skipped = f"not tried while {LIBRARY_VARIABLE} is set"
            raise _not_found(f"{named}: {error}", skipped, skipped) from error
    beside, beside_outcome = _load_first(_files_beside_package())
    if beside:
        return beside
    loaded, loader_outcome = _load_first(_names_for_loader())
    if loaded:
        return loaded
    raise _not_found("not set", beside_outcome, loader_outcome)


def _files_beside_package():
    files = [os.path.join(PACKAGE_FOLDER, name) for name in LIBRARY_FILES]
    return [file for file in files if os.path.isfile(file)]


def _names_for_loader():
    found = ctypes.util.find_library("nkKivo")
    return ([found] if found else []) + list(LIBRARY_FILES)


def _load_first(candidates):
    """Returns ((path, CDLL) of the first candidate that loads, or None,
    and what the attempts gave)."""
    failures = []
    for candidate in candidates:
        try:
            return (candidate, ctypes.CDLL(candidate)), "loaded"
        except OSError as error:
            failures.append(str(error))
    return None, "; ".join(failures) or "no " + " or ".join(LIBRARY_FILES)


def _not_found(variable, beside, loader):
    return LibraryNotFoundError(
        "cannot load the nkKivo library; the places looked at, in order:\n"
        f"  1. the {LIBRARY_VARIABLE} environment variable: {variable}\n"
        f"  2. beside the package, in {PACKAGE_FOLDER}: {beside}\n"
        f"  3. the system's loader: {loader}\n"
        f"Set {LIBRARY_VARIABLE} to the built library (such as build/{LIBRARY_FILE}), "
        "copy it beside the package, or install it where the loader looks."
    )
