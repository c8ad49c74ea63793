#!/usr/bin/env bash
# Checks that every source folder includes only the folders the README's layout section allows
# it. Prints each include that breaks the order; exit status 1 then.
set -euo pipefail
cd "$(dirname "$0")/.."

declare -A allowed=(
    [core]="core"
    [platform]="core platform"
    [settings]="core platform settings"
    [service]="core platform settings service"
    [installer]="core platform settings service installer"
    [engine]="core platform settings service engine"
    [ui]="core platform settings service engine ui"
    [app]="core platform settings service installer engine ui app"
)
status=0

for folder in "${!allowed[@]}"; do
    pattern=${allowed[$folder]// /|}

    while IFS= read -r line; do
        echo "include out of order: $line"
        status=1
    done < <(grep -rnE '^#include "[a-z]+/' "$folder" --include='*.h' --include='*.cpp' \
                 | grep -vE "#include \"($pattern)/" || true)
done

exit $status
