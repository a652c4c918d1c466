#!/bin/bash
# Builds the Debian package from this build tree, checks what it holds, lets lintian judge it and
# runs programs from an unpacked copy against a temporary store.
# Usage: package_test.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/out/quillmark_*.deb)

fail() { echo "FAIL: $*" >&2; exit 1; }

dpkg-deb -c "$deb" | awk '{print $6}' >"$work/files"
for f in ./usr/bin/qmkRetriever ./usr/bin/qmkAgent ./usr/bin/qmkWatcher ./usr/bin/qmkWatcherStop \
         ./usr/bin/qmkServiceStop ./usr/bin/qmkServerInit ./usr/bin/qmkClientInit ./usr/bin/qmkConsole \
         ./usr/bin/qmkreg ./usr/share/quillmark/help/qmkConsole/index.html \
         ./usr/share/quillmark/qmkDatabase.mdb ./usr/share/quillmark/qmkServerInit.INI \
         ./usr/share/quillmark/qmkClientInit.INI ./usr/lib/systemd/system/Retriever.service \
         ./usr/share/applications/qmkServerInit.desktop ./usr/share/applications/qmkClientInit.desktop \
         ./usr/share/applications/qmkConsole.desktop ./usr/bin/qmkPrintServerCollector \
         ./usr/lib/systemd/system/qmkPrintServerCollector.service \
         ./etc/xdg/autostart/qmkWatcher.desktop ./usr/share/doc/quillmark/copyright; do
    grep -qxF "$f" "$work/files" || fail "$f missing from the package"
done
if grep -E '^\./(usr/local|var|home|tmp)/' "$work/files"; then
    fail "files outside the package's places"
fi
dpkg-deb -f "$deb" Depends | grep -q 'libqt6sql6-sqlite' || fail "no dependency on the SQLite driver"
dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -qx './postinst' || fail "no postinst"
dpkg-deb -I "$deb" conffiles | grep -qx /etc/xdg/autostart/qmkWatcher.desktop ||
    fail "the autostart entry is not a conffile"

if command -v lintian >/dev/null; then
    lintian --fail-on error "$deb" || fail "lintian reports errors"
else
    echo "lintian is not installed: not run" >&2
fi

# The programs run from an unpacked copy.
dpkg-deb -x "$deb" "$work/root"
export QMK_MACHINE_STORE=$work/machine.db QMK_USER_STORE=$work/user.db QMK_RUN_DIR=$work/run
export QMK_SYSTEMD_DIR=$work/units QT_QPA_PLATFORM=offscreen
bin=$work/root/usr/bin
"$bin/qmkreg" set machine 'SOFTWARE\Quillmark' PortNumber --int 2000
[ "$("$bin/qmkreg" get machine 'SOFTWARE\Quillmark' PortNumber)" = 2000 ] || fail "qmkreg from the package"
# No service installed: qmkServiceStop says why and ends by itself with 0.
timeout 20 "$bin/qmkServiceStop" >/dev/null 2>&1 || fail "qmkServiceStop from the package"
grep -q 'ExecStart=/usr/bin/qmkRetriever' "$work/root/usr/lib/systemd/system/Retriever.service" ||
    fail "the unit does not run the installed server"
echo "package ok: $(basename "$deb")"
