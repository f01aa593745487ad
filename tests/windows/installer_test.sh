#!/usr/bin/env bash
# The NSIS installer under Wine, as a user meets it: a silent install into a
# folder, the Start-menu shortcut and the finish page pointing at programs
# that exist, the licence page showing the package's licence, the installed
# program showing its window, and the uninstaller removing what was
# installed. The folder's name has no blank: NSIS takes /D= only unquoted,
# and Wine quotes an argument with a blank. A prefix of its own (the installer's stub is 32-bit); needs an X
# display (DISPLAY) for the window.
#
#   installer_test.sh BUILD_FOLDER INSTALLER.exe
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$1
installer=$2
wine_prefix_script=$root/cmake/toolchains/wine-prefix.sh
prefix=$build/installer-wineprefix
export VENDRILL_WINE=wine
status=0
fail() {
  echo "installer test: $*" >&2
  status=1
}

rm -rf "$prefix"
"$wine_prefix_script" start "$prefix"
program=
trap '[[ -z $program ]] || kill "$program" 2>/dev/null || true; "$wine_prefix_script" stop "$prefix"' EXIT
run() { "$wine_prefix_script" run "$prefix" "$@"; }
# Waits until a command succeeds; the one limit only catches a hang.
wait_for() {
  local end=$((SECONDS + 300))
  until "$@"; do
    ((SECONDS < end)) || return 1
    sleep 0.5
  done
}
window_shown() { xdotool search --onlyvisible --name '^Vendrill$' >/dev/null 2>&1; }
uninstalled() { [[ ! -e $installed && ( -z $shortcut || ! -e $shortcut ) ]]; }

# What the installer's pages show, in the script CPack wrote for it.
script=$build/_CPack_Packages/win64/NSIS/project.nsi
grep -q 'LICENSE file here' "$build"/_CPack_Packages/win64/NSIS/*.txt 2>/dev/null &&
  fail "the licence page shows CMake's placeholder"
license=$(sed -n 's/^ *!insertmacro MUI_PAGE_LICENSE "\(.*\)"$/\1/p' "$script")
cmp -s "$license" "$root/packaging/windows/LICENSE.txt" ||
  fail "the licence page shows $license, not the package's LICENSE.txt"
finish=$(sed -n 's/^ *!define MUI_FINISHPAGE_RUN "\$INSTDIR\\\(.*\)"$/\1/p' "$script")
[[ -n $finish ]] || fail "no program on the finish page"

run "$installer" /S '/D=C:\VendrillTest' >/dev/null
installed=$prefix/drive_c/VendrillTest
for file in vendrill.exe vendrill-cli.exe Qt6Widgets.dll platforms/qwindows.dll LICENSE.txt \
  licenses/qt/THIRD-PARTY-NOTICES.txt Uninstall.exe; do
  [[ -f $installed/$file ]] || fail "the installation lacks $file"
done
finish_file=${finish//\\//}
[[ -f $installed/$finish_file ]] || fail "the finish page runs $finish, which is not installed"

shortcut=$(find "$prefix/drive_c" -path '*Start Menu*' -name 'Vendrill.lnk' | head -n 1)
if [[ -z $shortcut ]]; then
  fail "no Start-menu shortcut"
else
  target=$(run "$build/tests/windows/shortcut_target.exe" "Z:${shortcut//\//\\}" | tr -d '\r')
  [[ $target == 'C:\VendrillTest\'* ]] || fail "the shortcut points at $target"
  target_file=${target#C:\\}
  [[ -f $prefix/drive_c/${target_file//\\//} ]] || fail "the shortcut's target $target does not exist"
fi

# The installed program starts and shows its main window.
run 'C:\VendrillTest\vendrill.exe' >/dev/null 2>&1 &
program=$!
wait_for window_shown || fail "the installed vendrill.exe showed no window"
kill "$program" 2>/dev/null || true
wait "$program" 2>/dev/null || true
program=
"$wine_prefix_script" stop "$prefix"
"$wine_prefix_script" start "$prefix"

# The uninstaller copies itself away and returns at once; its copy removes
# the installation.
run 'C:\VendrillTest\Uninstall.exe' /S >/dev/null
wait_for uninstalled || true
[[ ! -e $installed ]] || fail "the uninstaller left $(cd "$installed" && find . -type f | head -n 5 | tr '\n' ' ')"
[[ -z $shortcut || ! -e $shortcut ]] || fail "the uninstaller left the Start-menu shortcut"
[[ $status -eq 0 ]] && echo "installer test: passed"
exit $status
