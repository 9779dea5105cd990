#!/bin/sh
# Installs the build into a temporary prefix, then configures, builds and runs the host there
# with Qt, SQLite and libmodbus out of reach.
set -eu
build="$1"; source="$2"; demo="$3"
work="$(mktemp -d "${TMPDIR:-/tmp}/tessaro-package.XXXXXX")"
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" >/dev/null
cmake -S "$source" -B "$work/host" -DCMAKE_PREFIX_PATH="$work/prefix" \
      -DCMAKE_DISABLE_FIND_PACKAGE_Qt6=ON -DCMAKE_DISABLE_FIND_PACKAGE_SQLite3=ON \
      -DCMAKE_DISABLE_FIND_PACKAGE_PkgConfig=ON >/dev/null
cmake --build "$work/host" >/dev/null
test -f "$work/host/CMakeFiles/host.dir/flags.make"
if grep -qiE 'qt6|sqlite|modbus' "$work/host/CMakeFiles/host.dir/flags.make"; then
  echo "the host was given Qt, SQLite or libmodbus include paths" >&2
  exit 1
fi
cp -r "$demo" "$work/project"
"$work/host/host" "$work/project"

# The installed console without --project: a copy of the installed demo in the user's data
# folder (here inside $work), and nothing written into the installed share folder.
console="$work/prefix/bin/tessaro-console"
if [ -x "$console" ]; then
  before="$(ls -lR "$work/prefix/share/tessaro/demo")"
  echo 'var set parameter<.maschinenbez_2> "K9"' |
    env -u XDG_DATA_HOME HOME="$work/home" "$console" 2>"$work/err.txt"
  grep -q "$work/home/.local/share/tessaro/demo" "$work/err.txt"
  grep -q 'parameter<.maschinenbez_2> = "K9"' "$work/home/.local/share/tessaro/demo/machine.vars"
  test "$before" = "$(ls -lR "$work/prefix/share/tessaro/demo")"
fi
# The station among the desktop's applications, with its icon and the manual pages.
if [ -x "$work/prefix/bin/tessaro-station" ]; then
  test -f "$work/prefix/share/applications/tessaro-station.desktop"
  test -f "$work/prefix/share/icons/hicolor/scalable/apps/tessaro-station.svg"
fi
if command -v help2man >/dev/null; then
  for p in tessaro-console tessaro-station tessaro-presets; do
    if [ -x "$work/prefix/bin/$p" ]; then test -s "$work/prefix/share/man/man1/$p.1"; fi
  done
fi
