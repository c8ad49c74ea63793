#!/usr/bin/env bash
# Installs what is missing, builds, and starts the manager as a person meets it, against a
# stand-in of the company's service on 127.0.0.1 with a sample catalogue. Extra arguments go to
# the program. Everything the manager writes (plug-ins, records, settings, log, packages, the
# downloaded update) stays in the demo folder named on start-up.
#
#   MFM_DEMO_FOLDER=DIR     the demo folder (default: build/demo)
#   MFM_DEMO_OFFER_UPDATE=1 the service offers a newer manager, so the update offer appears
#
# Without a display it starts one of its own (Xvfb) and says so.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-dependencies.sh
# Only what the demo runs: the manager, the stand-in service and the demo's set-up.
bash scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    --target MistFoldLicenseManager --target mfm-standin --target mfm-demo-setup

program=build/MistFoldLicenseManager_artefacts/RelWithDebInfo/MistFoldLicenseManager
demo=$(mkdir -p "${MFM_DEMO_FOLDER:-build/demo}" && cd "${MFM_DEMO_FOLDER:-build/demo}" && pwd)
catalogue=$demo/catalogue
root=$demo/root
trust=build/test-trust

# The stand-in speaks HTTPS with a certificate of a test authority; the manager trusts it
# through a private copy of the trust store, mounted for the manager's process only.
bash tests/service/make-test-certificates.sh "$trust"

setup=(build/tools/demo/mfm-demo-setup --catalogue="$catalogue" --system-root="$root")
if [ "${MFM_DEMO_OFFER_UPDATE:-0}" = 1 ]; then
    setup+=(--offer-update)
fi
echo "Demo folder: $demo (the sample packages are built on the first start only)"
echo "  plug-ins are installed into these folders (set in the demo's settings file):"
"${setup[@]}"
echo "  catalogue served by the stand-in: $catalogue (revisions.txt, files/, changelogs/)"
echo "  log: $root/var/lib/MistFold/MFM-LOG.txt, records: $root/var/lib/MistFold"
echo "  a downloaded manager update lands in $root/home/Desktop"

urlFile=$demo/service-url
rm -f "$urlFile"
build/tools/standin/mfm-standin --catalogue "$catalogue" \
    --certificate "$trust/server.pem" --key "$trust/server-key.pem" --url-file "$urlFile" > /dev/null &
standin=$!
trap 'kill "$standin" 2> /dev/null; wait "$standin" 2> /dev/null || true' EXIT

for _ in $(seq 100); do
    [ -s "$urlFile" ] && break
    kill -0 "$standin" 2> /dev/null || { echo "The stand-in service did not start." >&2; exit 1; }
    sleep 0.05
done
[ -s "$urlFile" ] || { echo "The stand-in service did not say where it listens." >&2; exit 1; }
url=$(cat "$urlFile")
echo "Stand-in service: $url"
echo "  to release an update of Hazefield EQ while the manager runs:"
echo "      echo 'LINUX-HZEQ 31 HZEQ-package-r31.dmg' >> $catalogue/revisions.txt"
echo "  then switch offline and online with the badge (answers are kept for a minute)."

# The manager writes into system folders, so it runs with administrator rights: as root it
# starts at once. Anyone else gets a user namespace in which they are root, which is also what
# the private trust store needs; the manager's files then stay theirs.
run=(bash tests/service/run-with-test-trust.sh "$trust" "$program"
    --system-root="$root" --service-url="$url" --site-url="$url" "$@")
if [ "$(id -u)" != 0 ]; then
    if unshare --map-root-user true 2> /dev/null; then
        run=(unshare --map-root-user "${run[@]}")
    else
        echo "Not root and no user namespaces here: the manager will ask for administrator rights" \
            "and will not trust the stand-in, so it starts offline. Run this as root for the full demo."
    fi
fi

if [ -z "${DISPLAY:-}" ]; then
    echo "No display: starting the manager under Xvfb, a virtual display. To see the window,"
    echo "run this command from a desktop session, or take a screenshot of the virtual display"
    echo "with the command printed below (ImageMagick's import)."
    xvfb-run -a -s "-screen 0 1280x1024x24" \
        sh -c 'echo "Xvfb display: $DISPLAY; screenshot:"
               echo "    DISPLAY=$DISPLAY XAUTHORITY=$XAUTHORITY import -window root shot.png"
               exec "$0" "$@"' "${run[@]}"
else
    "${run[@]}"
fi
