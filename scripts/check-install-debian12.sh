#!/usr/bin/env bash
# The package on a fresh Debian 12, installed and used as a person does. By hand, not in CI: it
# needs root and Debian's archive, and takes minutes (debootstrap alone took 7 on a busy 2-core
# machine; later runs keep the scratch system):
#   scripts/check-install-debian12.sh PACKAGE.deb FOLDER [BUILD]
# BUILD (default: the build folder the package was made in) gives the stand-in service, the
# demo catalogue's writer and the test certificates.
#
#  1. A minimal Debian 12 made with debootstrap in FOLDER/bookworm, kept for the next run.
#  2. "apt-get install --no-install-recommends ./PACKAGE.deb": the Depends alone must serve;
#     zenity, only recommended, stays out; ca-certificates comes in.
#  3. The stand-in service on 127.0.0.1 with the demo catalogue, over HTTPS with a certificate of
#     the test authority, which the scratch system trusts through its ca-certificates.
#  4. On a virtual display of the host (with a window manager whose task bar the screenshot
#     FOLDER/window-from-menu-entry.png shows), a normal user runs, from another folder, the menu
#     entry's Exec lines: the "Install for me only" action given a disk image, as a file
#     manager's "Open with" does (the image lands in the packages folder); the same with
#     "install VPLR quit" (downloaded over HTTPS and installed); and without a display (a
#     message, status 1, nothing written); then the window, and while it runs a second "Open
#     with", which hands its image over. Root runs the main Exec line with "install DWPC quit".
#  5. "apt remove" leaves no file of the package.
set -euo pipefail

deb=$(realpath "$1")
folder=$(mkdir -p "$2" && cd "$2" && pwd)
build=$(realpath "${3:-$(dirname "$deb")/..}")
root=$folder/bookworm
name=$(dpkg-deb --field "$deb" Package)
user=ann

for tool in debootstrap Xvfb xwd convert; do
    command -v "$tool" > /dev/null || { echo "$tool is missing (debootstrap, xvfb, x11-apps, imagemagick)" >&2; exit 1; }
done

if [ ! -x "$root/usr/bin/apt-get" ]; then
    debootstrap --variant=minbase bookworm "$root" http://deb.debian.org/debian > "$folder/debootstrap.log"
fi

# The host's display reaches the scratch system through its socket folder; nothing of X is
# installed there, so the package's own dependencies are judged alone.
mkdir -p "$root/tmp/.X11-unix"
for fs in proc sys dev dev/pts tmp/.X11-unix; do
    mountpoint -q "$root/$fs" || mount --bind "/$fs" "$root/$fs"
done
standin=
display_server=
window_manager=
cleanup() {
    for pid in $window_manager $standin $display_server; do
        kill "$pid" 2> /dev/null || true
    done
    for fs in tmp/.X11-unix dev/pts dev sys proc; do
        umount "$root/$fs" 2> /dev/null || true
    done
}
trap cleanup EXIT
cp /etc/resolv.conf "$root/etc/resolv.conf"
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root DEBIAN_FRONTEND=noninteractive "$@"; }
# The user, in a folder of no importance, on the display (without one: NO_DISPLAY=1 as_user ...).
as_user() {
    local session=(DISPLAY="$display")
    [ -z "${NO_DISPLAY:-}" ] || session=()
    chroot --userspec="$user:$user" "$root" env -i PATH=/usr/bin:/bin HOME="/home/$user" USER="$user" \
        "${session[@]}" sh -c 'cd /tmp && exec "$@"' sh "$@"
}

in_root apt-get update -qq
cp "$deb" "$root/tmp/"
echo "apt-get install --no-install-recommends ./$(basename "$deb")"
in_root sh -c "cd /tmp && apt-get install -y --no-install-recommends ./$(basename "$deb")" \
    > "$folder/apt-install.log" 2>&1 || { cat "$folder/apt-install.log"; exit 1; }
grep -E "^[0-9]+ upgraded" "$folder/apt-install.log" | sed 's/^/    /'
in_root dpkg -L "$name" > "$folder/package-files.txt"
installed() { [ "$(in_root dpkg-query -W -f='${db:Status-Abbrev}' "$1" 2> /dev/null)" = "ii " ]; }
installed ca-certificates || { echo "ca-certificates did not come with the package" >&2; exit 1; }
! installed zenity || { echo "zenity came without being asked for" >&2; exit 1; }
echo "    ca-certificates installed; zenity not: $(in_root du -sh /usr | cut -f1) in /usr"

# The stand-in and its catalogue, on the host's loopback, which the scratch system shares.
bash "$(dirname "$0")/../tests/service/make-test-certificates.sh" "$build/test-trust"
"$build/tools/demo/mfm-demo-setup" --catalogue="$folder/catalogue" --system-root="$folder/demo-root" > /dev/null
rm -f "$folder/service-url"
"$build/tools/standin/mfm-standin" --catalogue "$folder/catalogue" --certificate "$build/test-trust/server.pem" \
    --key "$build/test-trust/server-key.pem" --url-file "$folder/service-url" > /dev/null &
standin=$!
for _ in $(seq 100); do [ -s "$folder/service-url" ] && break; sleep 0.1; done
url=$(cat "$folder/service-url")
service=(--service-url="$url" --site-url="$url")
cp "$build/test-trust/ca.pem" "$root/usr/local/share/ca-certificates/mfm-test-authority.crt"
in_root update-ca-certificates > /dev/null 2>&1
echo "Stand-in service: $url, trusted in the scratch system"

# A display with a window manager, on the host; not ":0", which the framework tries when
# DISPLAY is unset.
number=90
while [ -e "/tmp/.X$number-lock" ]; do number=$((number + 1)); done
display=:$number
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp > "$folder/xvfb.log" 2>&1 &
display_server=$!
for _ in $(seq 100); do [ -S "/tmp/.X11-unix/X$number" ] && break; sleep 0.1; done
if command -v icewm > /dev/null; then
    DISPLAY=$display icewm > "$folder/icewm.log" 2>&1 &
    window_manager=$!
fi

in_root id "$user" > /dev/null 2>&1 || in_root useradd --create-home "$user"
# Folders a plug-in host would have made; the manager installs into the formats whose folder exists.
as_user mkdir -p "/home/$user/Downloads" "/home/$user/.vst3"
in_root mkdir -p /usr/local/lib/vst3
cp "$folder/catalogue/files/HZEQ-package-r30.dmg" "$root/home/$user/Downloads/"
chroot "$root" chown "$user:$user" "/home/$user/Downloads/HZEQ-package-r30.dmg"

entry=$(in_root sh -c "grep -l '^Exec=.*$name' /usr/share/applications/*.desktop")
grep -qx 'MimeType=application/x-apple-diskimage;' "$root$entry" || { echo "the entry opens no disk images" >&2; exit 1; }
main_exec=$(sed -n '/^\[Desktop Entry\]/,/^\[/s/^Exec=//p' "$root$entry")
action_exec=$(sed -n '/^\[Desktop Action install-for-me-only\]/,/^\[/s/^Exec=//p' "$root$entry")
# The field codes as a file manager fills them in: %F becomes the files, one argument each.
expand() { local line=$1; shift; line=${line// %F/}; echo "$line" "$@"; }

echo "The menu entry $entry"
echo "    $main_exec -h: $(in_root $(expand "$main_exec" -h) | head -n 1)"

image="/home/$user/Downloads/HZEQ-package-r30.dmg"
echo "    as $user, Open with: $(expand "$action_exec" "$image") quit"
as_user $(expand "$action_exec" "$image") "${service[@]}" quit \
    > "$folder/open-with.log" 2>&1 || { cat "$folder/open-with.log"; exit 1; }
cmp "$root/home/$user/.local/share/MistFold/packages/HZEQ-package-r30.dmg" "$root$image"
echo "        the image is in ~/.local/share/MistFold/packages/"

echo "    as $user: $(expand "$action_exec") install VPLR quit"
as_user $(expand "$action_exec") "${service[@]}" install VPLR quit > "$folder/install-user.log" 2>&1 || { cat "$folder/install-user.log"; exit 1; }
[ -s "$root/home/$user/.local/share/MistFold/VPLR.inst" ] || { echo "VPLR was not installed" >&2; exit 1; }
# Only the formats switched on by default on Linux have a folder; the others are left out.
(cd "$root/home/$user" && for formatFolder in .vst3 .clap .lv2 .local/lib; do
    [ ! -d "$formatFolder" ] || find "$formatFolder" -type f
done | sed 's/^/        installed: ~\//')

echo "    as $user without a display: $(expand "$action_exec") install DWPC quit"
before=$(cd "$root/home/$user" && find . | sort | md5sum)
status=0
NO_DISPLAY=1 as_user $(expand "$action_exec") "${service[@]}" install DWPC quit \
    > "$folder/no-display.log" 2>&1 || status=$?
sed 's/^/        /' "$folder/no-display.log"
[ "$status" = 1 ] && [ "$(cd "$root/home/$user" && find . | sort | md5sum)" = "$before" ] \
    || { echo "without a display: status $status, or files changed" >&2; exit 1; }

echo "    as root: $(expand "$main_exec") install DWPC quit"
in_root env DISPLAY="$display" sh -c 'cd / && exec "$@"' sh $(expand "$main_exec") "${service[@]}" \
    install DWPC quit > "$folder/install-root.log" 2>&1 || { cat "$folder/install-root.log"; exit 1; }
[ -s "$root/var/lib/MistFold/DWPC.inst" ] || { echo "DWPC was not installed for all users" >&2; exit 1; }
(cd "$root" && find usr/local/lib -type f | sed 's/^/        installed: \//')

# The window as the user meets it, with its name and icon in the window manager's task bar.
as_user $(expand "$action_exec") "${service[@]}" > "$folder/window.log" 2>&1 &
program=$!
sleep 10
kill -0 "$program" && echo "    the window opened from the menu entry is running after 10 seconds"
# A second "Open with" while it runs hands the image to the running instance and ends.
second="/home/$user/Downloads/DWPC-package-r12.dmg"
cp "$folder/catalogue/files/DWPC-package-r12.dmg" "$root$second"
chroot "$root" chown "$user:$user" "$second"
as_user $(expand "$action_exec" "$second") > "$folder/open-with-second.log" 2>&1 &
second_start=$!
for _ in $(seq 300); do kill -0 "$second_start" 2> /dev/null || break; sleep 0.1; done
! kill -0 "$second_start" 2> /dev/null || { echo "the second start did not end within 30 s" >&2; exit 1; }
wait "$second_start" || { cat "$folder/open-with-second.log"; exit 1; }
for _ in $(seq 50); do [ -s "$root/home/$user/.local/share/MistFold/packages/DWPC-package-r12.dmg" ] && break; sleep 0.1; done
cmp "$root/home/$user/.local/share/MistFold/packages/DWPC-package-r12.dmg" "$root$second"
echo "    a second Open with handed its image to the running window, which copied it"
if command -v wmctrl > /dev/null; then
    DISPLAY=$display wmctrl -l | sed 's/^/        wmctrl -l: /'
fi
DISPLAY=$display xwd -root -silent | convert xwd:- "$folder/window-from-menu-entry.png"
kill "$program"
wait "$program" 2> /dev/null || true
echo "    Screenshot: $folder/window-from-menu-entry.png"

echo "apt remove $name"
in_root apt-get remove -y -qq "$name" > "$folder/apt-remove.log" 2>&1 || { cat "$folder/apt-remove.log"; exit 1; }
left=0
while IFS= read -r path; do
    if [ -e "$root$path" ] && [ ! -d "$root$path" ]; then
        echo "left behind: $path" >&2
        left=1
    fi
done < "$folder/package-files.txt"
status=$(in_root dpkg-query -W -f='${db:Status-Abbrev}' "$name" 2> /dev/null || echo "unknown")
echo "    after the removal dpkg says '$status'; files of the package left: $left"
[ "$left" = 0 ]
