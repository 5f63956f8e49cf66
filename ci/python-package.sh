#!/usr/bin/env bash
# The Python package as a user gets it: the README's install commands, run
# as written but for the environment's folder, with each interpreter the
# README promises (python3 on PATH and Debian's /usr/bin/python3); the
# package's tests against that installed copy, run from a folder outside the
# source tree; and the wheel `pip wheel` gives, installed into a fresh
# environment of its own and used from there.
# Usage: ci/python-package.sh [BUILD_DIR]   (a configured build with tests,
# whose cxx_parse_tool gives the differential test the C++ layer's answers)
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
build=${1:-build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mapfile -t install < <(sed -n '/^<!-- python-install/,/^<!-- \/python-install -->/p' README.md |
    grep -vE '^(<!--|```|#|$)')
if [ ${#install[@]} -ne 2 ]; then
    echo "README.md: the Python install block should hold two commands, found ${#install[@]}" >&2
    exit 1
fi

tool=""
if [ -x "$build/tests/cxx_parse_tool" ]; then
    tool=$(realpath "$build/tests/cxx_parse_tool")
fi

# No index, no cache: whatever pip needs must come from the checkout.
export PIP_NO_INDEX=1 PIP_NO_CACHE_DIR=1 PIP_DISABLE_PIP_VERSION_CHECK=1 PYTHONDONTWRITEBYTECODE=1
unset PYTHONPATH

number=0
for python in python3 /usr/bin/python3; do
    number=$((number + 1))
    venv="$work/venv-$number"
    echo "== $python: the README's install, into $venv"
    for command in "${install[@]}"; do
        command=${command//python3 /$python }
        command=${command//.venv/$venv}
        printf '%s\n' "$command"
        bash -c "$command"
    done

    echo "== $python: the package's tests against the installed copy, outside the source tree"
    tests="$work/tests-$number"
    mkdir -p "$tests"
    cp bindings/python/test_*.py bindings/python/testkit.py "$tests"
    (cd "$tests" && NKKIVO_REPOSITORY="$repo" NKKIVO_CXX_PARSE_TOOL="$tool" \
        "$venv/bin/python" -B -m unittest -v test_nkkivo test_tree test_pythonic test_differential test_threads)
    (cd "$tests" && "$venv/bin/python" -c 'import nkkivo, sys; sys.exit(not nkkivo.__file__.startswith(sys.argv[1]))' "$venv")

    echo "== $python: pip wheel, and the wheel installed into a fresh environment"
    "$python" -m pip wheel --quiet --wheel-dir "$work/wheels-$number" ./bindings/python
    "$python" -m venv "$work/wheel-venv-$number"
    "$work/wheel-venv-$number/bin/pip" install --quiet "$work/wheels-$number"/nkkivo-*.whl
    (cd "$work" && "$work/wheel-venv-$number/bin/python" -c \
        'import nkkivo; print(nkkivo.parse("<a><b/></a>").to_xml())') | grep -qx '<a><b/></a>'
    module=$(find "$work/wheel-venv-$number" -name '_nkkivo*.so')
    # The runtime packages the README names: libexpat1, libstdc++6, and the
    # C library's own (libc6, libgcc-s1), which every Debian machine has.
    unexpected=$(ldd "$module" | awk '{ print $1 }' |
        grep -vE '^(linux-vdso\.so\.1|libexpat\.so\.1|libstdc\+\+\.so\.6|libgcc_s\.so\.1|libc\.so\.6|libm\.so\.6|/lib64/ld-linux-x86-64\.so\.2)$' || true)
    if [ -n "$unexpected" ]; then
        echo "the module needs more than the README names: $unexpected" >&2
        exit 1
    fi
done
echo "== the Python package: installed, tested and wheeled with each interpreter"
