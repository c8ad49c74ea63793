#!/usr/bin/env bash
# Runs a command that trusts the tests' certificate authority:
#   run-with-test-trust.sh OUTDIR COMMAND [ARGS...]
# The command runs in a private mount namespace in which OUTDIR/certs (made by
# make-test-certificates.sh) lies over /etc/ssl/certs; nothing outside it sees the change.
# MFM_TEST_TRUST=OUTDIR tells the tests that the trust is in place. Where a mount namespace is
# not allowed, the command runs as it is, without MFM_TEST_TRUST, after one warning.
set -uo pipefail

if [ $# -lt 2 ]; then
    echo "usage: $0 OUTDIR COMMAND [ARGS...]" >&2
    exit 2
fi

trust=$(cd "$1" 2> /dev/null && pwd) || trust=$1
shift
unset MFM_TEST_TRUST

if [ -s "$trust/certs/ca-certificates.crt" ] && [ -d /etc/ssl/certs ] \
    && unshare -m --propagation private true 2> /dev/null; then
    exec unshare -m --propagation private /bin/sh -c '
        trust=$1
        shift
        if mount --bind "$trust/certs" /etc/ssl/certs 2> /dev/null; then
            export MFM_TEST_TRUST="$trust"
        else
            echo "run-with-test-trust: could not mount the test trust store; running without it" >&2
        fi
        exec "$@"' run-with-test-trust "$trust" "$@"
fi

if [ -s "$trust/certs/ca-certificates.crt" ]; then
    echo "run-with-test-trust: no private mount namespace here (not root?); running without the test trust" >&2
else
    echo "run-with-test-trust: no test trust store in $trust; running without it" >&2
fi
exec "$@"
