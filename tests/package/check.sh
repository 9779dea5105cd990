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
