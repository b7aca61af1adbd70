#!/usr/bin/env bash
# Makes the Debian packages of a built tree the Debian way (dpkg-buildpackage and debhelper on a copy of
# debian/, with QUENDRA_PREBUILT naming the tree, so nothing is configured or built again) and checks them:
# the four packages, file lists and modes, stripped and hardened programs with their -dbgsym, dependencies
# (no Qt for the service), lintian (no error, no warning), the desktop file, the unit (systemd-analyze
# verify and security), the setup script and the maintainer scripts in a temporary root, and that
# `cmake --install` installs the same files.
# Usage: check_package.sh SOURCE_DIR BUILD_DIR VERSION
set -euo pipefail
source_dir=$1
build=$(cd "$2" && pwd)
version=$3
arch=$(dpkg --print-architecture)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# dpkg-buildpackage writes into debian/ and beside its source folder: a copy of debian/ in the work folder.
mkdir "$work/src"
cp -a "$source_dir/debian" "$work/src/debian"
if ! (cd "$work/src" && QUENDRA_PREBUILT="$build" dpkg-buildpackage -b -uc -us -d) >"$work/build.log" 2>&1; then
  cat "$work/build.log"
  exit 1
fi
service="$work/bs2-quendra_${version}_${arch}.deb"
settings="$work/bs2-quendra-settings_${version}_${arch}.deb"
debs=("$service" "$settings" "$work/bs2-quendra-dbgsym_${version}_${arch}.deb"
  "$work/bs2-quendra-settings-dbgsym_${version}_${arch}.deb")
for deb in "${debs[@]}"; do
  [ -f "$deb" ] || { ls "$work"; echo "FAIL: no $(basename "$deb")" >&2; exit 1; }
done

# Contents and modes: every file with its mode, owner root.
contents() { dpkg-deb -c "$1" | awk '{print $1, $2, $6}' | grep -v '/$' | sort -k3; }
contents "$service" >"$work/service.contents"
cat >"$work/service.expected" <<LIST
-rw-r--r-- root/root ./etc/bs2_quendra/environment
-rw-r--r-- root/root ./lib/systemd/system/BS2_Quendra_Service.service
-rwxr-xr-x root/root ./usr/lib/bs2-quendra/bs2-quendra-setup
-rw-r--r-- root/root ./usr/lib/tmpfiles.d/bs2-quendra.conf
-rwxr-xr-x root/root ./usr/sbin/BS2_Quendra
-rw-r--r-- root/root ./usr/share/doc/bs2-quendra/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/bs2-quendra/copyright
-rw-r--r-- root/root ./usr/share/doc/bs2-quendra/examples/example-install.conf
-rw-r--r-- root/root ./usr/share/man/man8/BS2_Quendra.8.gz
-rw-r--r-- root/root ./usr/share/polkit-1/rules.d/50-bs2-quendra.rules
LIST
diff -u "$work/service.expected" "$work/service.contents" || fail "bs2-quendra contents"
contents "$settings" >"$work/settings.contents"
cat >"$work/settings.expected" <<LIST
-rwxr-xr-x root/root ./usr/bin/BS2_Quendra_Settings
-rw-r--r-- root/root ./usr/share/applications/bs2-quendra-settings.desktop
-rw-r--r-- root/root ./usr/share/doc/bs2-quendra-settings/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/bs2-quendra-settings/copyright
-rw-r--r-- root/root ./usr/share/icons/hicolor/scalable/apps/bs2-quendra-settings.svg
-rw-r--r-- root/root ./usr/share/man/man1/BS2_Quendra_Settings.1.gz
LIST
diff -u "$work/settings.expected" "$work/settings.contents" || fail "bs2-quendra-settings contents"
for deb in "$service" "$settings"; do
  folders=$(dpkg-deb -c "$deb" | awk '$1 ~ /^d/ {print $1}' | sort -u)
  [ "$folders" = drwxr-xr-x ] || fail "$(basename "$deb"): a folder that is not 0755: $folders"
done

# The service without Qt; the settings program with it, on the same version of the service.
service_depends=$(dpkg-deb -f "$service" Depends)
for wanted in adduser libc6 libcurl4 libsqlite3-0 libsystemd0 libstdc++6; do
  grep -q "\b$wanted\b" <<<"$service_depends" || fail "bs2-quendra Depends lacks $wanted: $service_depends"
done
if grep -qi 'qt' <<<"$service_depends"; then fail "bs2-quendra depends on Qt: $service_depends"; fi
[ "$(dpkg-deb -f "$service" Recommends)" = polkitd ] || fail "bs2-quendra does not recommend polkitd"
settings_depends=$(dpkg-deb -f "$settings" Depends)
for wanted in "bs2-quendra (= $version)" libqt6widgets6; do
  grep -qF "$wanted" <<<"$settings_depends" || fail "bs2-quendra-settings Depends lacks $wanted: $settings_depends"
done

dpkg-deb -e "$service" "$work/control"
grep -qx /etc/bs2_quendra/environment "$work/control/conffiles" || fail "environment is not a conffile"
for script in postinst prerm postrm; do
  [ "$(stat -c %a "$work/control/$script")" = 755 ] || fail "$script is not 0755"
  sh -n "$work/control/$script" || fail "$script does not parse"
done

# Stripped and hardened programs; their debugging symbols in the -dbgsym packages.
dpkg-deb -x "$service" "$work/root"
dpkg-deb -x "$settings" "$work/root"
dbgsym_files=$(for dbgsym in "${debs[@]:2}"; do dpkg-deb -c "$dbgsym"; done)
for program in usr/sbin/BS2_Quendra usr/bin/BS2_Quendra_Settings; do
  file="$work/root/$program"
  # Each tool's whole output first: grep -q would stop reading early, and pipefail count that a failure.
  sections=$(readelf -SW "$file")
  segments=$(readelf -lW "$file")
  dynamic=$(readelf -dW "$file")
  symbols=$(readelf --dyn-syms -W "$file")
  if grep -qE '\.debug_info|\.symtab' <<<"$sections"; then fail "$program is not stripped"; fi
  grep -q GNU_RELRO <<<"$segments" || fail "$program: no relro"
  grep -qE 'BIND_NOW|FLAGS_1.*NOW' <<<"$dynamic" || fail "$program: no bind-now"
  grep -q 'DYN (' <<<"$(readelf -hW "$file")" || fail "$program is not position independent"
  grep -qE '__[a-z]+_chk@' <<<"$symbols" || fail "$program: no fortified functions"
  build_id=$(readelf -nW "$file" | sed -n 's/.*Build ID: *//p')
  grep -q "/usr/lib/debug/.build-id/${build_id:0:2}/${build_id:2}.debug" <<<"$dbgsym_files" ||
    fail "$program: no -dbgsym file for build id $build_id"
done
"$work/root/usr/sbin/BS2_Quendra" --version | grep -qx "BS2_Quendra V\.${version%%.*}\.$(cut -d. -f2 <<<"$version")\.$(printf %02d "${version##*.}")" ||
  fail "--version of the packaged program is not $version: $("$work/root/usr/sbin/BS2_Quendra" --version)"

if ! lintian --fail-on error,warning --tag-display-limit 0 "${debs[@]}" >"$work/lintian" 2>&1; then
  cat "$work/lintian"
  fail "lintian reports errors or warnings"
fi
desktop-file-validate "$work/root/usr/share/applications/bs2-quendra-settings.desktop" || fail "desktop file"

# The unit as the package has it, with ExecStart pointing at the extracted program (verify checks it).
mkdir "$work/unit"
sed "s#^ExecStart=.*#ExecStart=$work/root/usr/sbin/BS2_Quendra#" \
  "$work/root/lib/systemd/system/BS2_Quendra_Service.service" >"$work/unit/BS2_Quendra_Service.service"
systemd-analyze verify --man=no "$work/unit/BS2_Quendra_Service.service" || fail "systemd-analyze verify"
systemd-analyze security --offline=yes --threshold=20 "$work/unit/BS2_Quendra_Service.service" >"$work/security" 2>&1 ||
  { tail -1 "$work/security"; fail "the unit rates above 2.0"; }
for line in "ExecStart=/usr/sbin/BS2_Quendra" "Type=notify" "StateDirectoryMode=2770" "RestartPreventExitStatus=78"; do
  grep -qx "$line" "$work/root/lib/systemd/system/BS2_Quendra_Service.service" || fail "the unit lacks $line"
done
grep -qE '^WatchdogSec=[1-9]' "$work/root/lib/systemd/system/BS2_Quendra_Service.service" || fail "the unit has no watchdog"

# The setup script that postinst runs, in a temporary root with an account that exists here.
if [ "$(id -u)" = 0 ]; then
  setup="$work/root/usr/lib/bs2-quendra/bs2-quendra-setup"
  target="$work/target"
  mkdir -p "$target"
  (umask 000 && DPKG_ROOT="$target" BS2_QUENDRA_USER=root "$setup") || fail "setup script"
  for entry in "etc/bs2_quendra 750" "etc/bs2_quendra/security-string 640" "var/lib/bs2_quendra 2770" \
    "var/lib/bs2_quendra/logs 2770" "var/lib/bs2_quendra/config 2770"; do
    set -- $entry
    [ "$(stat -c %a "$target/$1")" = "$2" ] || fail "$1 has mode $(stat -c %a "$target/$1"), not $2"
    grep -qE "^d /${1//\//\\/} 0?$2 " "$work/root/usr/lib/tmpfiles.d/bs2-quendra.conf" ||
      [ "$1" = etc/bs2_quendra/security-string ] || fail "tmpfiles.d does not give /$1 mode $2"
  done
  security=$(cat "$target/etc/bs2_quendra/security-string")
  [ "${#security}" = 32 ] || fail "security string of ${#security} characters"
  [ "$(printf '%s' "$security" | fold -w1 | sort -u | wc -l)" = 32 ] || fail "security string repeats a character"
  printf '%s' "$security" | grep -qE '^[A-Za-z0-9_-]+$' || fail "security string outside the symbol set"
  # An earlier installation's files: the store 0666 and a lock file root made 0640.
  for file in DDBB.db DDBB.lock; do touch "$target/var/lib/bs2_quendra/$file"; done
  chmod 0666 "$target/var/lib/bs2_quendra/DDBB.db"
  chmod 0640 "$target/var/lib/bs2_quendra/DDBB.lock"
  chmod 0750 "$target/var/lib/bs2_quendra" "$target/var/lib/bs2_quendra/logs"
  DPKG_ROOT="$target" BS2_QUENDRA_USER=root "$setup" || fail "setup script run again"
  [ "$(cat "$target/etc/bs2_quendra/security-string")" = "$security" ] || fail "a second run changed the security string"
  for file in DDBB.db DDBB.lock; do
    [ "$(stat -c %a "$target/var/lib/bs2_quendra/$file")" = 660 ] || fail "$file left with its mode"
  done
  [ "$(stat -c %a "$target/var/lib/bs2_quendra")" = 2770 ] || fail "the service folder left with its mode"

  # An earlier installation: the hive beside the store and no security string.
  old="$work/old"
  mkdir -p "$old/var/lib/bs2_quendra"
  echo hive >"$old/var/lib/bs2_quendra/registry.db"
  DPKG_ROOT="$old" BS2_QUENDRA_USER=root "$setup" 2>"$work/old.err" || fail "setup over an earlier installation"
  [ -f "$old/var/lib/bs2_quendra/config/registry.db" ] || fail "the hive was not moved to config/"
  [ "$(stat -c %a "$old/var/lib/bs2_quendra/config/registry.db")" = 660 ] || fail "the moved hive is not 0660"
  [ ! -e "$old/etc/bs2_quendra/security-string" ] || fail "a security string was made for existing secrets"
  grep -q "keeping the built-in security string" "$work/old.err" || fail "no note about the kept security string"

  # The maintainer scripts in a root of their own: the package's files unpacked there; the helpers that
  # act on the machine (deb-systemd-helper, deb-systemd-invoke, systemd-tmpfiles, systemctl) replaced by
  # stand-ins that note their arguments and answer as on a new installation.
  pkgroot="$work/pkgroot"
  dpkg-deb -x "$service" "$pkgroot"
  mkdir "$work/bin"
  for helper in deb-systemd-helper deb-systemd-invoke systemd-tmpfiles systemctl; do
    printf '#!/bin/sh\necho "%s $*" >>"%s"\n' "$helper" "$work/helpers.log" >"$work/bin/$helper"
    chmod 755 "$work/bin/$helper"
  done
  run_script() { PATH="$work/bin:$PATH" DPKG_ROOT="$pkgroot" BS2_QUENDRA_USER=root sh "$work/control/$1" "${@:2}"; }
  run_script postinst configure || fail "postinst configure"
  [ -s "$pkgroot/etc/bs2_quendra/security-string" ] || fail "postinst wrote no security string"
  grep -q "deb-systemd-helper enable BS2_Quendra_Service.service" "$work/helpers.log" ||
    fail "postinst does not enable the unit: $(cat "$work/helpers.log")"
  grep -q "systemd-tmpfiles .*--create bs2-quendra.conf" "$work/helpers.log" ||
    fail "postinst does not apply tmpfiles.d: $(cat "$work/helpers.log")"
  echo data >"$pkgroot/var/lib/bs2_quendra/DDBB.db"
  run_script prerm remove || fail "prerm remove"
  run_script postrm remove || fail "postrm remove"
  [ -f "$pkgroot/var/lib/bs2_quendra/DDBB.db" ] || fail "postrm remove deleted the site's data"
  run_script postrm purge || fail "postrm purge"
  [ ! -e "$pkgroot/var/lib/bs2_quendra" ] || fail "postrm purge left /var/lib/bs2_quendra"
  [ ! -e "$pkgroot/etc/bs2_quendra/security-string" ] || fail "postrm purge left the security string"
  [ -f "$pkgroot/etc/bs2_quendra/environment" ] || fail "postrm purge removed the conffile (dpkg's to do)"
fi

# cmake --install puts the same files on a machine (the packages add their changelogs and copyrights and
# compress the man pages).
DESTDIR="$work/installed" cmake --install "$build" --prefix /usr --strip >/dev/null
(cd "$work/installed" && find . -type f | sort) >"$work/installed.list"
cat "$work/service.contents" "$work/settings.contents" | awk '{print $3}' |
  grep -vE '/doc/bs2-quendra(-settings)?/(changelog\.gz|copyright)$' | sed 's/\.gz$//' | sort >"$work/package.list"
diff -u "$work/package.list" "$work/installed.list" || fail "cmake --install and the packages differ"

[ "$failures" = 0 ] || { echo "$failures failure(s)" >&2; exit 1; }
echo "packages ${debs[*]##*/}: all checks passed"
