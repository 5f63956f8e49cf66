#!/usr/bin/env bash
# Installs what the benchmarks need beside the build tools: the peer XML
# libraries it compares against, GNU time for peak memory, gnuplot for the
# chart and valgrind for the instruction profiles. Debian packages only; run
# as root.
set -euo pipefail
# shellcheck source=ci/apt.sh
. "$(dirname "$0")/apt.sh"

apt_install libexpat1-dev libpugixml-dev libtinyxml2-dev libxml2-dev time gnuplot-nox valgrind python3-lxml python3-dev
