# Source it. wait_until <seconds> <command...>: runs the command every 0.1 s, quietly, until it
# succeeds (returns 0) or the seconds are up (returns 1).
wait_until() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@" >/dev/null 2>&1; do
    [ $SECONDS -lt "$deadline" ] || return 1
    sleep 0.1
  done
}
