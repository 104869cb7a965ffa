# Sourced by the test scripts. wait_for COMMAND...: runs the command until it succeeds; false
# after two minutes, which only a fault takes, not a loaded machine.
wait_for() {
    local until=$((SECONDS + 120))
    until "$@"; do
        [ $SECONDS -lt $until ] || return 1
        sleep 0.1
    done
}
