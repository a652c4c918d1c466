#!/bin/bash
# Builds the three Debian packages from this build tree once and checks them without installing
# anything on this machine: what they hold (files, modes, owners, dependencies, maintainer
# scripts), lintian's verdict, the unit's security rating (the shipped one and the one
# qmkRetriever /INSTALL writes), and, as root where mount namespaces are allowed, install, run,
# remove, reinstall and purge with dpkg in a throw-away copy of this machine's root.
# Usage: package_test.sh BUILD_DIR
set -euo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; exit 1; }
server=$(ls "$work"/out/quillmark-server_*.deb)
client=$(ls "$work"/out/quillmark-client_*.deb)
common=$(ls "$work"/out/quillmark-common_*.deb)

# contents DEB: "mode owner path" per entry.
contents() { dpkg-deb -c "$1" | awk '{print $1, $2, $6}'; }
# has DEB MODE PATH: the package holds PATH with MODE, owned by root.
has() {
    contents "$1" | grep -qxF -e "$2 root/root $3" || fail "$(basename "$1"): no $3 ($2 root/root)"
}

for p in qmkRetriever qmkConsole qmkreport qmkServerInit qmkServiceStop qmkmkdb qmksample \
         qmkPrintServerCollector qmkWeb qmkdirsync qmkenrol qmkmail; do
    has "$server" -rwxr-xr-x "./usr/bin/$p"
done
for p in qmkAgent qmkWatcher qmkWatcherStop qmkClientInit qmkCupsCounter; do
    has "$client" -rwxr-xr-x "./usr/bin/$p"
done
has "$common" -rwxr-xr-x ./usr/bin/qmkreg
has "$server" -rwxr-xr-x ./usr/libexec/quillmark/qmkWebAuth
for f in ./lib/systemd/system/Retriever.service ./lib/systemd/system/qmkPrintServerCollector.service \
         ./lib/systemd/system/qmkWeb.service ./lib/systemd/system/qmkWebAuth.socket \
         ./lib/systemd/system/Retriever.socket ./lib/systemd/system/qmkWeb.socket \
         ./lib/systemd/system/qmkWebAuth@.service ./etc/pam.d/quillmark-web \
         ./lib/systemd/system/qmkdirsync.service ./lib/systemd/system/qmkdirsync.timer \
         ./lib/systemd/system/qmkmail.service ./lib/systemd/system/qmkmail.timer \
         ./usr/share/quillmark/qmkDatabase.mdb \
         ./usr/share/quillmark/help/qmkConsole/index.html ./etc/quillmark/qmkServerInit.INI \
         ./usr/share/applications/qmkConsole.desktop ./usr/share/applications/qmkServerInit.desktop; do
    has "$server" -rw-r--r-- "$f"
done
for f in ./etc/xdg/autostart/qmkWatcher.desktop ./etc/quillmark/qmkClientInit.INI \
         ./usr/share/applications/qmkClientInit.desktop ./usr/share/quillmark/cups/quillmark-policy.conf; do
    has "$client" -rw-r--r-- "$f"
done
for deb in "$server" "$client" "$common"; do
    name=$(dpkg-deb -f "$deb" Package)
    has "$deb" -rw-r--r-- "./usr/share/doc/$name/copyright"
    # Every program has its manual page.
    for p in $(contents "$deb" | awk '$3 ~ /^\.\/usr\/bin\// {sub(".*/", "", $3); print $3}'); do
        contents "$deb" | grep -qE " \./usr/share/man/man[18]/$p\.[18]\.gz$" ||
            fail "$name: no manual page for $p"
    done
    if contents "$deb" | awk '{print $3}' | grep -E '^\./(usr/local|var|home|tmp)/'; then
        fail "$name: files outside the package's places"
    fi
    if contents "$deb" | grep -v -e ' root/root '; then
        fail "$name: files not owned by root"
    fi
done
# The server's pieces stay off the clients and the watcher off the server.
contents "$client" | grep -q 'Retriever' && fail "the client package holds the service"
contents "$server" | grep -q 'autostart' && fail "the server package starts the watcher"
# The client's scripts only make qmkAgent setgid; they never enable the server.
dpkg-deb -e "$client" "$work/client-control"
grep -qE 'Retriever|deb-systemd|systemctl' "$work/client-control"/p* &&
    fail "the client package's maintainer scripts touch a service"
grep -q 'dpkg-statoverride --update --add root quillmark-agent 2755 /usr/bin/qmkAgent' \
    "$work/client-control/postinst" || fail "the client's postinst does not make qmkAgent setgid"

for dep in 'quillmark-common (= ' libqt6sql6-sqlite fonts-noto-cjk qt6-translations-l10n adduser \
           acl; do
    dpkg-deb -f "$server" Depends | grep -qF "$dep" || fail "the server does not depend on $dep"
done
for dep in 'quillmark-common (= ' fonts-noto-cjk; do
    dpkg-deb -f "$client" Depends | grep -qF "$dep" || fail "the client does not depend on $dep"
done
dpkg-deb -I "$server" conffiles | grep -qx /etc/quillmark/qmkServerInit.INI ||
    fail "the server's INI file is not a conffile"
dpkg-deb -I "$client" conffiles | grep -qx /etc/xdg/autostart/qmkWatcher.desktop ||
    fail "the autostart entry is not a conffile"
dpkg-deb -e "$server" "$work/control"
for s in postinst prerm postrm; do
    [ "$(stat -c %a "$work/control/$s")" = 755 ] || fail "$s is not 0755"
    sh -n "$work/control/$s" || fail "$s: syntax"
done
grep -q 'deb-systemd-helper unmask' "$work/control/postinst" || fail "postinst leaves the mask"

# lintian runs beside the checks below; its verdict is read at the end.
lintian_pid=
if command -v lintian >/dev/null; then
    lintian --fail-on error,warning "$server" "$client" "$common" >"$work/lintian.log" 2>&1 &
    lintian_pid=$!
else
    echo "lintian is not installed: not run" >&2
fi

# The unit's rating: the shipped one, and the one /INSTALL writes from the same template.
dpkg-deb -x "$server" "$work/root"
dpkg-deb -x "$common" "$work/root"
export QMK_MACHINE_STORE=$work/machine.db QMK_USER_STORE=$work/user.db QMK_RUN_DIR=$work/run
export QMK_SYSTEMD_DIR=$work/units QT_QPA_PLATFORM=offscreen
bin=$work/root/usr/bin
"$bin/qmkRetriever" /INSTALL /SILENT || fail "qmkRetriever /INSTALL"
grep -qx 'ExecStart=/usr/bin/qmkRetriever' "$work/root/lib/systemd/system/Retriever.service" ||
    fail "the unit does not run the installed server"
rating() {
    systemd-analyze security --offline=yes --no-pager "$1" 2>&1 |
        sed -n 's/^→ Overall exposure level for .*: \([0-9.]*\) .*/\1/p'
}
for unit in "$work/root/lib/systemd/system/Retriever.service" "$work/units/Retriever.service" \
    "$work/root/lib/systemd/system/qmkWeb.service" \
    "$work/root/lib/systemd/system/qmkWebAuth@.service" \
    "$work/root/lib/systemd/system/qmkdirsync.service" \
    "$work/root/lib/systemd/system/qmkmail.service"; do
    r=$(rating "$unit")
    [ -n "$r" ] || fail "systemd-analyze gave no rating for $unit"
    awk -v r="$r" 'BEGIN { exit !(r <= 1.5) }' || fail "$unit is rated $r (more than 1.5)"
    echo "security rating of $unit: $r"
done
# The services that run until stopped start again after a failure, within a bound.
for unit in "$work/root/lib/systemd/system/Retriever.service" "$work/units/Retriever.service" \
    "$work/root/lib/systemd/system/qmkWeb.service" \
    "$work/root/lib/systemd/system/qmkPrintServerCollector.service"; do
    grep -qx 'Restart=on-failure' "$unit" || fail "$unit does not restart after a failure"
done
# The socket units hand the services their listening sockets under the names the programs take.
for pair in Retriever.socket:agent qmkWeb.socket:web; do
    unit=$work/root/lib/systemd/system/${pair%%:*}
    grep -qx "FileDescriptorName=${pair#*:}" "$unit" || fail "$unit does not name its socket ${pair#*:}"
    grep -q '^ListenStream=.' "$unit" || fail "$unit listens on nothing"
done
cmp -s <(grep -v '^Environment=' "$work/units/Retriever.service" | sed 's|^ExecStart=.*||') \
    <(sed 's|^ExecStart=.*||' "$work/root/lib/systemd/system/Retriever.service") ||
    fail "the unit /INSTALL writes differs from the shipped one beyond program and environment"

# No service installed here: qmkServiceStop says why and ends by itself.
timeout 20 "$bin/qmkServiceStop" >/dev/null 2>&1 || fail "qmkServiceStop from the package"

if [ "$(id -u)" -ne 0 ]; then
    echo "SKIP: dpkg in a throw-away root needs root" >&2
elif ! unshare -m true 2>/dev/null; then
    echo "SKIP: dpkg in a throw-away root needs mount namespaces (unshare -m)" >&2
else
    unshare -m --propagation private "$here/throwaway_root.sh" "$work" "$server" "$client" "$common" ||
        fail "install, remove and purge in a throw-away root"
fi
if [ -n "$lintian_pid" ]; then
    wait "$lintian_pid" || { cat "$work/lintian.log"; fail "lintian reports errors or warnings"; }
fi
echo "packages ok: $(basename "$server") $(basename "$client") $(basename "$common")"
