#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks what lands there: the
# program (which must run from the prefix), the libraries, the headers and
# zuclr.pc, with which a C program builds and runs against the installed
# library.
set -euo pipefail
build=$1
prefix=$(mktemp -d /tmp/zuclr-install-XXXXXX)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
libdir=$(cd "$prefix" && ls -d lib*/ | head -n1)
libdir=${libdir%/}
for f in bin/zuclr "$libdir/libzuclr.so" "$libdir/libzukernel.so" include/zuclr.h include/zukernel.h \
         "$libdir/pkgconfig/zuclr.pc"; do
  [[ -e "$prefix/$f" ]] || { echo "not installed: $f"; exit 1; }
done
"$prefix/bin/zuclr" spaces | grep -q '^  ycbcr-signed' || { echo "installed zuclr does not run"; exit 1; }
export PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig"
cat > "$prefix/probe.c" <<'C'
#include <zuclr.h>
int main(void) {
    unsigned char rgb[3] = {200, 100, 50}, bgr[3];
    return Zu_ClrConvertDirect(CLRSPACE_RGB, CLRSPACE_BGR, rgb, bgr, 1, 1, 0, 0) == CLR_SUCCESS &&
                   bgr[0] == 50 && bgr[2] == 200 ? 0 : 1;
}
C
# shellcheck disable=SC2046
cc "$prefix/probe.c" -o "$prefix/probe" $(pkg-config --cflags --libs zuclr) -Wl,-rpath,"$prefix/$libdir"
"$prefix/probe" || { echo "a program built with zuclr.pc does not run"; exit 1; }
echo "installed and usable: $prefix"
