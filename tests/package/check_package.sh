#!/usr/bin/env bash
# Builds the Debian package from a built tree and checks it: file list and modes, stripped programs,
# dependencies, lintian, the unit (systemd-analyze verify and security), the setup script in a temporary
# root, and that `cmake --install` installs the same files.
# Usage: check_package.sh BUILD_DIR VERSION
set -euo pipefail
build=$1
version=$2
arch=$(dpkg --print-architecture)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; exit 1; }
deb="$work/out/bs2-quendra_${version}_${arch}.deb"
[ -f "$deb" ] || { ls "$work/out"; echo "FAIL: no $deb" >&2; exit 1; }

# Contents and modes: every file with its mode, owner root.
dpkg-deb -c "$deb" | awk '{print $1, $2, $6}' | grep -v '/$' | sort -k3 >"$work/contents"
cat >"$work/expected" <<LIST
-rw-r--r-- root/root ./etc/bs2_quendra/environment
-rw-r--r-- root/root ./lib/systemd/system/BS2_Quendra_Service.service
-rwxr-xr-x root/root ./usr/bin/BS2_Quendra_Settings
-rwxr-xr-x root/root ./usr/lib/bs2-quendra/bs2-quendra-setup
-rwxr-xr-x root/root ./usr/sbin/BS2_Quendra
-rw-r--r-- root/root ./usr/share/applications/bs2-quendra-settings.desktop
-rw-r--r-- root/root ./usr/share/doc/bs2-quendra/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/bs2-quendra/copyright
-rw-r--r-- root/root ./usr/share/doc/bs2-quendra/examples/example-install.conf
-rw-r--r-- root/root ./usr/share/icons/hicolor/scalable/apps/bs2-quendra-settings.svg
-rw-r--r-- root/root ./usr/share/man/man1/BS2_Quendra_Settings.1.gz
-rw-r--r-- root/root ./usr/share/man/man8/BS2_Quendra.8.gz
-rw-r--r-- root/root ./usr/share/polkit-1/rules.d/50-bs2-quendra.rules
LIST
diff -u "$work/expected" "$work/contents" || fail "package contents"
if dpkg-deb -c "$deb" | awk '{print $1}' | grep '^d' | grep -qv '^drwxr-xr-x'; then fail "a folder that is not 0755"; fi

dpkg-deb -f "$deb" Depends >"$work/depends"
for wanted in adduser libc6 libcurl4 libsqlite3-0 libqt6widgets6 libstdc++6; do
  grep -q "\b$wanted\b" "$work/depends" || fail "Depends lacks $wanted: $(cat "$work/depends")"
done
dpkg-deb -e "$deb" "$work/control"
grep -qx /etc/bs2_quendra/environment "$work/control/conffiles" || fail "environment is not a conffile"
for script in postinst prerm postrm; do
  [ "$(stat -c %a "$work/control/$script")" = 755 ] || fail "$script is not 0755"
  sh -n "$work/control/$script" || fail "$script does not parse"
done

dpkg-deb -x "$deb" "$work/root"
for program in usr/sbin/BS2_Quendra usr/bin/BS2_Quendra_Settings; do
  if readelf -S "$work/root/$program" | grep -qE '\.debug_info|\.symtab'; then fail "$program is not stripped"; fi
done
"$work/root/usr/sbin/BS2_Quendra" --version | grep -q "^BS2_Quendra V\." || fail "--version of the packaged program"

if command -v lintian >/dev/null; then
  if ! lintian --fail-on error --tag-display-limit 0 "$deb" >"$work/lintian" 2>&1; then fail "lintian reports errors"; fi
  grep -v 'running with root privileges' "$work/lintian" || true
else
  fail "lintian is not installed (scripts/bootstrap installs it)"
fi

# The unit as the package has it, with ExecStart pointing at the extracted program (verify checks it).
mkdir "$work/unit"
sed "s#^ExecStart=.*#ExecStart=$work/root/usr/sbin/BS2_Quendra#" \
  "$work/root/lib/systemd/system/BS2_Quendra_Service.service" >"$work/unit/BS2_Quendra_Service.service"
systemd-analyze verify --man=no "$work/unit/BS2_Quendra_Service.service" || fail "systemd-analyze verify"
systemd-analyze security --offline=yes --threshold=20 "$work/unit/BS2_Quendra_Service.service" >"$work/security" 2>&1 ||
  { tail -1 "$work/security"; fail "the unit rates above 2.0"; }
grep -q "ExecStart=/usr/sbin/BS2_Quendra$" "$work/root/lib/systemd/system/BS2_Quendra_Service.service" ||
  fail "the unit does not start /usr/sbin/BS2_Quendra"

# The setup script that postinst runs, in a temporary root with an account that exists here.
if [ "$(id -u)" = 0 ]; then
  setup="$work/root/usr/lib/bs2-quendra/bs2-quendra-setup"
  target="$work/target"
  mkdir -p "$target"
  (umask 000 && DPKG_ROOT="$target" BS2_QUENDRA_USER=root "$setup") || fail "setup script"
  for entry in "etc/bs2_quendra 750" "etc/bs2_quendra/security-string 640" "var/lib/bs2_quendra 750" \
    "var/lib/bs2_quendra/logs 750" "var/lib/bs2_quendra/config 2770"; do
    set -- $entry
    [ "$(stat -c %a "$target/$1")" = "$2" ] || fail "$1 has mode $(stat -c %a "$target/$1"), not $2"
  done
  security=$(cat "$target/etc/bs2_quendra/security-string")
  [ "${#security}" = 32 ] || fail "security string of ${#security} characters"
  [ "$(printf '%s' "$security" | fold -w1 | sort -u | wc -l)" = 32 ] || fail "security string repeats a character"
  printf '%s' "$security" | grep -qE '^[A-Za-z0-9_-]+$' || fail "security string outside the symbol set"
  touch "$target/var/lib/bs2_quendra/DDBB.db" && chmod 0666 "$target/var/lib/bs2_quendra/DDBB.db"
  DPKG_ROOT="$target" BS2_QUENDRA_USER=root "$setup" || fail "setup script run again"
  [ "$(cat "$target/etc/bs2_quendra/security-string")" = "$security" ] || fail "a second run changed the security string"
  [ "$(stat -c %a "$target/var/lib/bs2_quendra/DDBB.db")" = 640 ] || fail "the punch store left with its mode"

  # An earlier installation: the hive beside the store and no security string.
  old="$work/old"
  mkdir -p "$old/var/lib/bs2_quendra"
  echo hive >"$old/var/lib/bs2_quendra/registry.db"
  DPKG_ROOT="$old" BS2_QUENDRA_USER=root "$setup" 2>"$work/old.err" || fail "setup over an earlier installation"
  [ -f "$old/var/lib/bs2_quendra/config/registry.db" ] || fail "the hive was not moved to config/"
  [ "$(stat -c %a "$old/var/lib/bs2_quendra/config/registry.db")" = 660 ] || fail "the moved hive is not 0660"
  [ ! -e "$old/etc/bs2_quendra/security-string" ] || fail "a security string was made for existing secrets"
  grep -q "keeping the built-in security string" "$work/old.err" || fail "no note about the kept security string"

  # The maintainer scripts in a root of their own: the package's files unpacked there, deb-systemd-helper
  # and deb-systemd-invoke replaced by stand-ins that note their arguments and answer as on a new
  # installation (was-enabled is true then, so the unit gets enabled).
  pkgroot="$work/pkgroot"
  dpkg-deb -x "$deb" "$pkgroot"
  mkdir "$work/bin"
  for helper in deb-systemd-helper deb-systemd-invoke; do
    printf '#!/bin/sh\necho "%s $*" >>"%s"\n' "$helper" "$work/helpers.log" >"$work/bin/$helper"
    chmod 755 "$work/bin/$helper"
  done
  run_script() { PATH="$work/bin:$PATH" DPKG_ROOT="$pkgroot" BS2_QUENDRA_USER=root sh "$work/control/$1" "${@:2}"; }
  run_script postinst configure || fail "postinst configure"
  [ -s "$pkgroot/etc/bs2_quendra/security-string" ] || fail "postinst wrote no security string"
  grep -q "deb-systemd-helper enable BS2_Quendra_Service.service" "$work/helpers.log" || fail "postinst does not enable the unit"
  echo data >"$pkgroot/var/lib/bs2_quendra/DDBB.db"
  run_script prerm remove || fail "prerm remove"
  run_script postrm remove || fail "postrm remove"
  [ -f "$pkgroot/var/lib/bs2_quendra/DDBB.db" ] || fail "postrm remove deleted the site's data"
  grep -q "deb-systemd-helper mask BS2_Quendra_Service.service" "$work/helpers.log" || fail "postrm remove does not mask the unit"
  run_script postrm purge || fail "postrm purge"
  [ ! -e "$pkgroot/var/lib/bs2_quendra" ] || fail "postrm purge left /var/lib/bs2_quendra"
  [ ! -e "$pkgroot/etc/bs2_quendra/security-string" ] || fail "postrm purge left the security string"
  [ -f "$pkgroot/etc/bs2_quendra/environment" ] || fail "postrm purge removed the conffile (dpkg's to do)"
fi

# cmake --install puts the same files on a machine.
DESTDIR="$work/installed" cmake --install "$build" --prefix /usr --strip >/dev/null
(cd "$work/installed" && find . -type f | sort) >"$work/installed.list"
awk '{print $3}' "$work/contents" >"$work/package.list"
diff -u "$work/package.list" "$work/installed.list" || fail "cmake --install and the package differ"

[ "$failures" = 0 ] || { echo "$failures failure(s)" >&2; exit 1; }
echo "package $deb: all checks passed"
