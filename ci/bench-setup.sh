#!/usr/bin/env bash
# Installs what the benchmarks need: what the build needs, with the
# distribution's current expat security release (ci/setup.sh), and beside it
# the peer XML libraries it compares against, GNU time for peak memory,
# gnuplot for the chart and valgrind for the instruction profiles. Debian
# packages only; run as root.
#
# An image's older expat reads a token longer than one piece again with
# every piece, so a 48 MiB attribute fed in 64 KiB pieces takes the library
# and bare expat alike close to a minute instead of about a second: every
# figure of a run would describe that expat, not the one hosts get.
set -euo pipefail

bash "$(dirname "$0")/setup.sh"
# shellcheck source=ci/apt.sh
. "$(dirname "$0")/apt.sh"

apt_install libpugixml-dev libtinyxml2-dev libxml2-dev time gnuplot-nox valgrind python3-lxml
