#!/usr/bin/env bash
# .ci/check-layers against a small tree of its own: a clean tree passes, and each file planted
# below (a layer it may not include, a widget in the read side, engine text outside shared/db)
# fails with the file named.
set -euo pipefail
check=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# plant NAME FILE TEXT: a tree holding only FILE with TEXT; the check must fail and name FILE.
failures=0
run_case() {
    local name=$1 file=$2 text=$3 expect=$4 tree=$tmp/$1
    mkdir -p "$tree/.ci" "$tree/$(dirname "$file")"
    cp "$check" "$tree/.ci/check-layers"
    printf '%s\n' "$text" >"$tree/$file"
    git -C "$tree" init -q
    git -C "$tree" add -A
    local out rc=0
    out=$("$tree/.ci/check-layers" "$tree" 2>&1) || rc=$?
    if [ "$expect" = pass ]; then
        [ "$rc" -eq 0 ] || { echo "FAIL $name: refused a clean tree: $out"; failures=$((failures + 1)); }
    elif [ "$rc" -eq 0 ] || [[ $out != *"$file"* ]]; then
        echo "FAIL $name: rc=$rc, output: $out"
        failures=$((failures + 1))
    else
        echo "ok   $name"
    fi
}

run_case clean collector/Good.cpp '#include "shared/RecordDelivery.h"' pass
run_case collector_include collector/Bad.cpp '#include "web/core/WebApp.h"' fail
run_case collector_pragma collector/Bad.cpp 'const char* k = "PRAGMA user_version";' fail
run_case tools_include tools/bad.cpp '#include "retriever/TdmDatabase.h"' fail
run_case tools_pragma tools/bad.cpp 'const char* k = "PRAGMA journal_mode";' fail
run_case tool_part tools/qmkreport/Good.cpp '#include "tools/qmkreport/ReportLock.h"' pass
run_case tool_part_include tools/qmkreport/Bad.cpp '#include "web/core/WebApp.h"' fail
run_case web_reads_console web/core/Bad.cpp '#include "console/core/SectionTree.h"' fail
run_case usage_widget shared/usage/Bad.cpp '#include <QWidget>' fail
run_case usage_includes_console shared/usage/Bad.h '#include "console/core/ConsoleSession.h"' fail
run_case report_includes_db shared/report/Bad.cpp '#include "shared/db/Transaction.h"' fail

[ "$failures" -eq 0 ]
