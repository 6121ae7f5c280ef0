#!/bin/sh
# Fails when the executable named loads the shared C++ runtime (libstdc++, libgcc_s) or starts
# the C++ streams (iostreams' start-up object linked in): either costs the waiting companion
# more than half a megabyte of pages that a C program on sd-bus does without.
set -eu
libraries=$(ldd "$1") || { echo "needs_no_cxx_runtime: ldd cannot read $1" >&2; exit 1; }
echo "$libraries" | grep -q 'libc\.so' || { echo "needs_no_cxx_runtime: no libraries listed for $1" >&2; exit 1; }
if echo "$libraries" | grep -E 'libstdc\+\+|libgcc_s'; then
    echo "needs_no_cxx_runtime: $1 loads the shared C++ runtime (above)" >&2
    exit 1
fi
symbols=$(nm "$1") || { echo "needs_no_cxx_runtime: nm cannot read $1 (stripped?)" >&2; exit 1; }
echo "$symbols" | grep -q ' main$' || { echo "needs_no_cxx_runtime: no symbols listed for $1" >&2; exit 1; }
if echo "$symbols" | grep '_ZNSt8ios_base4InitC[12]Ev'; then
    echo "needs_no_cxx_runtime: $1 starts the C++ streams (std::cerr, std::cout and the like)" >&2
    exit 1
fi
