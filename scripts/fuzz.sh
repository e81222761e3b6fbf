#!/bin/bash
# Builds the libFuzzer programs (clang, -DNETSDK_FUZZ=ON, AddressSanitizer and UBSan) into
# build/fuzz and runs each target for a bounded time on its corpus.
#
#   scripts/fuzz.sh [SECONDS] [TARGET ...]
#
# SECONDS per target (default 60); the targets are those of fuzz/entries.h (default all).
# NETSDK_FUZZ_JOBS targets run at once (default 1). New inputs the fuzzer keeps go to
# build/fuzz/corpus/<target>/; an input that crashes, leaks or hangs is written to
# build/fuzz/crashes/<target>/ and the script ends with status 1. Such an input, once the fault
# is mended, belongs in fuzz/corpus/<target>/ (the normal test run replays that folder).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    targets=(frame_reader envelope sections search_reply rtsp_response sdp rtp_depacketiser transfer_answer)
fi
jobs=${NETSDK_FUZZ_JOBS:-1}

CC=clang CXX=clang++ cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNETSDK_FUZZ=ON >/dev/null
cmake --build build/fuzz -j8 $(printf -- '--target fuzz_%s ' "${targets[@]}") >/dev/null

run_one() {
    local t=$1
    mkdir -p "build/fuzz/corpus/$t" "build/fuzz/crashes/$t"
    if ./build/fuzz/fuzz/fuzz_"$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -max_len=65536 -print_final_stats=1 -artifact_prefix="build/fuzz/crashes/$t/" \
        "build/fuzz/corpus/$t" "fuzz/corpus/$t" >"build/fuzz/$t.log" 2>&1; then
        echo "$t: $(grep -E '^stat::number_of_executed_units' "build/fuzz/$t.log" | awk '{print $2}') runs, no fault"
    else
        echo "$t: FAULT, see build/fuzz/$t.log and build/fuzz/crashes/$t/"
        return 1
    fi
}

status=0
pids=()
for t in "${targets[@]}"; do
    run_one "$t" &
    pids+=($!)
    if [ ${#pids[@]} -ge "$jobs" ]; then
        wait "${pids[0]}" || status=1
        pids=("${pids[@]:1}")
    fi
done
for p in "${pids[@]}"; do wait "$p" || status=1; done
exit $status
