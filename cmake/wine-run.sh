#!/bin/sh
# CTest's emulator for the Windows test programs: wine-run.sh WINE PROGRAM
# [ARGS...] runs the program under Wine and prints its output once it ends.
# The output goes through a file, not straight to CTest's pipe: the programs
# Wine starts on demand (the desktop, the services) inherit it and outlive
# the test, and CTest would wait for them to close the pipe.
out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$@" >"$out" 2>&1
status=$?
cat "$out"
exit $status
