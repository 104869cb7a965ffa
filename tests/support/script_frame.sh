# Sourced by the test scripts that start programs: a scratch folder in $work, the programs
# started in $pids ended and the folder removed however the script ends, and fail(), which
# counts into $failures and goes on.
work=$(mktemp -d)
pids=()
failures=0

cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
}
