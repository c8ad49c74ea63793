#!/usr/bin/env bash
# Makes the certificates with which the tests reach the stand-in service over HTTPS:
#   OUTDIR/ca.pem, ca-key.pem          a certificate authority that exists only for the tests
#   OUTDIR/server.pem, server-key.pem  the service's certificate for 127.0.0.1 and localhost
#   OUTDIR/misnamed.pem, misnamed-key.pem  signed by the test authority for another host name
#   OUTDIR/stranger.pem, stranger-key.pem  for 127.0.0.1, signed by an authority nobody trusts
#   OUTDIR/certs/                      a copy of the system's trust store that also trusts the
#                                      test authority; run-with-test-trust.sh mounts it over
#                                      /etc/ssl/certs for one command only
# The machine's own trust store is never changed. Does nothing when OUTDIR is complete.
set -euo pipefail

if [ $# -ne 1 ]; then
    echo "usage: $0 OUTDIR" >&2
    exit 2
fi

mkdir -p "$1"
out=$(cd "$1" && pwd)
systemStore=/etc/ssl/certs

complete() {
    [ -s "$out/ca.pem" ] && [ -s "$out/ca-key.pem" ] && [ -s "$out/server.pem" ] && [ -s "$out/server-key.pem" ] \
        && [ -s "$out/misnamed.pem" ] && [ -s "$out/misnamed-key.pem" ] \
        && [ -s "$out/stranger.pem" ] && [ -s "$out/stranger-key.pem" ] \
        && [ -s "$out/certs/ca-certificates.crt" ] && [ -s "$out/certs/mfm-test-ca.pem" ] \
        && grep -qxF "$(sed -n 2p "$out/ca.pem")" "$out/certs/ca-certificates.crt" \
        && openssl verify -CAfile "$out/ca.pem" "$out/server.pem" > /dev/null 2>&1
}

if complete; then
    exit 0
fi

work=$(mktemp -d "$out/.making.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The authority and the server's certificate; EC keys are quick to make.
openssl ecparam -name prime256v1 -genkey -noout -out "$work/ca-key.pem" 2> /dev/null
openssl req -new -x509 -key "$work/ca-key.pem" -out "$work/ca.pem" -days 3650 -sha256 \
    -subj "/O=MistFold tests/CN=MistFold test authority" \
    -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign"

openssl ecparam -name prime256v1 -genkey -noout -out "$work/server-key.pem" 2> /dev/null
openssl req -new -key "$work/server-key.pem" -out "$work/server.csr" -subj "/O=MistFold tests/CN=127.0.0.1"
cat > "$work/server.ext" <<'EXT'
basicConstraints=critical,CA:FALSE
keyUsage=critical,digitalSignature,keyEncipherment
extendedKeyUsage=serverAuth
subjectAltName=IP:127.0.0.1,DNS:localhost
EXT
openssl x509 -req -in "$work/server.csr" -CA "$work/ca.pem" -CAkey "$work/ca-key.pem" -CAcreateserial \
    -out "$work/server.pem" -days 3650 -sha256 -extfile "$work/server.ext" 2> /dev/null

# Two certificates the client must refuse: the right authority for the wrong name, and the
# right name from an authority that is in no trust store.
openssl ecparam -name prime256v1 -genkey -noout -out "$work/misnamed-key.pem" 2> /dev/null
openssl req -new -key "$work/misnamed-key.pem" -out "$work/misnamed.csr" -subj "/O=MistFold tests/CN=elsewhere.example"
sed 's/^subjectAltName=.*/subjectAltName=DNS:elsewhere.example/' "$work/server.ext" > "$work/misnamed.ext"
openssl x509 -req -in "$work/misnamed.csr" -CA "$work/ca.pem" -CAkey "$work/ca-key.pem" -CAcreateserial \
    -out "$work/misnamed.pem" -days 3650 -sha256 -extfile "$work/misnamed.ext" 2> /dev/null

openssl ecparam -name prime256v1 -genkey -noout -out "$work/stranger-ca-key.pem" 2> /dev/null
openssl req -new -x509 -key "$work/stranger-ca-key.pem" -out "$work/stranger-ca.pem" -days 3650 -sha256 \
    -subj "/O=Nobody/CN=An authority nobody trusts" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign"
openssl ecparam -name prime256v1 -genkey -noout -out "$work/stranger-key.pem" 2> /dev/null
openssl req -new -key "$work/stranger-key.pem" -out "$work/stranger.csr" -subj "/O=Nobody/CN=127.0.0.1"
openssl x509 -req -in "$work/stranger.csr" -CA "$work/stranger-ca.pem" -CAkey "$work/stranger-ca-key.pem" \
    -CAcreateserial -out "$work/stranger.pem" -days 3650 -sha256 -extfile "$work/server.ext" 2> /dev/null

# The trust store: the system's authorities (links kept as links) plus the test authority,
# in the bundle file and under its hash name, the two ways curl looks certificates up.
mkdir "$work/certs"
if [ -d "$systemStore" ]; then
    cp -a "$systemStore/." "$work/certs/"
fi
rm -f "$work/certs/ca-certificates.crt" "$work/certs/mfm-test-ca.pem"
if [ -f "$systemStore/ca-certificates.crt" ]; then
    cat "$systemStore/ca-certificates.crt" > "$work/certs/ca-certificates.crt"
fi
cp "$work/ca.pem" "$work/certs/mfm-test-ca.pem"
cat "$work/ca.pem" >> "$work/certs/ca-certificates.crt"

hash=$(openssl x509 -hash -noout -in "$work/ca.pem")
n=0
while [ -e "$work/certs/$hash.$n" ] || [ -L "$work/certs/$hash.$n" ]; do
    n=$((n + 1))
done
ln -s mfm-test-ca.pem "$work/certs/$hash.$n"

chmod 600 "$work/ca-key.pem" "$work/server-key.pem" "$work/misnamed-key.pem" "$work/stranger-key.pem"
chmod 644 "$work/ca.pem" "$work/server.pem" "$work/misnamed.pem" "$work/stranger.pem"
rm -rf "$out/certs"
mv "$work/ca.pem" "$work/ca-key.pem" "$work/server.pem" "$work/server-key.pem" "$work/misnamed.pem" \
    "$work/misnamed-key.pem" "$work/stranger.pem" "$work/stranger-key.pem" "$out/"
mv "$work/certs" "$out/certs"
