#!/usr/bin/env bash
# Makes the Debian package from a build folder and checks it, as CI does:
#   scripts/package.sh [BUILD]      BUILD: a folder built by scripts/build.sh (default: build)
# The package lands in BUILD/package/. Checks: lintian reports no error, no warning, no
# misspelling and no hardening tag (none is overridden); hardening-check passes on the packaged
# program; desktop-file-validate; appstreamcli validate; the polkit action names the installed
# program; and the package installed with dpkg into a scratch root, whose program answers
# --version, started by a desktop user by its bare name from another folder (as the menu entry
# starts it) asks pkexec to run the installed program, and is purged again without a file left
# behind but the install records (purging drops root's package cache, not the records of the
# plug-ins that stay installed).
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
rm -rf "$build/package"
cmake --build "$build" --target mfm_package_files > /dev/null
(cd "$build" && cpack -G DEB > package.log 2>&1) || { cat "$build/package.log"; exit 1; }
deb=$(ls "$build"/package/*.deb)
echo "Package: $deb"
dpkg-deb --field "$deb" Package Version Architecture Depends | sed 's/^/    /'

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$deb" "$work/tree"
program=$(dpkg-deb --contents "$deb" | awk '$1 ~ /^-/ && $6 ~ /^\.\/usr\/bin\// { sub(/^\./, "", $6); print $6 }')

echo "Package check: lintian"
lintian --fail-on error,warning --display-info --tag-display-limit 0 "$deb" | tee "$work/lintian.txt"
# Its list of common misspellings and its hardening tags report only at the level of
# information; a misspelt text the program shows, or a program without the hardening, fails all
# the same.
if grep -q 'spelling-error' "$work/lintian.txt"; then
    echo "lintian found misspellings" >&2
    exit 1
fi
if grep -q 'hardening-' "$work/lintian.txt"; then
    echo "lintian finds the program's hardening lacking" >&2
    exit 1
fi

echo "Package check: hardening-check"
# Debian 12's C start files (crt1.o, crti.o) carry no control-flow-protection property, so no
# program linked on it has one (/usr/bin/ls neither), although ours is compiled with
# -fcf-protection; everything else must be there.
hardening-check --nocfprotection "$work/tree$program" | sed 's/^/    /'

echo "Package check: desktop-file-validate"
desktop-file-validate "$work"/tree/usr/share/applications/*.desktop

echo "Package check: appstreamcli validate"
appstreamcli validate --no-net --pedantic "$work"/tree/usr/share/metainfo/*.metainfo.xml

echo "Package check: the polkit action"
policy=$(ls "$work"/tree/usr/share/polkit-1/actions/*.policy)
xmllint --noout "$policy"
grep -q "<annotate key=\"org.freedesktop.policykit.exec.path\">$program</annotate>" "$policy" \
    || { echo "the polkit action does not name $program" >&2; exit 1; }
grep -q '<annotate key="org.freedesktop.policykit.exec.allow_gui">true</annotate>' "$policy"
grep -q '<allow_active>auth_admin_keep</allow_active>' "$policy"

echo "Package check: installed into a scratch root with dpkg"
scratch=$work/root
mkdir -p "$scratch/var/lib/dpkg/info" "$scratch/var/lib/dpkg/updates"
touch "$scratch/var/lib/dpkg/status"
# The scratch root has no other packages, so the dependencies cannot be met there.
dpkg --root="$scratch" --force-depends --force-not-root -i "$deb" > "$work/dpkg.log" 2>&1 \
    || { cat "$work/dpkg.log"; exit 1; }
version=$(env -u DISPLAY "$scratch$program" --version)
echo "    $program --version: $version"
[ "$version" = "MistFold License Manager $(dpkg-deb --field "$deb" Version)" ]

echo "Package check: the relaunch names the installed program"
# The menu entry starts the program by its bare name. Started so by a desktop user (nobody),
# from a folder that holds another program of that name, with a stand-in pkexec first in PATH
# that notes what it is asked to run, the program must name the installed program, which is
# the one the polkit action names. The installed program appears at its place in a private
# mount namespace (an overlay of /usr/bin); the display is a virtual one anyone may use.
relaunch=$work/relaunch
mkdir -p "$relaunch/tools" "$relaunch/planted" "$relaunch/notes"
chmod 0777 "$relaunch/notes"
printf '#!/bin/sh\nprintf "%%s\\n" "$@" > %s/notes/pkexec\n' "$relaunch" > "$relaunch/tools/pkexec"
printf '#!/bin/sh\ntouch %s/notes/planted-ran\n' "$relaunch" > "$relaunch/planted/$(basename "$program")"
chmod 0755 "$relaunch/tools/pkexec" "$relaunch/planted/$(basename "$program")"
chmod 0755 "$work" "$relaunch"
isolate=(unshare --mount --propagation private)
[ "$(id -u)" = 0 ] || isolate=(unshare --map-root-user --map-auto --mount --propagation private)
status=0
xvfb-run -a -s "-ac -screen 0 640x480x24" "${isolate[@]}" sh -c '
    mount -t overlay overlay -o "lowerdir=$1:/usr/bin" /usr/bin || exit 90
    cd "$2/planted" && exec setpriv --reuid=nobody --regid=nogroup --clear-groups \
        env -i PATH="$2/tools:/usr/bin:/bin" HOME=/nonexistent DISPLAY="$DISPLAY" "$3"' \
    sh "$scratch$(dirname "$program")" "$relaunch" "$(basename "$program")" > "$work/relaunch.log" 2>&1 || status=$?
asked=$(cat "$relaunch/notes/pkexec" 2> /dev/null | tr '\n' ' ')
echo "    $(basename "$program") from $relaunch/planted asked pkexec to run: $asked"
if [ "$status" != 0 ] || [ "$asked" != "$program privelage " ] || [ -e "$relaunch/notes/planted-ran" ]; then
    echo "the relaunch did not name $program (exit status $status):" >&2
    cat "$work/relaunch.log" >&2
    exit 1
fi

echo "Package check: purged, it drops root's package cache and keeps the install records"
# What a root instance leaves: a package in its cache and the record of an installed product.
mkdir -p "$scratch/var/cache/MistFold/packages" "$scratch/var/lib/MistFold"
touch "$scratch/var/cache/MistFold/packages/VPLR-package-r57.dmg" "$scratch/var/lib/MistFold/VPLR.inst"
# The scratch root has no shell of its own, so the removal script runs outside it (DPKG_ROOT).
dpkg --root="$scratch" --force-depends --force-not-root --force-script-chrootless \
    --purge "$(dpkg-deb --field "$deb" Package)" > "$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; exit 1; }
[ -f "$scratch/var/lib/MistFold/VPLR.inst" ] || { echo "the purge removed an install record" >&2; exit 1; }
rm -r "$scratch/var/lib/MistFold"
left=$(cd "$scratch" && find . -path ./var/lib/dpkg -prune -o \( -type f -o -type l \) -print)
if [ -n "$left" ]; then
    echo "files left behind after the removal:" >&2
    echo "$left" >&2
    exit 1
fi
echo "Package checks passed."
