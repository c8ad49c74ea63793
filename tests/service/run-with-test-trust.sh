#!/usr/bin/env bash
# Runs a command that trusts the tests' certificate authority:
#   run-with-test-trust.sh OUTDIR COMMAND [ARGS...]
#   run-with-test-trust.sh --check    says whether this machine and user can, and if not, why
# The command runs in a private mount namespace in which OUTDIR/certs (made by
# make-test-certificates.sh) lies over /etc/ssl/certs; nothing outside it sees the change.
# Root makes that namespace directly. Anyone else runs in a user namespace in which they are
# root (with the other users of their /etc/subuid range when they have one, which tests that
# hand files to another user need), like the demo in scripts/start.sh.
# MFM_TEST_TRUST=OUTDIR tells the tests that the trust is in place. When the namespace or the
# mount cannot be made, nothing runs: the script says why and fails, since a test run without
# the HTTPS half is no test run.
set -uo pipefail

fail() {
    echo "run-with-test-trust: $*" >&2
    exit 1
}

# The unshare call that gives this user a private mount namespace, or nothing.
namespace_command() {
    if [ "$(id -u)" = 0 ]; then
        unshare --mount --propagation private true 2> /dev/null \
            && echo "unshare --mount --propagation private"
        return
    fi

    local base=(unshare --map-root-user --mount --propagation private)
    if unshare --map-auto "${base[@]:1}" true 2> /dev/null; then
        echo "unshare --map-auto ${base[*]:1}"
    elif "${base[@]}" true 2> /dev/null; then
        echo "${base[*]}"
    fi
}

why_no_namespace() {
    if [ "$(id -u)" = 0 ]; then
        echo "as root, no private mount namespace can be made here (unshare --mount failed:" \
            "a container without CAP_SYS_ADMIN?). The HTTPS tests need one to trust the test" \
            "certificate authority without touching the machine's trust store."
        return
    fi

    local limit
    limit=$(cat /proc/sys/user/max_user_namespaces 2> /dev/null || echo unknown)
    echo "not root, and no user namespace can be made here (unshare --map-root-user --mount" \
        "failed; user.max_user_namespaces=$limit$( [ -r /proc/sys/kernel/unprivileged_userns_clone ] \
            && echo ", kernel.unprivileged_userns_clone=$(cat /proc/sys/kernel/unprivileged_userns_clone)")):" \
        "run the tests as root, or allow unprivileged user namespaces."
}

if [ "${1:-}" = --check ]; then
    [ -n "$(namespace_command)" ] || fail "$(why_no_namespace)"
    exit 0
fi

if [ $# -lt 2 ]; then
    echo "usage: $0 OUTDIR COMMAND [ARGS...] | $0 --check" >&2
    exit 2
fi

trust=$(cd "$1" 2> /dev/null && pwd) || trust=$1
shift
unset MFM_TEST_TRUST

[ -s "$trust/certs/ca-certificates.crt" ] \
    || fail "no test trust store in $trust (the build makes it: the target mfm_test_trust)"
[ -d /etc/ssl/certs ] || fail "there is no /etc/ssl/certs to lay the test trust store over (install ca-certificates)"

read -r -a namespace <<< "$(namespace_command)"
[ ${#namespace[@]} -gt 0 ] || fail "$(why_no_namespace)"

exec "${namespace[@]}" /bin/sh -c '
    trust=$1
    shift
    if ! error=$(mount --bind "$trust/certs" /etc/ssl/certs 2>&1); then
        echo "run-with-test-trust: could not mount the test trust store over /etc/ssl/certs: $error" >&2
        exit 1
    fi
    export MFM_TEST_TRUST="$trust"
    exec "$@"' run-with-test-trust "$trust" "$@"
