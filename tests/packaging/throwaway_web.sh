#!/bin/bash
# The installed web view in the throw-away root (throwaway_root.sh, with the collection server
# running), as its units run it but started by hand: the sign-in helper for each connection of
# its socket as quillmark-web-auth in the group shadow, qmkWeb as quillmark-web in no group. A
# local account (pam_unix, the system's yescrypt hash) signs in; quillmark-web reads the
# database but can neither write it nor take the console lock.
# Usage: throwaway_web.sh ROOT
set -euo pipefail
root=$1
fail() { echo "FAIL: $*" >&2; exit 1; }
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"; }
as_web() {
    chroot "$root" setpriv --reuid=quillmark-web --regid=quillmark-web --clear-groups \
        env -i PATH=/usr/bin:/bin LANG=C.UTF-8 "$@"
}
key='SOFTWARE\Quillmark'
db=/var/lib/quillmark/database/qmkDatabase.mdb
in_root useradd -M -s /usr/sbin/nologin qmkwebtester
echo 'qmkwebtester:tester secret' | in_root chpasswd
grep -q '^qmkwebtester:\$y\$' "$root/etc/shadow" || fail "the test account has no yescrypt hash"
# Each started straight from here (chroot, setpriv and env each replace themselves), so that its
# process id is the program's; their output goes to files, never to the test's own.
chroot "$root" systemd-socket-activate --accept -l /run/qmkWebAuth.sock \
    setpriv --reuid=quillmark-web-auth --regid=quillmark-web-auth --groups=shadow \
    /usr/libexec/quillmark/qmkWebAuth >"$root/tmp/auth.err" 2>&1 &
helper=$!
web=
stop() {
    # The web view first: its connections end, and with them the helper's processes.
    [ -z "$web" ] || { kill "$web" 2>/dev/null; wait "$web" 2>/dev/null || true; }
    kill "$helper" 2>/dev/null
    wait "$helper" 2>/dev/null || true
}
trap stop EXIT
for _ in $(seq 50); do [ -S "$root/run/qmkWebAuth.sock" ] && break; sleep 0.1; done
chgrp quillmark-web "$root/run/qmkWebAuth.sock" 2>/dev/null ||
    in_root chgrp quillmark-web /run/qmkWebAuth.sock
in_root chmod 0660 /run/qmkWebAuth.sock
# A port below the machine's ephemeral range (other tests' connections take those), and another
# one if a test took this one meanwhile and qmkWeb ended at once.
for _ in 1 2 3; do
    webport=$((10000 + RANDOM % 11000))
    in_root qmkreg set machine "$key" WebPort --int "$webport"
    chroot "$root" setpriv --reuid=quillmark-web --regid=quillmark-web --clear-groups \
        env -i PATH=/usr/bin:/bin LANG=C.UTF-8 qmkWeb >"$root/tmp/web.err" 2>&1 &
    web=$!
    for _ in $(seq 100); do
        in_root bash -c "exec 3<>/dev/tcp/127.0.0.1/$webport" 2>/dev/null && break 2
        kill -0 "$web" 2>/dev/null || break
        sleep 0.1
    done
    kill "$web" 2>/dev/null || true
    wait "$web" 2>/dev/null || true
    web=
done
[ -n "$web" ] || { cat "$root/tmp/web.err"; fail "qmkWeb did not start"; }

in_root python3 - "$webport" <<'PY' || { cat "$root/tmp/web.err" "$root/tmp/auth.err"; exit 1; }
import http.client, re, sys
port = int(sys.argv[1])
def sign_in(password):
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    c.request("GET", "/login")
    r = c.getresponse(); page = r.read().decode()
    token = re.search(r'name="token" value="([^"]*)"', page).group(1)
    body = "token=%s&user=qmkwebtester&password=%s" % (token, password.replace(" ", "+"))
    c.request("POST", "/login", body=body, headers={
        "Cookie": "qmk_signin=" + token, "Content-Type": "application/x-www-form-urlencoded"})
    r = c.getresponse(); r.read()
    return c, r
c, r = sign_in("wrong")
assert r.status == 401, r.status
c, r = sign_in("tester secret")
assert r.status == 303, r.status
cookie = re.search(r"(qmk_session=[^;]*)", r.getheader("Set-Cookie")).group(1)
c.request("GET", "/me", headers={"Cookie": cookie})
r = c.getresponse(); page = r.read().decode()
assert r.status == 200 and "data-pages" in page, (r.status, page[:300])
PY

[ "$(as_web sqlite3 -readonly "$db" 'SELECT COUNT(*) > 0 FROM tblPrintingData')" = 1 ] ||
    fail "quillmark-web cannot read the database"
if as_web sqlite3 "$db" "INSERT INTO tblUserInfo(UserName) VALUES('intruder')" 2>/dev/null; then
    fail "quillmark-web can write the database"
fi
if as_web cat /etc/shadow >/dev/null 2>&1; then
    fail "quillmark-web can read /etc/shadow"
fi
if as_web qmkreport user --all >/dev/null 2>&1; then
    fail "quillmark-web can take the console lock"
fi
in_root qmkreport user --all >/dev/null || fail "qmkreport as root (the lock itself)"
echo "throw-away root: the web view signs a local account in with least privilege"
