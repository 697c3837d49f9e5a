# shellcheck shell=bash
# The verdict table the benchmarks end with: one row per figure held against its target, MET or
# MISSED, and a row that got no figure (a run that failed, a player that never sounded) is MISSED,
# never left out. Source it, add rows with `verdict`, and end with `verdicts <name>`, which prints
# the table and fails (status 1) on any miss.
VERDICT_ROWS=()

# verdict <label> <figure or "none"> <"<=" | "<" | ">="> <target> [unit]
verdict() {
  VERDICT_ROWS+=("$1|$2|$3|$4|${5:-}")
}

verdicts() {
  local name=$1 missed=0 label fig op target unit result
  printf '  %-40s %12s %12s  %s\n' "row" "figure" "target" "result"
  for row in "${VERDICT_ROWS[@]}"; do
    IFS='|' read -r label fig op target unit <<<"$row"
    result=MISSED
    if [[ $fig =~ ^-?[0-9]+(\.[0-9]+)?$ ]] && awk -v f="$fig" -v o="$op" -v t="$target" \
      'BEGIN { exit !(o == "<=" ? f <= t : o == "<" ? f < t : f >= t) }'; then
      result=MET
    fi
    [ "$result" = MET ] || missed=$((missed + 1))
    if [[ $fig =~ ^-?[0-9]+(\.[0-9]+)?$ ]]; then fig=$fig$unit; else fig=none; fi
    printf '  %-40s %12s %12s  %s\n' "$label" "$fig" "$op $target$unit" "$result"
  done
  [ "$missed" -eq 0 ] || { echo "$name: $missed of ${#VERDICT_ROWS[@]} rows MISSED" >&2; return 1; }
}
