"""What the Python benchmark scripts share. Each adds this folder to its
import path from its own location, so that it runs from anywhere."""

import importlib
import platform


def cpu_name():
    """The processor's model name, as the benchmark pages name it."""
    try:
        with open("/proc/cpuinfo", encoding="utf-8") as info:
            for line in info:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or "unknown"


def importable(module):
    """Whether `module` (a dotted name) can be imported here."""
    try:
        importlib.import_module(module)
    except ImportError:
        return False
    return True
