#!/usr/bin/env bash
# scripts/fuzz.sh [SECONDS]
# Builds the fuzzing copy of Meridal (clang-16, libFuzzer with AddressSanitizer
# and UndefinedBehaviorSanitizer) in build-fuzz/, runs every harness of fuzz/
# for SECONDS each (300 unless given; at most FUZZ_PARALLEL harnesses at once,
# the machine's cores unless set), keeps what each run adds to its corpus in
# build-fuzz/corpus/, minimises every crash, timeout or out-of-memory input
# into tests/data/<folder>/fuzz-regressions/, and prints per harness
#   <harness>_executions N
#   <harness>_exec_per_second N
#   <harness>_coverage_start N / <harness>_coverage_end N / <harness>_new_units N
#   <harness>_findings N
# FUZZ_ONLY="gerber pnc" builds and runs only the named harnesses.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-300}"
case "$seconds" in
'' | *[!0-9]*) echo "usage: scripts/fuzz.sh [SECONDS]" >&2; exit 2 ;;
esac
build="${FUZZ_BUILD_DIR:-$root/build-fuzz}"
parallel="${FUZZ_PARALLEL:-$(nproc)}"


# harness, folder of its regressions below tests/data, longest input, seed
# folders (below the checkout) and the file patterns taken from them.
harnesses=(
    "gerber|gerber/fuzz-regressions|65536|tests/data/gerber fuzz/seeds/gerber|*.gbr *.gbx *.grb *.GTL *.top *.off *.G*"
    "excellon|drill/fuzz-regressions|65536|tests/data/drill tests/data/gerber/drill fuzz/seeds/excellon|*.drl *.DRL *.exc *.xln *.ncd *.TXT *.Drill"
    "interp|interpreter/fuzz-regressions|65536|tests/data/interpreter fuzz/seeds/interp|*.ngc"
    "project|project/fuzz-regressions|262144|fuzz/seeds/project|*.MDJ"
    "ini|foundation/fuzz-regressions/ini|65536|tests/data/foundation/ini fuzz/seeds/ini|*.ini *.INI"
    "compressor|foundation/fuzz-regressions/compressor|65536|fuzz/seeds/compressor|*.rv"
    "apt|gerber/apt-fuzz-regressions|65536|tests/data/gerber/apt tests/data/gerber/bad-apt fuzz/seeds/apt|*.apt *.APT *.gap *.app"
    "pnc|geometry/fuzz-regressions|65536|tests/data/geometry/pnc tests/data/gcodegen/pnc fuzz/seeds/pnc|*.pnc *.PNC"
    "odb|odb/fuzz-regressions|65536|fuzz/seeds/odb tests/data/odb/fuzz-regressions|*"
    "dss|machine/fuzz-regressions/dss|4096|tests/data/machine fuzz/seeds/dss|*.dss"
    "srec|machine/fuzz-regressions/srec|65536|tests/data/machine fuzz/seeds/srec|*.srec *.s19"
    "tooltable|tooltables/fuzz-regressions|65536|tests/data/tooltables fuzz/seeds/tooltable|*.tbl *.TBL"
    "markers|editing/fuzz-regressions|65536|tests/data/editing fuzz/seeds/markers|*.tck *.MDFT"
    "hpgl|importers/fuzz-regressions|65536|tests/data/importers/hpgl fuzz/seeds/hpgl|*.plt *.PLT *.hgl"
    "spool|importers/spool/fuzz-regressions|65536|tests/data/importers/spool fuzz/seeds/spool|*.spool *.pbm"
    "dxf|importers/dxf-fuzz-regressions|65536|tests/data/importers/dxf fuzz/seeds/dxf|*.dxf *.DXF"
    "pnp|odb/fuzz-regressions|65536|tests/data/odb fuzz/seeds/pnp|*.csv *.xy *.pos *.txt"
    "cam350|odb/cam350-fuzz-regressions|65536|tests/data/odb/cam350 tests/data/odb/cam350-fuzz-regressions fuzz/seeds/cam350|*.cam *"
)
if [ -n "${FUZZ_ONLY:-}" ]; then
    chosen=()
    for h in "${harnesses[@]}"; do
        case " $FUZZ_ONLY " in *" ${h%%|*} "*) chosen+=("$h") ;; esac
    done
    [ "${#chosen[@]}" -gt 0 ] || { echo "fuzz.sh: no harness named in FUZZ_ONLY=$FUZZ_ONLY" >&2; exit 2; }
    harnesses=("${chosen[@]}")
fi

MERIDAL_NEED_CLANG=1 "$root/scripts/setup-deps.sh"

# Only the harnesses that run are built: one harness needs a fraction of the
# sanitised build of all of them.
targets=(meridal_fuzzers)
if [ -n "${FUZZ_ONLY:-}" ]; then
    targets=()
    for h in "${harnesses[@]}"; do targets+=("fuzz_${h%%|*}"); done
fi
for target in "${targets[@]}"; do
    BUILD_DIR="$build" BUILD_TARGET="$target" BUILD_TYPE=RelWithDebInfo "$root/scripts/build.sh" \
        -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 -DMERIDAL_FUZZ=ON \
        -DMERIDAL_HEADLESS_ONLY=ON -DMERIDAL_BENCH=OFF
done

work="$build/fuzz-runs"
rm -rf "$work"
mkdir -p "$work"

run_one() {
    local name="$1" maxlen="$2" seeds="$3" patterns="$4"
    local corpus="$build/corpus/$name" artifacts="$work/$name/artifacts/" log="$work/$name/log"
    mkdir -p "$corpus" "$artifacts"
    local folder pattern
    # The patterns are for find, not for the shell: unquoted, a lone "*" would
    # expand to the checkout's folder names and no seed would be copied.
    local -
    set -f
    for folder in $seeds; do
        [ -d "$root/$folder" ] || continue
        for pattern in $patterns; do
            find "$root/$folder" -type f -name "$pattern" -exec cp -n {} "$corpus/" \; 2>/dev/null || true
        done
    done
    set +f
    ls "$corpus" | wc -l >"$work/$name/units_before"
    local started
    started="$(date +%s)"
    # One fuzzing job at a time that survives its findings, so the whole time
    # is spent even after a crash; every finding is kept as an artifact.
    (cd "$work/$name" && "$build/fuzz/fuzz_$name" -fork=1 -ignore_crashes=1 -ignore_timeouts=1 \
        -ignore_ooms=1 -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -max_len="$maxlen" -artifact_prefix="$artifacts" "$corpus" >"$log" 2>&1) || true
    ls "$corpus" | wc -l >"$work/$name/units_after"
    echo $(($(date +%s) - started)) >"$work/$name/seconds"
}

running=0
for h in "${harnesses[@]}"; do
    IFS='|' read -r name _ maxlen seeds patterns <<<"$h"
    mkdir -p "$work/$name"
    run_one "$name" "$maxlen" "$seeds" "$patterns" &
    running=$((running + 1))
    if [ "$running" -ge "$parallel" ]; then
        wait -n || true
        running=$((running - 1))
    fi
done
wait

for h in "${harnesses[@]}"; do
    IFS='|' read -r name regressions _ _ _ <<<"$h"
    log="$work/$name/log"
    # Status lines of the fork mode: "#N: cov: C ft: F corp: ... exec/s: E ..."
    first="$(grep -E '^#[0-9]+: cov: ' "$log" | head -n 1 || true)"
    last="$(grep -E '^#[0-9]+: cov: ' "$log" | tail -n 1 || true)"
    execs="$(sed -E 's/^#([0-9]+):.*/\1/' <<<"${last:-#0:}")"
    # The status line's exec/s is one fork job's rate; the run's own rate is
    # its executions over the seconds it ran.
    ran="$(cat "$work/$name/seconds" 2>/dev/null || echo 0)"
    rate=0
    [ "${ran:-0}" -gt 0 ] && rate=$((${execs:-0} / ran))
    cov0="$(sed -nE 's/.*cov: ([0-9]+).*/\1/p' <<<"$first")"
    cov1="$(sed -nE 's/.*cov: ([0-9]+).*/\1/p' <<<"$last")"
    before="$(cat "$work/$name/units_before")"
    after="$(cat "$work/$name/units_after")"
    findings=0
    dest="$root/tests/data/$regressions"
    mkdir -p "$dest"
    for artifact in "$work/$name/artifacts/"*; do
        [ -f "$artifact" ] || continue
        findings=$((findings + 1))
        kind="$(basename "$artifact" | sed -E 's/-.*//')"
        sum="$(sha1sum "$artifact" | cut -c1-12)"
        out="$dest/$name-$kind-$sum"
        # A smaller input with the same fault; the original when minimising fails.
        (cd "$work/$name" && "$build/fuzz/fuzz_$name" -minimize_crash=1 -runs=20000 -timeout=10 \
            -rss_limit_mb=2048 -exact_artifact_path="$out" "$artifact" >/dev/null 2>&1) || true
        [ -s "$out" ] || cp "$artifact" "$out"
        echo "${name}_finding $kind ${out#"$root"/}"
    done
    echo "${name}_executions ${execs:-0}"
    echo "${name}_exec_per_second ${rate:-0}"
    echo "${name}_coverage_start ${cov0:-0}"
    echo "${name}_coverage_end ${cov1:-0}"
    echo "${name}_new_units $((after - before))"
    echo "${name}_findings $findings"
done
