#!/bin/bash
# Builds the .deb from a build folder and checks it: its contents (dpkg-deb -c), its control
# data and dependencies (dpkg-deb -I), the desktop entry and AppStream metadata in it, and
# lintian. Run as root, it also installs the package with apt, runs the programs as an ordinary
# user (the window in a virtual X server, twice; the renamer for a plan only), removes the
# package and checks that nothing of it is left in /usr. A package that was installed before is installed again at the end, from
# this build.
#
#   package_test.sh BUILD_DIR [XCLOSE]
# XCLOSE is the helper that asks a window to close (tests/smoke); without it the window is not
# run. Exit status: 0 passed, 1 failed, 77 skipped (a tool is missing).
set -u

# The expression kept across two runs of the installed window, by a user who cannot write the
# program folder: the expression file is then in the user's state folder. Set to "pending", these
# checks report "PENDING" instead of failing the test.
state_folder_checks=on

build=$(cd "$1" && pwd)
xclose=${2:-}
package=kelmo-regex-tester
user=kelmo-package-test
failures=0
pending=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
skip() { echo "SKIP: $*"; exit 77; }
# A check of the expression kept between runs: a failure while that is pending is reported only.
state_check() {
  if "${@:2}"; then
    echo "ok: $1"
  elif [ "$state_folder_checks" = on ]; then
    fail "$1"
  else
    echo "PENDING: $1 (expression file in the state folder not in yet)"
    pending=$((pending + 1))
  fi
}

for tool in cpack dpkg-deb dpkg-shlibdeps lintian desktop-file-validate appstreamcli man readelf; do
  command -v "$tool" > /dev/null || skip "$tool not found (scripts/install-deps.sh test installs it)"
done

work=$(mktemp -d /tmp/kelmo-package-test-XXXXXX)
chmod 755 "$work"  # apt reads the package as its own user
installed_here=no
installed_before=no
user_created=no
xvfb_pid=""
app_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2> /dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2> /dev/null
  wait 2> /dev/null
  if [ "$installed_here" = yes ]; then
    if [ "$installed_before" = yes ]; then
      echo "Installing $package again, as it was installed before the test (now from this build)"
      apt_get install --reinstall "$deb" > "$work/apt-restore.log" 2>&1 || cat "$work/apt-restore.log" >&2
    else
      echo "Removing $package after the test"
      apt_get remove "$package" > "$work/apt-cleanup.log" 2>&1 || cat "$work/apt-cleanup.log" >&2
    fi
  fi
  [ "$user_created" = yes ] && userdel -r "$user" 2> /dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

apt_get() {
  DEBIAN_FRONTEND=noninteractive apt-get -y -q -o DPkg::Lock::Timeout=300 "$@"
}

# --- Build the package ----------------------------------------------------------------------
echo "== cpack -G DEB"
if ! cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" > "$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  fail "cpack did not build the package"
  exit 1
fi
debs=("$work"/out/"$package"_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { fail "no single .deb in ${debs[*]}"; exit 1; }
deb=${debs[0]}
arch=$(dpkg --print-architecture)
echo "built $(basename "$deb")"
version=$(dpkg-deb -f "$deb" Version)
[ "$(basename "$deb")" = "${package}_${version}_${arch}.deb" ] || fail "package file name $(basename "$deb")"

# --- Contents -------------------------------------------------------------------------------
echo "== dpkg-deb -c"
dpkg-deb -c "$deb" | tee "$work/contents.txt"
# Files and links only, as "path" or "path -> target".
awk '$1 !~ /^d/ { for (i = 0; i < 5; i++) sub(/^[^ ]+ +/, ""); print }' "$work/contents.txt" | sort > "$work/files.txt"
# Table: every file and link the package holds, and nothing else.
sort > "$work/expected.txt" << 'LIST'
./usr/bin/kelmo-regex-batch -> ../lib/kelmo-regex-tester/kelmo-regex-batch
./usr/bin/kelmo-regex-rename -> ../lib/kelmo-regex-tester/kelmo-regex-rename
./usr/bin/kelmo-regex-tester -> ../lib/kelmo-regex-tester/kelmo-regex-tester
./usr/lib/kelmo-regex-tester/kelmo-regex-batch
./usr/lib/kelmo-regex-tester/kelmo-regex-rename
./usr/lib/kelmo-regex-tester/kelmo-regex-tester
./usr/share/applications/kelmo-regex-tester.desktop
./usr/share/bash-completion/completions/kelmo-regex-batch
./usr/share/bash-completion/completions/kelmo-regex-rename
./usr/share/doc/kelmo-regex-tester/changelog.gz
./usr/share/doc/kelmo-regex-tester/copyright
./usr/share/icons/hicolor/scalable/apps/kelmo-regex-tester.svg
./usr/share/kelmo-regex-tester/presets/dots-to-spaces.preset
./usr/share/kelmo-regex-tester/presets/episode-date.preset
./usr/share/kelmo-regex-tester/presets/episode-multi.preset
./usr/share/kelmo-regex-tester/presets/episode-nxnn.preset
./usr/share/kelmo-regex-tester/presets/episode-sxxexx.preset
./usr/share/kelmo-regex-tester/presets/episodes.preset
./usr/share/kelmo-regex-tester/presets/fansub.preset
./usr/share/kelmo-regex-tester/presets/film.preset
./usr/share/kelmo-regex-tester/presets/films.preset
./usr/share/kelmo-regex-tester/presets/strip-tags.preset
./usr/share/man/man1/kelmo-regex-batch.1.gz
./usr/share/man/man1/kelmo-regex-rename.1.gz
./usr/share/man/man1/kelmo-regex-tester.1.gz
./usr/share/metainfo/example.kelmo.regex_tester.metainfo.xml
LIST
diff -u "$work/expected.txt" "$work/files.txt" > "$work/contents.diff" ||
  fail "package contents differ from the expected list:"$'\n'"$(cat "$work/contents.diff")"
grep -E '^-rwxr-xr-x root/root .* \./usr/lib/kelmo-regex-tester/kelmo-regex-(tester|batch|rename)$' "$work/contents.txt" |
  wc -l | grep -qx 3 || fail "the programs are not root-owned executables (rwxr-xr-x)"

dpkg-deb -x "$deb" "$work/root"
for program in kelmo-regex-tester kelmo-regex-batch kelmo-regex-rename; do
  binary="$work/root/usr/lib/kelmo-regex-tester/$program"
  readelf -S "$binary" | grep -qE '\.(symtab|debug_info)' && fail "$program is not stripped"
  readelf -d "$binary" | grep -qE 'RPATH|RUNPATH' && fail "$program carries a library search path"
  page="$work/root/usr/share/man/man1/$program.1.gz"
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 > /dev/null)
  [ -z "$warnings" ] || fail "$program.1.gz renders with warnings: $warnings"
done

entry="$work/root/usr/share/applications/kelmo-regex-tester.desktop"
grep -qx 'Exec=/usr/lib/kelmo-regex-tester/kelmo-regex-tester %F' "$entry" || fail "desktop entry: Exec is not the window"
grep -qx 'Icon=kelmo-regex-tester' "$entry" || fail "desktop entry: Icon is not the theme name"
echo "== desktop-file-validate"
out=$(desktop-file-validate "$entry" 2>&1)
echo "${out:-(no output)}"
[ -z "$out" ] || fail "desktop-file-validate reports problems"
echo "== appstreamcli validate --no-net"
metainfo="$work/root/usr/share/metainfo/example.kelmo.regex_tester.metainfo.xml"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate"
grep -q '<caption>The tester window</caption>' "$metainfo" || fail "metainfo: no screenshot caption"
grep -q '<summary>.\+</summary>' "$metainfo" || fail "metainfo: no summary"

# --- Control data ---------------------------------------------------------------------------
echo "== dpkg-deb -I"
dpkg-deb -I "$deb" | tee "$work/info.txt"
depends=$(dpkg-deb -f "$deb" Depends)
for field in "Package: $package" "Architecture: $arch" "Maintainer: " "Description: " "Section: " "Installed-Size: "; do
  grep -q "^ $field" "$work/info.txt" || fail "control data lack '$field'"
done
# Table: dependencies that dpkg-shlibdeps finds in the programs, with versions, and the font.
for wanted in 'fonts-wine' 'libc6 (>= ' 'libpcre3' 'libqt6widgets6 (>= ' 'libqt6gui6 (>= ' 'libqt6core6 (>= ' 'libicu72 (>= ' 'libstdc++6 (>= '; do
  case ", $depends" in *", $wanted"*) ;; *) fail "Depends lacks '$wanted': $depends" ;; esac
done

# --- lintian: errors fail, warnings and infos are shown ----------------------------------------
echo "== lintian"
lintian --no-cfg --display-info --fail-on error "$deb" 2>&1 | grep -v 'running with root privileges' | tee "$work/lintian.txt"
[ "${PIPESTATUS[0]}" -eq 0 ] || fail "lintian reports errors"
grep -q '^E: ' "$work/lintian.txt" && fail "lintian reports errors"

# --- Install, run, remove (root only) -------------------------------------------------------
if [ "$(id -u)" -ne 0 ]; then
  echo "SKIPPED (not root): installing with apt, running as a user and removing"
  [ $failures -eq 0 ] && echo "package $(basename "$deb"): all checks passed"
  exit $((failures > 0))
fi

# What is named after the program in /usr before: anything new afterwards was left behind.
find /usr -xdev -name '*kelmo*' 2> /dev/null | sort > "$work/kelmo-before.txt"
if dpkg-query -W -f='${Status}' "$package" 2> /dev/null | grep -q 'install ok installed'; then
  installed_before=yes
  echo "$package $(dpkg-query -W -f='${Version}' "$package") was installed before the test: installing this build over it"
fi

echo "== apt install $deb"
installed_here=yes
apt_get install --reinstall "$deb" 2>&1 | grep -vE '^(Reading|Building|Selecting|\(Reading)' | tee "$work/apt-install.log"
[ "${PIPESTATUS[0]}" -eq 0 ] || { fail "apt install"; exit 1; }
dpkg-query -W -f='${Status} ${Version}\n' "$package" | grep -q "install ok installed $version" ||
  { fail "$package $version is not installed"; exit 1; }
while read -r path; do
  path=${path#.}
  path=${path%% -> *}
  [ -e "$path" ] || fail "not installed: $path"
done < "$work/expected.txt"
for program in kelmo-regex-batch kelmo-regex-rename; do
  man -w "$program" 2> /dev/null | grep -qx "/usr/share/man/man1/$program.1.gz" ||
    fail "man does not find $program(1)"
done

if ! id "$user" > /dev/null 2>&1; then
  useradd --create-home --shell /bin/bash "$user" || { fail "useradd $user"; exit 1; }
  user_created=yes
fi
home=$(getent passwd "$user" | cut -d: -f6)
uid=$(id -u "$user")
state_file="$home/.local/state/kelmo-regex-tester/lastexp.txt"
rm -rf "$home/.local/state/kelmo-regex-tester"
install -d -o "$user" -m 700 "$home/.runtime"
# Runs a command as the user, in a clean environment, the command's own process (setpriv execs).
as_user() {
  setpriv --reuid="$uid" --regid="$(id -g "$user")" --init-groups \
    env -i HOME="$home" USER="$user" PATH=/usr/bin:/bin LANG=C.UTF-8 \
    XDG_RUNTIME_DIR="$home/.runtime" ${DISPLAY:+DISPLAY=$DISPLAY} "$@"
}

echo "== kelmo-regex-batch as $user"
out=$(echo "Film 2008" | as_user kelmo-regex-batch -e '(?P<title>\w+)' 2> /dev/null)
echo "$out"
[ "$out" = "$(printf '1\tmatch\tTitle: Film')" ] || fail "installed kelmo-regex-batch gave '$out'"
as_user kelmo-regex-batch --version | grep -q "$version" || fail "kelmo-regex-batch --version"

echo "== kelmo-regex-rename as $user, a plan only"
plan_folder="$work/rename"
install -d -o "$user" -m 700 "$plan_folder"
as_user touch "$plan_folder/Alien (1979).avi" "$plan_folder/notes.txt"
out=$(cd "$plan_folder" && as_user kelmo-regex-rename -e '^(.+?) \((\d{4})\)' -r '$2 - $1' --tsv \
  'Alien (1979).avi' notes.txt 2> "$work/rename.err")
status=$?
echo "$out"
cat "$work/rename.err"
[ $status -eq 0 ] || fail "installed kelmo-regex-rename: exit status $status"
[ "$out" = "$(printf 'rename\tAlien (1979).avi\t1979 - Alien.avi\nunchanged\tnotes.txt\tnotes.txt\tno match')" ] ||
  fail "installed kelmo-regex-rename gave '$out'"
as_user kelmo-regex-rename --version | grep -q "$version" || fail "kelmo-regex-rename --version"
[ "$(cd "$plan_folder" && LC_ALL=C ls | tr '\n' '|')" = "Alien (1979).avi|notes.txt|" ] ||
  fail "the plan renamed files: $(ls "$plan_folder")"

echo "== kelmo-regex-tester as $user, twice, in a virtual X server"
if [ -z "$xclose" ] || [ ! -x "$xclose" ] || ! command -v Xvfb > /dev/null || ! command -v xdotool > /dev/null; then
  echo "SKIPPED: the window (needs Xvfb, xdotool and the window closing helper)"
else
  exec 3<> <(:)
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp > "$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  display=""
  for _ in $(seq 100); do read -r -t 0.1 display <&3 && break; done
  exec 3<&-
  [ -n "$display" ] || { fail "Xvfb did not start"; exit 1; }
  export DISPLAY=":$display"

  # One run of the window: it starts, optionally gets an expression typed, and is closed. An
  # error box on closing is dismissed and its text reported.
  run_window() {
    local typed=$1 log="$work/window-$2.log" window box status
    as_user env QT_QPA_PLATFORM=xcb kelmo-regex-tester > "$log" 2>&1 &
    app_pid=$!
    window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Kelmo RegEx Tester$' | head -n 1)
    if [ -z "$window" ]; then
      fail "run $2: the window did not appear"; sed 's/^/  window: /' "$log"; return 1
    fi
    if [ -n "$typed" ]; then
      xdotool mousemove --window "$window" 100 120 click 1
      xdotool key --clearmodifiers ctrl+a
      xdotool type --delay 20 "$typed"
      sleep 0.5
    fi
    "$xclose" "$window" || fail "run $2: could not ask the window to close"
    for _ in $(seq 50); do kill -0 "$app_pid" 2> /dev/null || break; sleep 0.1; done
    if kill -0 "$app_pid" 2> /dev/null; then
      # An error box (a failed save of the expression): close it as its OK button would.
      for box in $(xdotool search --onlyvisible --name '^Kelmo RegEx Tester$'); do
        echo "run $2: an error box opened on closing the window; closing it"
        "$xclose" "$box"
        touch "$work/window-$2.box"
      done
      for _ in $(seq 100); do kill -0 "$app_pid" 2> /dev/null || break; sleep 0.1; done
    fi
    if kill -0 "$app_pid" 2> /dev/null; then
      fail "run $2: the program did not end"; kill "$app_pid"
    fi
    wait "$app_pid"
    status=$?
    app_pid=""
    echo "run $2: the window opened and closed, exit status $status"
    [ $status -eq 0 ] || fail "run $2: exit status $status"
    sed 's/^/  window: /' "$log"
  }
  no_box() { [ ! -f "$work/window-$1.box" ]; }
  file_holds() { [ -f "$state_file" ] && tr -d '\r' < "$state_file" | grep -qxF "$1"; }

  expression='(?P<year>\d+)'
  run_window "$expression" 1
  state_check "first run: no error box on closing" no_box 1
  state_check "first run: the expression is kept in $state_file" file_holds "$expression"
  run_window "" 2
  state_check "second run: no error box on closing" no_box 2
  state_check "second run: the expression is still kept (read at start, written at close)" file_holds "$expression"
  # The companion's default expression is the one the window kept.
  batch_default() { [ "$(echo "Film 2008" | as_user kelmo-regex-batch 2> /dev/null)" = "$(printf '1\tmatch\tYear: 2008')" ]; }
  state_check "kelmo-regex-batch without -e uses the expression the window kept" batch_default
  kill "$xvfb_pid" 2> /dev/null
  wait "$xvfb_pid" 2> /dev/null
  xvfb_pid=""
fi

echo "== apt remove $package"
apt_get remove "$package" 2>&1 | grep -vE '^(Reading|Building|\(Reading)' | tee "$work/apt-remove.log"
[ "${PIPESTATUS[0]}" -eq 0 ] || fail "apt remove"
installed_here=no
[ "$installed_before" = yes ] && installed_here=yes  # put back by the cleanup
dpkg-query -W -f='${Status}' "$package" 2> /dev/null | grep -q 'install ok installed' &&
  fail "$package is still installed"
while read -r path; do
  path=${path#.}
  path=${path%% -> *}
  { [ -e "$path" ] || [ -L "$path" ]; } && fail "left in /usr after apt remove: $path"
done < "$work/expected.txt"
for dir in /usr/lib/kelmo-regex-tester /usr/share/doc/kelmo-regex-tester; do
  [ -e "$dir" ] && fail "left in /usr after apt remove: $dir"
done
find /usr -xdev -name '*kelmo*' 2> /dev/null | sort > "$work/kelmo-after.txt"
left=$(comm -13 "$work/kelmo-before.txt" "$work/kelmo-after.txt")
[ -z "$left" ] || fail "left in /usr after apt remove: $left"
[ -z "$left" ] && echo "nothing of $package left in /usr"
[ -d "$home/.local/state" ] && echo "the user's state folder stays: $(find "$home/.local/state" | tr '\n' ' ')"

[ $pending -gt 0 ] && echo "$pending checks of the expression kept across runs are PENDING (state_folder_checks=$state_folder_checks)"
[ $failures -eq 0 ] && echo "package $(basename "$deb"): all checks passed"
exit $((failures > 0))
