#!/bin/sh
# analysis.sh clang-tidy BUILD_DIR SOURCE_DIR FILE: clang-tidy's bugprone, cert, clang-analyzer
#   and performance checks on FILE and the headers of SOURCE_DIR/tools it includes, with the
#   build's own compile commands; any finding fails. bugprone-easily-swappable-parameters is
#   left out: a descriptor beside a length, or an old size beside a new one, is the shape of
#   every system call the tools wrap.
# analysis.sh cppcheck SOURCE_DIR: cppcheck on everything in tools/, the Windows half too.
# analysis.sh clang-format SOURCE_DIR: every C++ file of tools/ and tests/ is as clang-format
#   makes it by the house style in SOURCE_DIR/.clang-format; the files that are not are named.
# analysis.sh messages SOURCE_DIR: messages are printed by the two drivers and tools/cmdline/
#   alone: no other file of tools/ names the standard streams (the text layer's or the C
#   library's) or prints through the C library, but where the text layer makes its own standard
#   streams and flushes standard output before a commit.
# A finding that is wrong for the code is suppressed where it stands, with its reason.
set -eu
. "$(dirname "$0")/need.sh"
case "$1" in
clang-tidy)
    need clang-tidy python3
    # The fuzz replays compile the tools' files a second time, and clang-tidy would check a
    # file once for every compile of it: it is given a database of the one compile that builds
    # the tools, in a folder of this file's own.
    db="$2/analysis-db/$(printf '%s' "$4" | tr -c 'A-Za-z0-9._-' '_')"
    mkdir -p "$db"
    python3 - "$2/compile_commands.json" "$4" "$db/compile_commands.json" <<'PY'
import json, os, sys
entries, file, out = json.load(open(sys.argv[1])), sys.argv[2], sys.argv[3]
mine = [e for e in entries if os.path.normpath(os.path.join(e["directory"], e["file"])) == file]
tools = [e for e in mine if "fuzz_code" not in e.get("command", " ".join(e.get("arguments", [])))]
json.dump((tools or mine)[:1], open(out, "w"))
PY
    clang-tidy -p "$db" --quiet --header-filter="^$3/tools/" --warnings-as-errors='*' \
        --checks='-*,bugprone-*,-bugprone-easily-swappable-parameters,cert-*,clang-analyzer-*,performance-*' "$4"
    ;;
cppcheck)
    need cppcheck
    tools="$2/tools"
    set --  # every part's folder is on the include path
    for part in "$tools"/*/ "$tools"/*/*/; do [ -d "$part" ] && set -- "$@" -I "${part%/}"; done
    cppcheck --enable=warning,style,performance,portability --std=c++17 --inline-suppr --quiet \
        --error-exitcode=1 "$@" "$tools"
    ;;
clang-format)
    need clang-format
    cd "$2"
    status=0
    for file in tools/*/*.h tools/*/*.cpp tools/*/*/*.h tools/*/*/*.cpp tests/*.h tests/*.cpp tests/*/*.h tests/*/*.cpp; do
        [ -f "$file" ] || continue
        clang-format --style=file "$file" | cmp -s - "$file" || { echo "not formatted: $file (clang-format -i $file)"; status=1; }
    done
    exit "$status"
    ;;
messages)
    cd "$2/tools"
    found=$(grep -rnE 'DosStd(err|out)\(\)|\b(v?f?printf|f?puts|perror)\(|std::(cout|cerr|clog)\b|\bstd(err|out)\b|WriteConsole' \
            --include='*.cpp' --include='*.h' . |
        grep -vE '^\./(hexjoin/hexjoin\.cpp|hexscribe/hexscribe\.cpp|cmdline/[^:]*):' |
        grep -vE '^[^:]*:[0-9]+: *//' |
        grep -vE '^\./dostext/dostext\.(h|cpp):[0-9]+:(DosOut& DosStd(err|out)\(\)| *\(?(static const bool isReady = \()?AttachOut\((out|err), std(out|err),| *err\.isWrittenThrough = true, err\.lpTied = &DosStdout\(\)| *DosFlush\(DosStdout\(\)\);)' ||
        true)
    [ -z "$found" ] || { printf 'a message printed below the drivers:\n%s\n' "$found"; exit 1; }
    ;;
*) echo "usage: analysis.sh clang-tidy BUILD_DIR SOURCE_DIR FILE | cppcheck SOURCE_DIR | clang-format SOURCE_DIR | messages SOURCE_DIR" >&2; exit 2 ;;
esac
