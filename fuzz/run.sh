#!/bin/sh
# Builds (if needed) and runs one fuzz target for a while with its corpus:
#   fuzz/run.sh TARGET [SECONDS] [libFuzzer options...]
# TARGET is the file name without ".cpp" (kest_archive, tavo_scenario, ...).
# The build goes to $MIRABU_FUZZ_BUILD (default: build-fuzz beside this repository's root).
# MIRABU_FUZZ_NO_BUILD=1 skips the build (for several runs at once on one build folder).
# New inputs gather in <build>/fuzz/work/TARGET/corpus, crashes in .../artifacts.
set -eu

if [ $# -lt 1 ]; then
    echo "usage: fuzz/run.sh TARGET [SECONDS] [libFuzzer options...]" >&2
    exit 2
fi
target=$1
seconds=${2:-60}
shift
[ $# -gt 0 ] && shift

root=$(cd "$(dirname "$0")/.." && pwd)
build=${MIRABU_FUZZ_BUILD:-$root/build-fuzz}
if [ ! -f "$root/fuzz/$target.cpp" ]; then
    echo "no fuzz target $target (fuzz/$target.cpp)" >&2
    exit 2
fi

if [ "${MIRABU_FUZZ_NO_BUILD:-0}" != 1 ]; then
    if [ ! -f "$build/build.ninja" ]; then
        CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DMIRABU_FUZZ=ON \
            -DMIRABU_TESTS=OFF -DMIRABU_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
    fi
    cmake --build "$build" --target "fuzz_$target" fuzz_seeds -j"${MIRABU_FUZZ_JOBS:-4}"
fi

work=$build/fuzz/work/$target
mkdir -p "$work/corpus" "$work/artifacts"
set -- "$work/corpus" "$build/fuzz/seeds/$target" "$@"
if [ -d "$root/fuzz/regressions/$target" ]; then
    set -- "$@" "$root/fuzz/regressions/$target"
fi
if [ -f "$root/fuzz/$target.dict" ]; then
    set -- -dict="$root/fuzz/$target.dict" "$@"
fi
# The movie seeds are 512 to 2,560 bytes; longer inputs only pad them (libFuzzer would otherwise
# take the largest input of an old corpus as the limit).
case $target in
    movie_open) set -- -max_len=4096 "$@" ;;
esac

# The targets read their inputs from memory: nothing to clean up after a crash.
status=0
MIRABU_LOG_STDERR=0 "$build/fuzz/fuzz_$target" \
    -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$work/artifacts/" "$@" || status=$?
exit $status
