#!/usr/bin/env bash
# Makes the Debian package from a build folder and checks it, as CI does:
#   scripts/package.sh [BUILD]      BUILD: a folder built by scripts/build.sh (default: build)
# The package lands in BUILD/package/. Checks: lintian reports no error, no warning and no
# misspelling (none is overridden); desktop-file-validate; appstreamcli validate;
# the polkit action names the installed program; and the package installed with dpkg into a
# scratch root, whose program answers --version, is removed again without a file left behind.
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

echo "Package check: lintian"
lintian --fail-on error,warning --display-info --tag-display-limit 0 "$deb" | tee "$work/lintian.txt"
# Its list of common misspellings reports only at the level of information; a misspelt text
# the program shows fails all the same.
if grep -q 'spelling-error' "$work/lintian.txt"; then
    echo "lintian found misspellings" >&2
    exit 1
fi

echo "Package check: desktop-file-validate"
desktop-file-validate "$work"/tree/usr/share/applications/*.desktop

echo "Package check: appstreamcli validate"
appstreamcli validate --no-net --pedantic "$work"/tree/usr/share/metainfo/*.metainfo.xml

echo "Package check: the polkit action"
policy=$(ls "$work"/tree/usr/share/polkit-1/actions/*.policy)
xmllint --noout "$policy"
program=$(dpkg-deb --contents "$deb" | awk '$1 ~ /^-/ && $6 ~ /^\.\/usr\/bin\// { sub(/^\./, "", $6); print $6 }')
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

dpkg --root="$scratch" --force-depends --force-not-root --purge "$(dpkg-deb --field "$deb" Package)" \
    > "$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; exit 1; }
left=$(cd "$scratch" && find . -path ./var/lib/dpkg -prune -o \( -type f -o -type l \) -print)
if [ -n "$left" ]; then
    echo "files left behind after the removal:" >&2
    echo "$left" >&2
    exit 1
fi
echo "Package checks passed."
