# The shell tests' checks, sourced: `check DESCRIPTION COMMAND...` runs the command and prints
# ok or FAIL, `finish NAME` ends the test with the count of failures.
failed=0
check() {
    local what=$1
    shift
    if "$@"; then
        echo "ok:   $what"
    else
        echo "FAIL: $what"
        failed=$((failed + 1))
    fi
}
finish() {
    echo
    if ((failed > 0)); then
        echo "$1: $failed checks failed"
        exit 1
    fi
    echo "$1: all checks passed"
}
