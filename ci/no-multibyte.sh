#!/usr/bin/env bash
# The library built without the multi-byte encodings
# (NKKIVO_MULTIBYTE_ENCODINGS=OFF), and the tests that tell the difference:
# the encodings' own, and every host's refusal table, whose multi-byte cases
# must be skipped there with the reason. Only those targets are built.
# Usage: ci/no-multibyte.sh
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset no-multibyte >/dev/null
cmake --build build-no-multibyte -j2 --target nkKivo encoding_test cxx_parse_test kivo-dump nkkivo_python nkkivo_python_package
ctest --test-dir build-no-multibyte --output-on-failure \
    -R '^(EncodedDocuments|KnownEncodingNames|BuiltInAliases|CxxParse|kivo-dump\.errors|encoding_|python_host_test)'
