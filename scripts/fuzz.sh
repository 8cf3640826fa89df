#!/usr/bin/env bash
# fuzz.sh BUILD_DIR SECONDS: runs every fuzz_* target of a fuzz build for a
# bounded time, in parallel; any crash fails the run.
set -euo pipefail
dir=$1; secs=$2
mapfile -t targets < <(find "$dir" -type f -executable -name 'fuzz_*' | sort)
[ ${#targets[@]} -eq 0 ] && { echo "no fuzz targets"; exit 0; }
pids=()
for t in "${targets[@]}"; do
  name=$(basename "$t")
  corpus="$dir/corpus/$name"; mkdir -p "$corpus"
  seeds="fuzz/seeds/$name"
  [ -d "$seeds" ] || seeds=""
  "$t" -max_total_time="$secs" -rss_limit_mb=2048 -timeout=10 "$corpus" $seeds >"$dir/$name.log" 2>&1 &
  pids+=($!)
done
status=0
for i in "${!pids[@]}"; do
  if wait "${pids[$i]}"; then
    echo "fuzz: $(basename "${targets[$i]}") ok ($(grep -o 'Done [0-9]* runs' "$dir/$(basename "${targets[$i]}").log" || true))"
  else
    echo "fuzz: $(basename "${targets[$i]}") FAILED"; tail -40 "$dir/$(basename "${targets[$i]}").log"; status=1
  fi
done
exit $status
