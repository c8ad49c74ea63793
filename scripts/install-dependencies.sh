#!/usr/bin/env bash
# Installs, from Debian's archive, whatever the build, the tests and the program need and
# this machine does not have yet. Quick when everything is there.
set -euo pipefail

packages=(
    build-essential cmake pkg-config ccache
    juce-modules-source      # JUCE 7 and the libraries its modules use
    libgtest-dev             # tests
    xvfb xauth               # a display for GUI tests and for machines without one
    fonts-dejavu-core        # JUCE draws text with the system's fonts
    7zip pkexec              # tools the installer and the privileged start run
    xorriso zlib1g-dev       # package images and their signed digests
    libglib2.0-dev           # the Unicode forms of the names on a package's volume
    xdg-utils zenity         # the file manager that reveals folders, the native folder chooser
    libcurl4-gnutls-dev curl                             # the HTTPS client; curl beside it in the benchmark
    libcpp-httplib-dev libssl-dev openssl ca-certificates # the stand-in service and its test certificates
    nginx-light                                          # the company's site, tested and measured as it ships
    fonts-open-sans fonts-quicksand                      # fonts compiled into the program
    time                                                 # peak memory in the install benchmark
    librsvg2-bin file dpkg-dev                           # the Debian package: icons, library dependencies
    lintian desktop-file-utils appstream libxml2-utils   # and its checks
    devscripts                                           # hardening-check of the packaged program
    clang-14 libclang-rt-14-dev                          # the fuzz targets (libFuzzer and its sanitizers)
    uidmap                   # other users in the user namespace of a test run by a normal user
    lv2-dev lilv-utils       # the demo's LV2 plug-in, and lv2ls, which lists it as hosts find it
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
