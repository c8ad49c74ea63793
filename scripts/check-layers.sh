#!/usr/bin/env bash
# Checks that every folder of the source tree includes only what the README's layout section
# allows it, from the compiler's own account of what each file includes, not from its text:
#
#   bash scripts/check-layers.sh [BUILD]        (default: build)
#
# Every translation unit the build compiled (compile_commands.json) left a dependency file
# beside its object (BUILD/.../X.o.d, written by the compiler with -MD): all it read, headers of
# headers included. A source the build does not compile (the fuzz targets, built only by the
# fuzzing build) and a header that no source of its own folder reaches are scanned with the same
# compiler in its dependency-only mode (-MM), with the build's include paths and definitions.
# Since every folder's list below holds the lists of the folders in it, checking all that a
# file reaches is checking what it includes.
#
# Prints each file that reaches what its folder may not include; exit status 1 then, 2 when the
# build's dependency files are missing.
set -euo pipefail

# Folder and what it may include besides itself: folders, or single file pairs named without
# their extension. A file belongs to the folder of the first entry its path starts with; one in
# none of them fails the check.
layerRules='
core
platform        core
settings        core platform
service         core platform settings
installer       core platform settings service
engine          core platform settings service
ui              core platform settings service engine resources
app             core platform settings service installer engine ui resources
resources
tools/standin
tools/packager  core platform settings service installer
tools/demo      core platform settings service installer tools/packager
bench           core platform settings service installer engine ui app resources tools/standin tools/packager tests
fuzz            core platform settings service installer app/CommandLine ui/CommandWords
tests           core platform settings service installer engine ui app resources tools
'

root=$(cd "$(dirname "$0")/.." && pwd)
root=${MFM_LAYER_CHECK_ROOT:-$root} # the check's own test points it at a planted copy
build=$(cd "${1:-$root/build}" && pwd)
commands=$build/compile_commands.json

if [ ! -f "$commands" ]; then
    echo "No $commands: build the tree first (scripts/build.sh)." >&2
    exit 2
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

folders=$(awk 'NF { print $1 }' <<< "$layerRules")

# One "directory<TAB>object<TAB>source" line per translation unit of compile_commands.json, as
# CMake writes it: one key per line.
awk '
    /"directory":/ { sub (/^[^:]*: *"/, ""); sub (/",?$/, ""); directory = $0 }
    /"command":/   { output = ""; n = split ($0, words, " ")
                     for (i = 1; i < n; ++i) if (words[i] == "-o") output = words[i + 1] }
    /"file":/      { sub (/^[^:]*: *"/, ""); sub (/",?$/, ""); print directory "\t" output "\t" $0 }
' "$commands" > "$scratch/units"

# The include paths and definitions of the first unit of the tree: what a scan passes the compiler.
reference=$(awk -F'\t' -v root="$root/" 'index ($3, root) == 1 { print $3; exit }' "$scratch/units")
scanFlags=()
if [ -n "$reference" ]; then
    command=$(awk -v file="$reference" '
        /"command":/ { line = $0 } /"file":/ && index ($0, "\"" file "\"") { print line; exit }' "$commands")
    command=${command#*\"command\": \"}
    command=${command%\",}
    command=${command//\\\\/\\}
    command=${command//\\\"/\"}
    while IFS= read -r word; do
        case $word in -I* | -D* | -std=* | -isystem*) scanFlags+=("$word") ;; esac
    done < <(xargs -n1 printf '%s\n' <<< "$command")
fi
compiler=$(awk '/"command":/ { sub (/^[^:]*: *"/, ""); print $1; exit }' "$commands")

# "UNIT<TAB>DEPENDENCY FILE" for every unit the build compiled inside the tree.
missing=0
while IFS=$'\t' read -r directory output source; do
    case $source in "$root"/*) ;; *) continue ;; esac
    depfile=$directory/$output.d
    if [ ! -f "$depfile" ]; then
        echo "No dependency file $depfile for $source: build the tree first." >&2
        missing=1
        continue
    fi
    printf '%s\t%s\t%s\n' "$source" "$directory" "$depfile"
done < "$scratch/units" > "$scratch/depfiles"
[ "$missing" = 0 ] || exit 2

# Every file the dependency files name, as "UNIT<TAB>FILE", the file's path made absolute.
readDependencies() { # UNIT DIRECTORY DEPFILE
    awk -v unit="$1" -v directory="$2" '
        { line = line $0 }
        /\\$/ { sub (/\\$/, "", line); next }
        {
            sub (/^[^:]*:[ \t]/, "", line)      # the target
            gsub (/\\ /, "\001", line)          # escaped blanks in names
            n = split (line, names, /[ \t]+/)
            for (i = 1; i <= n; ++i)
            {
                if (names[i] == "") continue
                gsub (/\001/, " ", names[i])
                print unit "\t" (names[i] ~ /^\// ? names[i] : directory "/" names[i])
            }
            line = ""
        }' "$3"
}

while IFS=$'\t' read -r source directory depfile; do
    readDependencies "$source" "$directory" "$depfile"
done < "$scratch/depfiles" > "$scratch/reached"

# The compiler in its dependency-only mode, for a file the build did not compile.
scan() { # FILE
    local file=$1 out=$scratch/scan.d
    local language=()
    case $file in *.c | *.cc | *.cpp | *.cxx) ;; *) language=(-x c++) ;; esac
    if ! (cd "$root" && "$compiler" "${scanFlags[@]}" "${language[@]}" -MM -MG -MF "$out" -MT scan "$file") \
        > "$scratch/scan.log" 2>&1; then
        echo "The compiler could not read $file:" >&2
        cat "$scratch/scan.log" >&2
        exit 2
    fi
    readDependencies "$file" "$root" "$out"
}

# Sources of the tree's folders that the build does not compile.
sourcesInTree() {
    local folder
    for folder in $folders; do
        [ -d "$root/$folder" ] || continue
        find "$root/$folder" -path "$build" -prune -o -type f \( "$@" \) -print
    done | sort -u
}

cut -f1 "$scratch/depfiles" | sort -u > "$scratch/compiled"
sourcesInTree -name '*.c' -o -name '*.cc' -o -name '*.cpp' -o -name '*.cxx' \
    | comm -23 - "$scratch/compiled" > "$scratch/uncompiled"
while IFS= read -r file; do
    scan "$file" >> "$scratch/reached"
done < "$scratch/uncompiled"

# Paths relative to the root (generated files: relative to the build), links and ".." resolved.
relative() {
    cut -f2 "$1" | sort -u > "$scratch/paths"
    xargs -r -d '\n' realpath -m -- < "$scratch/paths" > "$scratch/real"
    paste "$scratch/paths" "$scratch/real" > "$scratch/pathmap"
    awk -F'\t' -v root="$root/" -v build="$build/" '
        NR == FNR { real[$1] = $2; next }
        {
            path = real[$2]
            if (index (path, build) == 1) path = substr (path, length (build) + 1)
            else if (index (path, root) == 1) path = substr (path, length (root) + 1)
            else next
            unit = $1
            if (index (unit, build) == 1) unit = substr (unit, length (build) + 1)
            else if (index (unit, root) == 1) unit = substr (unit, length (root) + 1)
            print unit "\t" path
        }' "$scratch/pathmap" "$1"
}

# A header, or any other file that sources include, that no source of its own folder reaches
# would hide what it includes behind the folders above it: it is scanned on its own.
relative "$scratch/reached" | sort -u > "$scratch/edges"
sourcesInTree -name '*.h' -o -name '*.hh' -o -name '*.hpp' -o -name '*.hxx' -o -name '*.inl' -o -name '*.ipp' \
    -o -name '*.tcc' > "$scratch/headers"
awk -F'\t' -v root="$root/" -v rules="$folders" '
    BEGIN { numFolders = split (rules, folders, "\n") }
    function folderOf (path,    i) {
        for (i = 1; i <= numFolders; ++i)
            if (index (path, folders[i] "/") == 1) return folders[i]
        return ""
    }
    NR == FNR { if (folderOf ($1) == folderOf ($2)) covered[$2] = 1; next }
    { name = substr ($0, length (root) + 1); if (! (name in covered)) print }
' "$scratch/edges" "$scratch/headers" > "$scratch/uncovered"
while IFS= read -r header; do
    scan "$header"
done < "$scratch/uncovered" > "$scratch/alone"
relative "$scratch/alone" >> "$scratch/edges"

# The rules, applied to every file a unit reaches: "UNIT<TAB>FILE<TAB>WHY" for each file it may
# not reach.
awk -F'\t' -v rules="$layerRules" '
    BEGIN {
        n = split (rules, lines, "\n")
        for (i = 1; i <= n; ++i)
        {
            count = split (lines[i], words, /[ \t]+/)
            if (words[1] == "") continue
            folders[++numFolders] = words[1]
            allowed[words[1]] = ""
            for (j = 2; j <= count; ++j) allowed[words[1]] = allowed[words[1]] " " words[j]
        }
    }
    function folderOf (path,    i) {
        for (i = 1; i <= numFolders; ++i)
            if (index (path, folders[i] "/") == 1) return folders[i]
        return ""
    }
    # A folder, or a file pair named without its extension.
    function mayInclude (folder, path,    stem, entries, count, i) {
        stem = path
        sub (/\.[^.\/]*$/, "", stem)
        count = split (folder allowed[folder], entries, " ")
        for (i = 1; i <= count; ++i)
            if (index (path, entries[i] "/") == 1 || stem == entries[i]) return 1
        return 0
    }
    {
        folder = folderOf ($1)
        if (folder == "")
            print $1 "\t" $1 "\tit lies in no folder of the layout"
        else if (folderOf ($2) == "")
            print $1 "\t" $2 "\tit lies in no folder of the layout"
        else if (! mayInclude (folder, $2))
            print $1 "\t" $2 "\t" folder " may include only" (allowed[folder] == "" ? " itself" : ":" allowed[folder])
    }
' "$scratch/edges" | sort -u > "$scratch/violations"

[ -s "$scratch/violations" ] || exit 0

# Each unit's includes as the compiler follows them (-H), to show the way to each file it may not
# reach. A file reached only through another such file is left for the next run.
includeTree() { # UNIT
    local language=() file=$root/$1
    [ -f "$file" ] || file=$build/$1
    case $1 in *.c | *.cc | *.cpp | *.cxx) ;; *) language=(-x c++) ;; esac
    (cd "$root" && "$compiler" "${scanFlags[@]}" "${language[@]}" -E -H -o /dev/null "$file") 2>&1 \
        | awk '/^\.+ / { depth = index ($0, " ") - 1; sub (/^\.+ /, ""); print depth "\t" $0 }' \
        | while IFS=$'\t' read -r depth file; do
            case $file in /*) ;; *) file=$root/$file ;; esac
            printf '%s\t%s\n' "$depth" "$(realpath -m -- "$file")"
        done
}

cut -f1 "$scratch/violations" | uniq | while IFS= read -r unit; do
    awk -F'\t' -v unit="$unit" '$1 == unit { print $2 "\t" $3 }' "$scratch/violations" > "$scratch/forbidden"
    includeTree "$unit" > "$scratch/tree" || true
    awk -F'\t' -v unit="$unit" -v root="$root/" -v build="$build/" '
        NR == FNR { why[$1] = $2; order[++count] = $1; next }
        {
            path = $2
            if (index (path, build) == 1) path = substr (path, length (build) + 1)
            else if (index (path, root) == 1) path = substr (path, length (root) + 1)
            chain[$1] = path
            if (! (path in why) || shown[path]) next
            for (d = 1; d < $1; ++d) if (chain[d] in why) next
            way = unit
            for (d = 1; d <= $1; ++d) way = way " > " chain[d]
            print "include out of order: " unit " reaches " path "; " why[path]
            print "    " way
            shown[path] = 1
            any = 1
        }
        END {
            if (any) exit
            for (i = 1; i <= count; ++i)
                print "include out of order: " unit " reaches " order[i] "; " why[order[i]]
        }' "$scratch/forbidden" "$scratch/tree"
done
exit 1
