#!/usr/bin/env bash
# Shows that a release build checks packages with the key it is given, as a company's build
# would: a throwaway key pair is made; a build configured with its public half refuses a
# package signed with the stand-in company's key and installs one signed with the throwaway
# key; configuring with a text that is no public key fails.
#   scripts/check-release-key.sh [BUILD]
# BUILD is a built folder that has mfm-package (default: build); the keyed build goes to
# build-release-key.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
keyed=build-release-key
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$build/tools/packager/mfm-package" new-key "$work/throwaway.txt" > /dev/null
public=$(sed -n 's/^public: //p' "$work/throwaway.txt")
private=$(sed -n 's/^private: //p' "$work/throwaway.txt")

echo "Release key: configuring with texts that are no public key fails"
for bad in "not-a-key" "public: $public" "$private" "10001,abc"; do
    if cmake -S . -B "$work/bad" -DMFM_PACKAGE_VERIFICATION_KEY="$bad" > "$work/bad.log" 2>&1; then
        echo "configuring with the key text '${bad:0:40}...' did not fail" >&2
        exit 1
    fi
    grep -A3 "MFM_PACKAGE_VERIFICATION_KEY" "$work/bad.log" | head -n 3 | sed 's/^/    /'
    rm -rf "$work/bad"
done

echo "Release key: building with a throwaway key pair's public half"
mkdir -p "$keyed"
cmake -S . -B "$keyed" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMFM_PACKAGE_VERIFICATION_KEY="$public" \
    > "$keyed/configure.log" 2>&1 || { cat "$keyed/configure.log"; exit 1; }
cmake --build "$keyed" --target mfm_tests --parallel "$(( $(nproc) + 1 ))" > "$keyed/build.log" 2>&1 \
    || { tail -n 50 "$keyed/build.log"; exit 1; }

# The key reached the compiler of the digest checker, and only there.
grep '"file"' "$keyed/compile_commands.json" > /dev/null
keyedSources=$(grep -c "MFM_PACKAGE_VERIFICATION_KEY=.*$public" "$keyed/compile_commands.json" || true)
if [ "$keyedSources" != 1 ]; then
    echo "the key reached $keyedSources compile commands instead of PackageDigests.cpp's alone" >&2
    exit 1
fi

echo "Release key: the stand-in's package is refused, the throwaway key's is installed"
MFM_BUILD_SIGNING_KEY="$work/throwaway.txt" \
    ctest --test-dir "$keyed" -R 'OnlyPackagesSignedForTheKeyThisBuildChecksWithInstall' --output-on-failure
