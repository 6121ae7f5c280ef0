#!/bin/sh
# Fails when the executable named loads a Qt library, directly or through another library: the
# companion waits all night and should not carry the toolkit while it does, and kanalwerk makes
# its start's port writes before it loads the toolkit's front end.
set -eu
libraries=$(ldd "$1") || { echo "needs_no_qt: ldd cannot read $1" >&2; exit 1; }
# A list without the C library was not read: the check would pass on nothing.
echo "$libraries" | grep -q 'libc\.so' || { echo "needs_no_qt: no libraries listed for $1" >&2; exit 1; }
if echo "$libraries" | grep 'libQt'; then
    echo "needs_no_qt: $1 loads Qt (above)" >&2
    exit 1
fi
