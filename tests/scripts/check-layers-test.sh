#!/usr/bin/env bash
# The layer check (scripts/check-layers.sh) on a small tree with the program's folders, built
# with CMake in a temporary folder as the real tree is: files that keep the layout, and every kind
# of include that reading the text would miss, planted each in its own file. The check must fail
# and name exactly the planted ones.
set -euo pipefail

check=$(cd "$(dirname "$0")/../.." && pwd)/scripts/check-layers.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree=$work/tree

write() { # PATH, the text on standard input
    mkdir -p "$(dirname "$tree/$1")"
    cat > "$tree/$1"
}

runCheck() {
    cmake -S "$tree" -B "$tree/build" > "$work/cmake.log" 2>&1 \
        && cmake --build "$tree/build" >> "$work/cmake.log" 2>&1 \
        || { cat "$work/cmake.log"; exit 1; }
    status=0
    MFM_LAYER_CHECK_ROOT=$tree bash "$check" "$tree/build" > "$work/found" 2>&1 || status=$?
}

# Every folder of the layout, each file including what its folder may.
write CMakeLists.txt << 'END'
cmake_minimum_required (VERSION 3.22)
project (Planted CXX)
set (CMAKE_EXPORT_COMPILE_COMMANDS ON)
# As the real tree: the fuzz targets are not part of this build.
file (GLOB_RECURSE sources RELATIVE "${CMAKE_SOURCE_DIR}" *.cpp)
list (FILTER sources EXCLUDE REGEX "^(build|fuzz)/")
add_library (planted STATIC ${sources})
target_include_directories (planted PRIVATE "${CMAKE_SOURCE_DIR}")
END
echo '#pragma once' | write core/Text.h
printf '#pragma once\n#include "core/Text.h"\n' | write platform/Folders.h
printf '#pragma once\n#include "platform/Folders.h"\n' | write settings/Store.h
printf '#pragma once\n#include "settings/Store.h"\n' | write service/Client.h
printf '#pragma once\n#include "service/Client.h"\n' | write installer/Installer.h
printf '#pragma once\n#include "service/Client.h"\n' | write engine/Engine.h
printf '#include "engine/Engine.h"\n' | write engine/Engine.cpp
printf '#pragma once\n#include "engine/Engine.h"\n' | write ui/Window.h
printf '#include "ui/Window.h"\n' | write ui/Window.cpp
printf '#include "ui/Window.h"\n#include "installer/Installer.h"\n' | write app/Main.cpp
printf '#include <vector>\n' | write tools/standin/Service.cpp
printf '#include "installer/Installer.h"\n' | write tools/packager/Packager.cpp
printf '#pragma once\n#include "app/Main.h"\n' | write tests/Fixture.h
printf '#pragma once\n' | write app/Main.h
printf '#include "tests/Fixture.h"\n#include "tools/standin/Service.h"\n' | write tests/AppTests.cpp
printf '#pragma once\n' | write tools/standin/Service.h
printf '#include "app/Main.h"\n#include "tools/standin/Service.h"\n' | write bench/Bench.cpp
printf '#include "installer/Installer.h"\n' | write fuzz/Fuzz.cpp

# What each planted file reaches against its folder's rule; the check must name each.
printf '   #include "installer/Installer.h"\n' | write ui/Indented.cpp
printf '#  include "installer/Installer.h"\n' | write ui/Spaced.cpp
printf '#include "../installer/Installer.h"\n' | write ui/Relative.cpp
printf '#include <installer/Installer.h>\n' | write ui/Angled.cpp
printf '#define OF_INSTALLER "installer/Installer.h"\n#include OF_INSTALLER\n' | write ui/Computed.cpp
printf '#include "installer/Installer.h"\n' | write ui/Details.inl
printf '#include "ui/Details.inl"\n' | write ui/Details.cpp
# A header that only a folder above includes.
printf '#pragma once\n#include "installer/Installer.h"\n' | write engine/Hidden.h
printf '#include "engine/Hidden.h"\n' | write app/Uses.cpp
printf '#include "service/Client.h"\n' | write tools/standin/Reuse.cpp
printf '#include "fuzz/Input.h"\n' | write bench/Borrow.cpp
echo '#pragma once' | write fuzz/Input.h
printf '#include "ui/Window.h"\n' | write fuzz/Windows.cpp
printf '#include "tools/packager/Packager.h"\n' | write core/Upward.cpp
echo '#pragma once' | write tools/packager/Packager.h

expected=(
    "ui/Indented.cpp reaches installer/Installer.h"
    "ui/Spaced.cpp reaches installer/Installer.h"
    "ui/Relative.cpp reaches installer/Installer.h"
    "ui/Angled.cpp reaches installer/Installer.h"
    "ui/Computed.cpp reaches installer/Installer.h"
    "ui/Details.cpp reaches installer/Installer.h"
    "engine/Hidden.h reaches installer/Installer.h"
    "tools/standin/Reuse.cpp reaches service/Client.h"
    "bench/Borrow.cpp reaches fuzz/Input.h"
    "fuzz/Windows.cpp reaches ui/Window.h"
    "core/Upward.cpp reaches tools/packager/Packager.h"
)

runCheck
failed=0
if [ "$status" != 1 ]; then
    echo "The check ended with exit status $status on a tree with planted includes, not 1."
    failed=1
fi
reported=$(sed -n 's/^include out of order: \(.* reaches [^;]*\);.*/\1/p' "$work/found" | sort)
if [ "$reported" != "$(printf '%s\n' "${expected[@]}" | sort)" ]; then
    echo "The check did not name exactly the planted includes:"
    diff <(printf '%s\n' "${expected[@]}" | sort) <(echo "$reported") | sed 's/^</    not named:/; s/^>/    named too:/'
    failed=1
fi
if [ "$failed" != 0 ]; then
    echo "What the check printed:"
    cat "$work/found"
    exit 1
fi
echo "The check named all ${#expected[@]} planted includes and nothing else."
