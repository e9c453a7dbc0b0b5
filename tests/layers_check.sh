#!/bin/sh
# The layer check fails on each kind of fault it is fed and passes a tree that keeps the
# layers. Usage: layers_check.sh PATH/TO/.ci/layers
check=$1
root=$(mktemp -d) || exit 2
trap 'rm -rf "$root"' EXIT
failures=0

# A small tree that keeps the layers: each case adds one file to a copy of it.
base=$root/base
mkdir -p "$base/core/data" "$base/core/i18n" "$base/app" "$base/reports" "$base/windows" \
    "$base/tests"
echo '#include "i18n/Lang.h"' > "$base/core/data/Types.h"
echo '' > "$base/core/i18n/Lang.h"
printf '#include "data/Types.h"\n#include <QString>\n' > "$base/app/Workspace.h"
echo '#include <data/Types.h>' > "$base/reports/Report.cpp"
printf '#include "app/Workspace.h"\n#include "reports/Report.h"\n' > "$base/windows/Main.cpp"
echo '' > "$base/reports/Report.h"
echo '#include "windows/Main.h"' > "$base/tests/tst_x.cpp"
echo '' > "$base/windows/Main.h"
echo '#include "data/Types.h"' > "$base/core/data/ResultCodec.h"
echo '#include "data/ResultCodec.h"' > "$base/tests/tst_codec.cpp"

# name | file | its text | what the message names
cases='quoted, one layer up|reports/Bad.cpp|#include "app/Workspace.h"|reports -> app
angle brackets, one layer up|reports/Bad.cpp|#include <app/Workspace.h>|reports -> app
under the core root|core/data/Bad.h|#include "app/Workspace.h"|data -> app
relative path up|reports/sub/Bad.cpp|#include "../../app/Workspace.h"|reports -> app
a front included|app/Bad.cpp|#include "tests/tst_x.cpp"|app -> tests
spaces in the directive|reports/Bad.cpp|  #  include   <app/Workspace.h>|reports -> app
a folder without a layer|web/Server.cpp|#include "app/Workspace.h"|the folder web has no layer
a source at the root|Stray.cpp|// nothing|the folder (root) has no layer
the record codec above its users|app/Bad.cpp|#include "data/ResultCodec.h"|app includes the record codec'

run() { # tree, name, expected status, expected text
    out=$(sh "$check" "$1" 2>&1)
    status=$?
    if [ "$status" != "$3" ] || { [ -n "$4" ] && ! printf '%s' "$out" | grep -qF -- "$4"; }; then
        echo "FAIL: $2: status $status, expected $3 with \"$4\""
        printf '%s\n' "$out" | sed 's/^/    /'
        failures=$((failures + 1))
    fi
}

run "$base" "a tree that keeps the layers" 0 ""
echo "$cases" | while IFS='|' read -r name file text expect; do
    tree=$root/case
    rm -rf "$tree"
    cp -r "$base" "$tree"
    mkdir -p "$tree/$(dirname "$file")"
    printf '%s\n' "$text" > "$tree/$file"
    run "$tree" "$name" 1 "$expect"
    [ "$failures" = 0 ] || exit 1
done || failures=1
[ "$failures" = 0 ] && echo "PASS: every fault found" && exit 0
exit 1
