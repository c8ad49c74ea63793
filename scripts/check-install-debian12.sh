#!/usr/bin/env bash
# The package on a fresh Debian 12, as a person installs it (by hand, not in CI: it needs root,
# debootstrap and Debian's archive, and takes minutes):
#   scripts/check-install-debian12.sh PACKAGE.deb FOLDER
# Makes a minimal Debian 12 with debootstrap in FOLDER/bookworm (kept for the next run), runs
# "apt install ./PACKAGE.deb" in it, runs the desktop entry's Exec line as root under Xvfb and
# saves a screenshot of the display as FOLDER/window-from-menu-entry.png, then runs
# "apt remove" and checks that no file of the package is left.
set -euo pipefail

deb=$(realpath "$1")
folder=$(mkdir -p "$2" && cd "$2" && pwd)
root=$folder/bookworm
name=$(dpkg-deb --field "$deb" Package)

if [ ! -x "$root/usr/bin/apt-get" ]; then
    debootstrap --variant=minbase bookworm "$root" http://deb.debian.org/debian > "$folder/debootstrap.log"
fi

for fs in proc sys dev dev/pts; do
    mountpoint -q "$root/$fs" || mount --bind "/$fs" "$root/$fs"
done
trap 'for fs in dev/pts dev sys proc; do umount "$root/$fs" 2> /dev/null || true; done' EXIT
cp /etc/resolv.conf "$root/etc/resolv.conf"
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root DEBIAN_FRONTEND=noninteractive "$@"; }

# The virtual display and a screenshot tool come first, so that the removal is judged alone.
in_root apt-get update -qq
in_root apt-get install -y -qq --no-install-recommends xvfb xauth x11-apps > "$folder/apt-display.log"

cp "$deb" "$root/tmp/"
echo "apt install ./$(basename "$deb")"
in_root sh -c "cd /tmp && apt install -y ./$(basename "$deb")" > "$folder/apt-install.log" 2>&1 \
    || { cat "$folder/apt-install.log"; exit 1; }
grep -E "^(Setting up $name|[0-9]+ upgraded)" "$folder/apt-install.log" | sed 's/^/    /' || true
in_root dpkg -L "$name" > "$folder/package-files.txt"

entry=$(in_root sh -c "grep -l '^Exec=.*$name' /usr/share/applications/*.desktop")
exec_line=$(in_root sed -n 's/^Exec=//p' "$entry" | head -n 1 | sed 's/ %[fFuU]//g')
echo "The menu entry $entry starts: $exec_line"
echo "$exec_line --version: $(in_root $exec_line --version)"

in_root xvfb-run -a -s "-screen 0 1280x1024x24" sh -c "
    $exec_line > /tmp/program.log 2>&1 &
    program=\$!
    sleep 10
    kill -0 \$program && echo '    the program is running after 10 seconds'
    xwd -root -silent > /tmp/window.xwd
    kill \$program; wait \$program 2> /dev/null || true"
convert "xwd:$root/tmp/window.xwd" "$folder/window-from-menu-entry.png"
echo "Screenshot: $folder/window-from-menu-entry.png"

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
