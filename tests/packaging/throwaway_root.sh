#!/bin/bash
# Runs inside a private mount namespace (package_test.sh): an overlay of this machine's root whose
# changes land in a tmpfs, where dpkg installs, removes, reinstalls and purges the packages for
# real and the installed collection server stores a record sent with qmkAgent. Nothing reaches
# the machine's own root.
# Usage: throwaway_root.sh WORK SERVER.deb CLIENT.deb COMMON.deb
set -euo pipefail
work=$1
fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir -p "$work/t" "$work/root-fs"
mount -t tmpfs tmpfs "$work/t"
mkdir -p "$work/t/upper" "$work/t/work"
mount -t overlay overlay -o "lowerdir=/,upperdir=$work/t/upper,workdir=$work/t/work" "$work/root-fs"
root=$work/root-fs
mount -t proc proc "$root/proc"
mount --rbind /dev "$root/dev"
mount -t tmpfs tmpfs "$root/run"
mount -t tmpfs tmpfs "$root/tmp"
# The manual page index is not rebuilt on each dpkg run (it takes longest and tells nothing here).
rm -f "$root/var/lib/man-db/auto-update"
mkdir -p "$root/tmp/debs"
cp "$2" "$3" "$4" "$root/tmp/debs/"
server=/tmp/debs/$(basename "$2")
client=/tmp/debs/$(basename "$3")
common=/tmp/debs/$(basename "$4")

in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"; }
dpkg_() { in_root dpkg --force-confdef "$@" >/dev/null || fail "dpkg $*"; }
owner_mode() { in_root stat -c '%U:%G %a' "$1"; }
key='SOFTWARE\Quillmark'
db=/var/lib/quillmark/database/qmkDatabase.mdb
wants=/etc/systemd/system/multi-user.target.wants/Retriever.service
mask=/etc/systemd/system/Retriever.service

# A port the machine does not use, set before the install: postinst keeps what is set.
port=$((21000 + RANDOM % 9000))
dpkg_ -i "$common"
in_root qmkreg set machine "$key" PortNumber --int "$port"
dpkg_ -i "$server" "$client"

in_root getent passwd quillmark >/dev/null || fail "no user quillmark"
[ "$(owner_mode /var/lib/quillmark/database)" = "quillmark:quillmark 2770" ] ||
    fail "database folder: $(owner_mode /var/lib/quillmark/database)"
[ "$(owner_mode "$db")" = "quillmark:quillmark 660" ] || fail "database: $(owner_mode "$db")"
[ "$(in_root qmkreg get machine "$key" DatabasePath)" = "$db" ] || fail "DatabasePath not set"
[ "$(in_root qmkreg get machine "$key" PortNumber)" = "$port" ] || fail "PortNumber overwritten"
[ "$(in_root qmkreg get machine "$key" PortNumberConsole)" = 1034 ] || fail "PortNumberConsole"
[ -L "$root$wants" ] || fail "the service is not enabled"
in_root systemd-analyze verify /lib/systemd/system/Retriever.service ||
    fail "systemd-analyze verify of the installed unit"
# The web view: its user, its unit installed but not enabled, and its PAM service.
in_root getent passwd quillmark-web >/dev/null || fail "no user quillmark-web"
[ ! -e "$root/etc/systemd/system/multi-user.target.wants/qmkWeb.service" ] ||
    fail "the web view is enabled on install"
for unit in qmkWeb.service qmkWebAuth.socket qmkWebAuth@.service; do
    in_root systemd-analyze verify "/lib/systemd/system/$unit" ||
        fail "systemd-analyze verify of the web view's $unit"
done
in_root getent passwd quillmark-web-auth >/dev/null || fail "no user quillmark-web-auth"
[ "$(in_root id -nG quillmark-web)" = quillmark-web ] ||
    fail "quillmark-web is in the groups $(in_root id -nG quillmark-web)"
grep -q 'common-auth' "$root/etc/pam.d/quillmark-web" || fail "no PAM service quillmark-web"
# The directory sync: its user in the group quillmark, its password file root's alone, its timer
# installed but not enabled.
[ "$(in_root id -gn quillmark-dirsync)" = quillmark ] || fail "no user quillmark-dirsync in quillmark"
[ "$(owner_mode /etc/quillmark/dirsync-bind.password)" = "root:root 600" ] ||
    fail "bind password file: $(owner_mode /etc/quillmark/dirsync-bind.password)"
[ ! -e "$root/etc/systemd/system/timers.target.wants/qmkdirsync.timer" ] ||
    fail "the directory sync's timer is enabled on install"
in_root systemd-analyze verify /lib/systemd/system/qmkdirsync.service /lib/systemd/system/qmkdirsync.timer ||
    fail "systemd-analyze verify of the directory sync's units"
# The mailed reports the same way.
[ "$(in_root id -gn quillmark-mail)" = quillmark ] || fail "no user quillmark-mail in quillmark"
[ "$(owner_mode /etc/quillmark/mail-auth)" = "root:root 600" ] ||
    fail "mail password file: $(owner_mode /etc/quillmark/mail-auth)"
[ ! -e "$root/etc/systemd/system/timers.target.wants/qmkmail.timer" ] ||
    fail "the mailed reports' timer is enabled on install"
in_root systemd-analyze verify /lib/systemd/system/qmkmail.service /lib/systemd/system/qmkmail.timer ||
    fail "systemd-analyze verify of the mailed reports' units"

# The certificate authority for the service's user only; the enrolment folder and the key's group.
[ "$(owner_mode /var/lib/quillmark/ca/ca.key)" = "quillmark:quillmark 600" ] ||
    fail "the authority's key: $(owner_mode /var/lib/quillmark/ca/ca.key)"
[ "$(owner_mode /var/lib/quillmark/enrolment)" = "root:quillmark-agent 2750" ] ||
    fail "the enrolment folder: $(owner_mode /var/lib/quillmark/enrolment)"
[ "$(owner_mode /usr/bin/qmkAgent)" = "root:quillmark-agent 2755" ] ||
    fail "qmkAgent: $(owner_mode /usr/bin/qmkAgent)"
in_root id -nG quillmark | grep -qw quillmark-agent || fail "quillmark is not in quillmark-agent"

# purge right after the install: the empty packaged database goes with it.
dpkg_ -P quillmark-server
[ ! -e "$root$db" ] || fail "purge keeps the unchanged packaged database"
[ ! -e "$root$wants" ] && [ ! -e "$root$mask" ] || fail "purge leaves the service's links"
dpkg_ -i "$server"

# The installed server, as the service runs it (its runtime folder as systemd makes it), stores
# a record that qmkAgent sends.
in_root qmkClientInit --server 127.0.0.1 --port "$port" >/dev/null || fail "qmkClientInit"
in_root install -d -o quillmark -g quillmark -m 0755 /run/quillmark-retriever
# Its output goes to a file, never to the test's own, and it ends with this script however that
# ends.
chroot "$root" setpriv --reuid=quillmark --regid=quillmark --init-groups \
    env -i PATH=/usr/bin:/bin qmkRetriever >"$work/retriever.err" 2>&1 &
retriever=$!
trap 'kill "$retriever" 2>/dev/null || true' EXIT
for _ in $(seq 100); do
    in_root bash -c "exec 3<>/dev/tcp/127.0.0.1/$port" 2>/dev/null && break
    sleep 0.2
done
in_root qmkAgent 202601021030000000 3 3 2 'printer 1' || fail "qmkAgent"
rows=0
for _ in $(seq 100); do
    rows=$(in_root sqlite3 "$db" 'SELECT COUNT(*) FROM tblPrintingData' 2>/dev/null || echo 0)
    [ "$rows" = 1 ] && break
    sleep 0.2
done
[ "$rows" = 1 ] || { cat "$work/retriever.err"; fail "the record was not stored ($rows rows)"; }

# Enrolled with a one-time code, the computer's agent run by a user who cannot read the key
# delivers over TLS where the server takes enrolled computers only.
code=$(in_root qmkenrol issue) || fail "qmkenrol issue"
in_root qmkClientInit --enrol "$code" >/dev/null 2>&1 || { cat "$work/retriever.err"; fail "qmkClientInit --enrol"; }
[ "$(owner_mode /var/lib/quillmark/enrolment/client.key)" = "root:quillmark-agent 640" ] ||
    fail "the computer's key: $(owner_mode /var/lib/quillmark/enrolment/client.key)"
in_root qmkreg set machine "$key" RequireEnrolledClients --int 1
in_root qmkreg set machine "$key" TempDir --string /tmp
chroot "$root" setpriv --reuid=nobody --regid=nogroup --clear-groups \
    env -i PATH=/usr/bin:/bin HOME=/tmp qmkAgent 202601021031000000 4 4 2 'printer 1' ||
    fail "qmkAgent as nobody"
for _ in $(seq 100); do
    rows=$(in_root sqlite3 "$db" 'SELECT COUNT(*) FROM tblPrintingData' 2>/dev/null || echo 0)
    [ "$rows" = 2 ] && break
    sleep 0.2
done
"$(dirname "$0")/throwaway_web.sh" "$root" || fail "the web view in the throw-away root"
kill "$retriever"
wait "$retriever" || true
[ "$rows" = 2 ] || { cat "$work/retriever.err"; fail "the enrolled agent's record was not stored ($rows rows)"; }

# remove keeps data and settings and masks the service; a reinstall starts from there again.
dpkg_ -r quillmark-server
[ -e "$root$db" ] || fail "remove takes the database"
[ "$(readlink "$root$mask")" = /dev/null ] || fail "remove does not mask the service"
[ -e "$root/etc/quillmark/qmkServerInit.INI" ] || fail "remove takes the configuration"
dpkg_ -i "$server"
[ ! -e "$root$mask" ] || fail "the service stays masked after a reinstall"
[ -L "$root$wants" ] || fail "the service is not enabled after a reinstall"

# purge of everything: a database with records stays; the configuration goes.
dpkg_ -P quillmark-server quillmark-client quillmark-common
[ -e "$root$db" ] || fail "purge takes a database that holds records"
for gone in /etc/quillmark /var/lib/quillmark/machine.db /var/lib/quillmark/enrolment "$wants" "$mask"; do
    [ ! -e "$root$gone" ] || fail "purge leaves $gone"
done
echo "throw-away root: install, run, remove, reinstall and purge ok"
