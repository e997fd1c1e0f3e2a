#!/usr/bin/env bash
# Keeps the manual pages and the guides telling the same story about the
# command line (the exit statuses, the environment variables and
# drusk-check's options), and the guides naming the packages a build needs.
#
#   tests/docs_agree_test.sh SOURCE_DIR          check the tree
#   tests/docs_agree_test.sh --self-test SOURCE_DIR
#                                                plant drifts in a copy and
#                                                check that each is caught
#
# The manual pages (packaging/drusk.6.in, packaging/drusk-check.1.in) are the
# reference; the guides are README.md and every docs/*.md, whoever adds them.
#
# Exit statuses. A page's statuses are the tags of the .TP entries in its
# EXIT STATUS section ("0", "1", "128 + n"). In a guide, a table whose first
# header cell is "status" or "exit status" lists statuses in its first
# column; it speaks of drusk-check when it stands in docs/checker.md or
# under a heading that names drusk-check, and of drusk otherwise. Every such
# table must list exactly its page's statuses, and the guides must hold at
# least one table for drusk.
#
# Environment variables. Only names of the form DRUSK_... and SDL_... count
# (other names such as DISPLAY mean the same everywhere). The programs'
# variables are the names in the ENVIRONMENT sections of the pages:
#   - each of them is named in some guide;
#   - each name a guide gives is one of them, or a variable of the build,
#     test and benchmark tools: a name that the tools (tests/, bench/,
#     tools/, fuzz/, the web and Windows builds in packaging/, the editor's
#     launcher, ./test, ./run, the CMake files) use and the programs'
#     sources (textin/, game/, screen/, audio/, speech/, check/, browser/) never do
#     (this script, which names drifts of its own, does not count);
#   - each name the programs' sources read (getenv, hasSetting) is on a page.
#
# drusk-check's options. check/options.tsv is the one list of them, which
# the build turns into --help's list: its options (the first field of each
# line, up to a space or "=") are exactly the options the manual page's
# OPTIONS section tags (.TP), exactly those the first column of
# docs/checker.md's table headed "option" names, and exactly the "--name"
# strings of the checker's sources (check/), which are the ones it reads.
#
# Packages. Every package of tools/packages.sh's build list is named in
# README.md and docs/packaging.md, and every package of its test list in
# docs/packaging.md, in `code` spans.
set -uo pipefail

name_pattern='\b(DRUSK|SDL)_[A-Z0-9_]*[A-Z0-9]\b'
program_dirs=(textin game screen audio speech check browser)

# The lines of a page's section, roff requests included.
page_section() {
    local page=$1 section=$2
    awk -v want="$section" '
        /^\.SH/ { title = $0; sub(/^\.SH +/, "", title); gsub(/"/, "", title); inside = (title == want); next }
        inside { print }
    ' "$page"
}

# The statuses a page lists: the line after each .TP, without its fonts.
page_statuses() {
    page_section "$1" "EXIT STATUS" | awk '
        taken { line = $0; sub(/^\.[A-Z]+ */, "", line); gsub(/\\f[A-Z]/, "", line);
                gsub(/[" ]/, "", line); print line; taken = 0 }
        /^\.TP/ { taken = 1 }
    ' | sort -u
}

# Every status table of the guides, one line each: "program<TAB>file<TAB>statuses".
guide_status_tables() {
    local guide
    for guide in "$@"; do
        awk -v file="$guide" '
            function flush() {
                if (rows != "") print (program == "" ? "drusk" : program) "\t" file "\t" rows
                rows = ""; intable = 0
            }
            BEGIN { n = split(file, part, "/"); checkerfile = (part[n] == "checker.md") }
            /^#/ { flush(); heading = $0; next }
            /^\|/ {
                cell = $0; sub(/^\| */, "", cell); sub(/ *\|.*$/, "", cell); gsub(/`/, "", cell)
                if (!intable && !header) {
                    if (tolower(cell) == "status" || tolower(cell) == "exit status") {
                        header = 1
                        program = (checkerfile || heading ~ /drusk-check/) ? "drusk-check" : "drusk"
                    }
                    next
                }
                if (header) { header = 0; intable = 1; next }  # the |---| line
                if (intable) { gsub(/ /, "", cell); rows = rows (rows == "" ? "" : " ") cell }
                next
            }
            { flush(); header = 0 }
            END { flush() }
        ' "$guide"
    done
}

# The statuses of a table line, sorted, one a line.
table_statuses() { tr ' ' '\n' <<<"$1" | sort -u; }

option_pattern='--[a-z][a-z-]*'

# The options of check/options.tsv, sorted, one a line.
table_options() {
    grep -E '^-' "$1" | cut -f1 | grep -Eo "^$option_pattern" | sort -u
}

# The options a page's OPTIONS section tags: the line after each .TP.
page_options() {
    page_section "$1" OPTIONS | awk '/^\.TP/ { taken = 1; next } taken { print; taken = 0 }' |
        sed 's/\\-/-/g' | grep -Eo -- "$option_pattern" | sort -u
}

# The options in the first column of a guide's tables headed "option".
guide_options() {
    awk '
        /^\|/ {
            cell = $0; sub(/^\| */, "", cell); sub(/ *\|.*$/, "", cell)
            if (!intable && !header) { header = (tolower(cell) == "option"); next }
            if (header) { header = 0; intable = 1; next }  # the |---| line
            if (intable) print cell
            next
        }
        { header = 0; intable = 0 }
    ' "$1" | grep -Eo -- "$option_pattern" | sort -u
}

# The "--name" strings of the sources under a folder.
source_options() {
    grep -rhoE --include='*.cpp' --include='*.h' "\"$option_pattern\"" "$1" | tr -d '"' | sort -u
}

# Says how a list of options differs from the table's; false when it does.
same_options() {
    local where=$1 listed=$2 table=$3 missing extra
    missing=$(comm -23 <(echo "$table") <(echo "$listed") | xargs)
    extra=$(comm -13 <(echo "$table") <(echo "$listed") | xargs)
    [[ -n $missing ]] && echo "drusk-check's options: $where leaves out $missing, which check/options.tsv lists"
    [[ -n $extra ]] && echo "drusk-check's options: $where has $extra, which check/options.tsv does not list"
    [[ -z $missing && -z $extra ]]
}

# A package list of tools/packages.sh, one a line.
listed_packages() {
    bash -c 'source "$1" && for p in ${!2}; do echo "$p"; done' _ "$1" "$2" | sort -u
}

# The words of a guide's `code` spans, one a line.
code_words() {
    tr '\n' ' ' <"$1" | grep -o '`[^`]*`' | tr -d '`' | tr ' ' '\n' | grep -v '^$' | sort -u
}

# Says which packages of a list a guide leaves out; false when it does.
names_packages() {
    local guide=$1 what=$2 packages=$3 missing
    missing=$(comm -23 <(echo "$packages") <(code_words "$guide") | xargs)
    [[ -z $missing ]] && return 0
    echo "packages: ${guide##*/} leaves out $missing of tools/packages.sh's $what"
    return 1
}

check_tree() {
    local root=$1 failed=0
    local -A page=([drusk]="$root/packaging/drusk.6.in" [drusk-check]="$root/packaging/drusk-check.1.in")
    local guides=("$root/README.md")
    local guide
    for guide in "$root"/docs/*.md; do [[ -e $guide ]] && guides+=("$guide"); done

    # Exit statuses.
    local tables program file rows seen_drusk=0
    tables=$(guide_status_tables "${guides[@]}")
    while IFS=$'\t' read -r program file rows; do
        [[ -n $program ]] || continue
        [[ $program == drusk ]] && seen_drusk=1
        local expected got
        expected=$(page_statuses "${page[$program]}")
        got=$(table_statuses "$rows")
        if [[ $expected != "$got" ]]; then
            echo "exit statuses differ: ${file#"$root"/} lists $(echo $got) for $program," \
                "its manual page $(echo $expected)"
            failed=1
        fi
    done <<<"$tables"
    if ((!seen_drusk)); then
        echo "no guide has a table of drusk's exit statuses (a table whose first column is \"status\")"
        failed=1
    fi

    # Environment variables.
    local documented named read_by_programs tools_use name
    documented=$(for p in "${page[@]}"; do page_section "$p" ENVIRONMENT; done |
        grep -Eo "$name_pattern" | sort -u)
    named=$(grep -Eoh "$name_pattern" "${guides[@]}" | sort -u)
    for name in $documented; do
        if ! grep -qx "$name" <<<"$named"; then
            echo "environment: $name is on a manual page but in no guide"
            failed=1
        fi
    done
    local program_sources=()
    for p in "${program_dirs[@]}"; do [[ -d $root/$p ]] && program_sources+=("$root/$p"); done
    for name in $named; do
        grep -qx "$name" <<<"$documented" && continue
        tools_use=$(grep -rlw --include='*.cpp' --include='*.h' --include='*.sh' --include='*.mjs' \
            --include='*.cmake' --include='CMakeLists.txt' --exclude="$(basename "$0")" "$name" "$root/tests" "$root/bench" \
            "$root/tools" "$root/packaging/web" "$root/packaging/windows" "$root/fuzz" "$root/CMakeLists.txt" \
            2>/dev/null | head -1)
        [[ -z $tools_use ]] && tools_use=$(grep -lw "$name" "$root/test" "$root/run" \
            "$root/packaging/web/web-castle" "$root/packaging/windows/windows-zip" "$root/editor/drusk-edit" \
            "$root/editor/build-core.sh" 2>/dev/null | head -1)
        read_by_programs=$(grep -rlw "$name" "${program_sources[@]}" 2>/dev/null | head -1)
        if [[ -z $tools_use || -n $read_by_programs ]]; then
            echo "environment: $name is named in $(grep -lw "$name" "${guides[@]}" | sed "s|^$root/||" |
                tr '\n' ' ')but on no manual page (nor a variable of the build and test tools)"
            failed=1
        fi
    done
    local read_names
    read_names=$(grep -rhoE "(getenv|hasSetting)\(\"$name_pattern\"\)" "${program_sources[@]}" |
        grep -Eo "$name_pattern" | sort -u)
    for name in $read_names; do
        if ! grep -qx "$name" <<<"$documented"; then
            echo "environment: the programs read $name, but no manual page names it"
            failed=1
        fi
    done

    # drusk-check's options.
    local options
    options=$(table_options "$root/check/options.tsv")
    same_options "its manual page" "$(page_options "${page[drusk-check]}")" "$options" || failed=1
    same_options "docs/checker.md" "$(guide_options "$root/docs/checker.md")" "$options" || failed=1
    same_options "the checker's source (check/)" "$(source_options "$root/check")" "$options" || failed=1

    # Packages.
    local build_packages test_packages
    build_packages=$(listed_packages "$root/tools/packages.sh" DRUSK_BUILD_PACKAGES)
    test_packages=$(listed_packages "$root/tools/packages.sh" DRUSK_TEST_PACKAGES)
    names_packages "$root/README.md" "build packages" "$build_packages" || failed=1
    names_packages "$root/docs/packaging.md" "build packages" "$build_packages" || failed=1
    names_packages "$root/docs/packaging.md" "test packages" "$test_packages" || failed=1
    return $failed
}

# Copies what the check reads into a scratch tree, plants one drift with
# the given command, and expects the check to fail.
expect_caught() {
    local root=$1 what=$2 plant=$3 scratch
    scratch=$(mktemp -d)
    cp -r "$root/packaging" "$root/docs" "$root/README.md" "$scratch"/
    local d
    for d in tests bench tools fuzz "${program_dirs[@]}"; do
        [[ -d $root/$d ]] && cp -r "$root/$d" "$scratch/$d"
    done
    cp "$root/test" "$root/run" "$root/CMakeLists.txt" "$scratch"/ 2>/dev/null
    (cd "$scratch" && eval "$plant")
    if check_tree "$scratch" >/dev/null; then
        echo "not caught: $what"
        rm -rf "$scratch"
        return 1
    fi
    rm -rf "$scratch"
    return 0
}

if [[ ${1:-} == --self-test ]]; then
    root=$2
    check_tree "$root" || { echo "the tree itself does not pass"; exit 1; }
    failed=0
    expect_caught "$root" "a status missing from the manual page" \
        "sed -i '/^\\.BI \"128 + \" n\$/,+0d' packaging/drusk.6.in" || failed=1
    expect_caught "$root" "a status a guide adds" \
        "printf '\\n## Exit status\\n\\n| status | when |\\n|---|---|\\n| 0 | quit |\\n| 1 | fault |\\n| 3 | other |\\n| 128 + n | signal |\\n' >>README.md" ||
        failed=1
    expect_caught "$root" "a program variable a guide tells of but no page" \
        "printf '\\nSet SDL_VIDEO_X11_NODIRECTCOLOR to taste.\\n' >>README.md" || failed=1
    expect_caught "$root" "a variable on a page but in no guide" \
        "sed -i 's/^\\.B SDL_GAMECONTROLLERCONFIG\$/.B SDL_GAMECONTROLLERCONFIG\\n.TP\\n.B DRUSK_NEVER_TOLD/' packaging/drusk.6.in" ||
        failed=1
    expect_caught "$root" "a variable the programs read but no page names" \
        "printf 'const char* v = std::getenv(\"DRUSK_SECRET_KNOB\");\\n' >>game/main.cpp" || failed=1
    expect_caught "$root" "an option the checker's page leaves out" \
        "sed -i 's/^\\.B \\\\-\\\\-map\$/.B map/' packaging/drusk-check.1.in" || failed=1
    expect_caught "$root" "an option the checker's guide adds" \
        "sed -i '/^| \`--map\` |/a | \`--quiet\` | print nothing |' docs/checker.md" || failed=1
    expect_caught "$root" "an option the table adds" \
        "printf -- '--quiet\\tprint nothing\\n' >>check/options.tsv" || failed=1
    expect_caught "$root" "a build package the README leaves out" \
        "sed -i 's/ nlohmann-json3-dev//' README.md" || failed=1
    expect_caught "$root" "a test package the packaging guide leaves out" \
        "sed -i 's/ xauth//' docs/packaging.md" || failed=1
    exit $failed
fi

check_tree "${1:?usage: $0 [--self-test] SOURCE_DIR}"
