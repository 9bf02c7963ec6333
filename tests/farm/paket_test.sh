#!/bin/bash
# The Debian package: cpack builds zevuva-look_<version>_<arch>.deb with the
# bundle, both commands and the docs where they belong and nothing else,
# Depends comes from dpkg-shlibdeps, and the packaged renderer loads the
# packaged bundle. Usage: paket_test.sh CPACK CPACK_CONFIG VERSION
set -euo pipefail
cpack=$1 config=$2 version=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() {
  printf 'package test: FAILED: %s\n' "$*" >&2
  exit 1
}

"$cpack" -G DEB --config "$config" -B "$tmp" >"$tmp/cpack.log" 2>&1 || { cat "$tmp/cpack.log"; fail "cpack failed"; }
deb=$tmp/zevuva-look_${version}_$(dpkg --print-architecture).deb
[[ -f $deb ]] || fail "no $(basename "$deb") among: $(cd "$tmp" && echo *.deb)"

field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == zevuva-look && $(field Version) == "$version" ]] || fail "package $(field Package) $(field Version)"
[[ $(field Section) == graphics && -n $(field Maintainer) && -n $(field Description) ]] ||
  fail "section, maintainer or description missing"
# dpkg-shlibdeps names the runtime packages with the versions the binaries need.
depends=$(field Depends)
for lib in 'libopenimageio[0-9.]+' libc6 'libstdc\+\+6'; do
  [[ $depends =~ (^|, )$lib\ \(\>=\ [^\)]+\) ]] || fail "Depends lacks $lib with a version: $depends"
done

files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }')
bundle=./usr/OFX/Plugins/ZevuvaLook.ofx.bundle/Contents
doc=./usr/share/doc/zevuva-look
for want in "$bundle/Info.plist" "$bundle/Linux-[^/]*/ZevuvaLook.ofx" ./usr/bin/zevuva-render ./usr/bin/zevuva-farm \
  $doc/copyright $doc/changelog.gz $doc/README.md $doc/zevuva-render.md $doc/farm.md; do
  grep -qx "$want" <<<"$files" || fail "missing $want"
done
stray=$(grep -v -e "^$bundle/" -e '^\./usr/bin/zevuva-\(render\|farm\)$' -e "^$doc/" <<<"$files" || true)
[[ -z $stray ]] || fail "files outside the package's places: $stray"

# Unpacked, the renderer finds the bundle in OFX/Plugins of its own prefix.
dpkg-deb -x "$deb" "$tmp/root"
"$tmp/root/usr/bin/zevuva-render" --list >"$tmp/list.txt" || fail "the packaged zevuva-render cannot load the bundle"
grep -q eingangsraum "$tmp/list.txt" || fail "the packaged bundle lists no parameters"
[[ $("$tmp/root/usr/bin/zevuva-farm" --version) == "zevuva-farm $version" ]] || fail "zevuva-farm --version"
