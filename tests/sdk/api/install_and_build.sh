#!/usr/bin/env bash
# Installs the SDK from a build folder into a temporary prefix and builds the C program against
# the installed copy, once through pkg-config and once through find_package(netsdk); both must
# run. Usage: install_and_build.sh BUILD_DIR C_PROGRAM_SOURCE
set -euo pipefail
build=$1
source=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null

lib=$(find "$prefix" -name 'libnetsdk.so.*.*' -type f)
[ -n "$lib" ] || { echo "no versioned library installed"; exit 1; }
soname=$(readelf -d "$lib" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
[ "$soname" = "libnetsdk.so.0" ] || { echo "SONAME is '$soname'"; exit 1; }
libdir=$(dirname "$lib")
[ -L "$libdir/libnetsdk.so.0" ] && [ -L "$libdir/libnetsdk.so" ] || { echo "library links missing"; exit 1; }
[ -f "$prefix/include/netsdk/netsdk.h" ] || { echo "public header missing"; exit 1; }
if find "$prefix" -name '*.h' | grep -v '/include/netsdk/' | grep -q .; then
    echo "headers installed outside include/netsdk"; exit 1
fi

# pkg-config: compile as an application would, with nothing of the source tree.
export PKG_CONFIG_PATH="$libdir/pkgconfig"
cc -std=c11 -pedantic -Werror -o "$prefix/c_api_program" "$source" $(pkg-config --cflags --libs netsdk) \
    -Wl,-rpath,"$(pkg-config --variable=libdir netsdk)"
"$prefix/c_api_program"

# CMake package config.
mkdir -p "$prefix/app"
cp "$source" "$prefix/app/main.c"
cat >"$prefix/app/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(netsdk_consumer LANGUAGES C)
find_package(netsdk REQUIRED)
add_executable(consumer main.c)
target_link_libraries(consumer PRIVATE netsdk::netsdk)
CMAKE
cmake -S "$prefix/app" -B "$prefix/app/build" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$prefix/app/build" >/dev/null
"$prefix/app/build/consumer"
echo "installed SDK builds and runs through pkg-config and find_package"
