#!/usr/bin/env bash
# Every C and C++ source must include the standard headers it uses itself.
# expat.h pulls in <stdlib.h>, and newer security releases <stdint.h> as well,
# so a source that forgets <stdint.h> builds against one expat and breaks
# against another. This compiles every source of the build (syntax only, with
# the build's own flags) against a copy of expat's headers whose `#include <...>`
# lines are taken out; a source that leans on them fails here. The headers
# are those of the expat the build itself found.
# Usage: ci/include-check.sh [build-folder]   (default: build-include-check)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-include-check}

cmake --preset include-check -B "$build" >/dev/null
expat_dir=$(sed -n 's/^EXPAT_INCLUDE_DIR:PATH=//p' "$build/CMakeCache.txt")
stand_in=$build/expat-without-includes
mkdir -p "$stand_in"
for header in expat.h expat_external.h; do
    {
        # The copy goes first with -I, ahead of the folder holding the real
        # one; as a system header it stays as quiet about its macros' casts.
        echo '#pragma GCC system_header'
        # The declarations need size_t, and nothing else.
        if [ "$header" = expat.h ]; then
            echo '#include <stddef.h>'
        fi
        sed -E '/^[[:space:]]*#[[:space:]]*include[[:space:]]*</d' "$expat_dir/$header"
    } >"$stand_in/$header"
done

python3 - "$build/compile_commands.json" "$(cd "$stand_in" && pwd)" <<'EOF'
import concurrent.futures
import json
import shlex
import subprocess
import sys

database, stand_in = sys.argv[1:]
commands = {}
for entry in json.load(open(database)):
    words = shlex.split(entry["command"])
    at = words.index("-o")
    del words[at:at + 2]
    words[1:1] = ["-I" + stand_in, "-fsyntax-only"]
    commands[entry["file"]] = (words, entry["directory"])


def compile_one(item):
    source, (words, directory) = item
    done = subprocess.run(words, cwd=directory, capture_output=True, text=True)
    return source, done.returncode, done.stderr


failed = 0
with concurrent.futures.ThreadPoolExecutor(2) as pool:
    for source, status, messages in pool.map(compile_one, sorted(commands.items())):
        if status != 0:
            failed += 1
            print(f"include-check: {source} does not compile without expat's includes",
                  file=sys.stderr)
            print(messages, file=sys.stderr)
if failed:
    sys.exit(f"include-check: {failed} of {len(commands)} sources miss an include")
print(f"include-check: all {len(commands)} sources compile without the standard headers expat brings")
EOF
