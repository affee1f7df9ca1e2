#!/usr/bin/env bash
# Builds into build/ (or the folder given as $1), with extra CMake options (-D...) after it, and
# `--target NAME` to build only NAME and what it needs (the default builds everything: the program, the
# tests and the benches). Takes CMAKE_BUILD_PARALLEL_LEVEL for the number of jobs when it is set, else
# one job per core.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
shift || true
options=()
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --target) targets+=(--target "$2"); shift 2 ;;
    *) options+=("$1"); shift ;;
  esac
done
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${options[@]}" >/dev/null
jobs=()
[ -n "${CMAKE_BUILD_PARALLEL_LEVEL:-}" ] || jobs=(-j"$(nproc)")
cmake --build "$build" "${jobs[@]}" "${targets[@]}"
