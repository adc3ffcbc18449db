#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Checks what make release made, as a packager and a server will meet it:
#  - every ELF file of every tarball hardened, stripped, with a build-id and
#    a debug link to a DWARF 4 file of the same build-id in the debug
#    tarball, and within the symbol-version ceilings; no path of the
#    machine that built it in any file;
#  - each tarball's probe lists the example server under env -i, and, with
#    both variants, with the other variant's plug-in too (list, trace and
#    doctor);
#  - lintian and rpmlint find no error; each rpm's requires stay within the
#    ceilings and name no host runtime; the rpms install with --prefix
#    beside a host, modes as they must be;
#  - in a Debian 11 root (needs root), the .debs install and their probe
#    lists and passes the doctor, the stand-in runtime refuses to go over a
#    host's own, a host written in C lists the devices, and each tarball's
#    probe runs there.
# Usage: check-release.sh OUT VARIANT...
set -eu
cd "$(dirname "$0")/.."
. scripts/release-facts.sh
if [ $# -lt 2 ]; then
    echo "usage: check-release.sh OUT VARIANT... (as make release calls it: build/release cxx11 oldabi)" >&2
    exit 2
fi
out=$1
shift
variants=$*
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sysroot=$PWD/build/sysroot/bullseye
libc=$sysroot/lib/x86_64-linux-gnu/libc.so.6
failed=0
fail() {
    echo "check-release: FAIL: $*" >&2
    failed=$((failed + 1))
}
# Says what a batch of checks showed: its summary when none of them
# failed since `before`, else how many did.
summary() {
    before=$1
    shift
    if [ "$failed" -eq "$before" ]; then
        echo "$*"
    else
        echo "check-release: $((failed - before)) of these checks failed (above)"
    fi
}
# The example server's four multipath devices in what a probe printed.
lists_example() {
    printf '%s\n' "$1" | grep -q '^4 multipath devices$'
}

for variant in $variants; do
    before=$failed
    tarball=$(fact "$variant" tarball)
    ceilings=$(fact "$variant" ceilings)
    echo "== $tarball"
    (cd "$out" && sha256sum -c --quiet "$tarball.tar.gz.sha256" "$tarball-debug.tar.gz.sha256") ||
        fail "$tarball: checksums"
    mkdir -p "$work/$variant"
    tar -C "$work/$variant" -xzf "$out/$tarball.tar.gz"
    tar -C "$work/$variant" -xzf "$out/$tarball-debug.tar.gz"
    tree="$work/$variant/$tarball"
    debug="$work/$variant/$tarball-debug"
    for file in LICENSE README BUILDINFO; do
        [ -f "$tree/$file" ] || fail "$tarball has no $file"
    done
    elves=$(find "$tree" -type f | LC_ALL=C sort | while read -r f; do
        if is_elf "$f"; then echo "$f"; fi
    done)
    # shellcheck disable=SC2086
    sh tests/interface/check_hardening.sh "$libc" $elves || fail "$tarball: hardening"
    for elf in $elves; do
        name=${elf#"$tree/"}
        # shellcheck disable=SC2086
        sh tests/interface/check_symbol_versions.sh "$elf" $ceilings >/dev/null ||
            fail "$name: symbol versions above the ceilings"
        sections=$(readelf -SW "$elf")
        if printf '%s\n' "$sections" | grep -q '\.debug_info'; then fail "$name: not stripped"; fi
        printf '%s\n' "$sections" | grep -q '\.gnu_debuglink' || fail "$name: no .gnu_debuglink"
        id=$(build_id "$elf")
        kept=$(debug_file "$debug" "$id")
        if [ -z "$id" ] || [ ! -f "$kept" ]; then
            fail "$name: no debug file for build-id '$id'"
            continue
        fi
        [ "$(build_id "$kept")" = "$id" ] || fail "$name: its debug file has another build-id"
        dwarf=$(readelf --debug-dump=info "$kept" 2>/dev/null | awk '/^ *Version:/ { print $2; exit }')
        [ "$dwarf" = 4 ] || fail "$name: debug information is DWARF '$dwarf', not 4"
    done
    [ "$(find "$debug" -name '*.debug' | wc -l)" -eq "$(printf '%s\n' "$elves" | wc -l)" ] ||
        fail "$tarball-debug: not one debug file per binary"
    if grep -rlF "$PWD" "$tree" "$debug" >/dev/null; then
        fail "$tarball: files name the folder it was built in: $(grep -rlF "$PWD" "$tree" "$debug" | tr '\n' ' ')"
    fi
    listing=$(env -i "$tree/bin/mpio-probe" --simulate list 2>&1) || true
    lists_example "$listing" || fail "$tarball: its probe does not list the example: $listing"
    summary "$before" "$tarball: $(printf '%s\n' "$elves" | wc -l) binaries stripped, each with a build-id and a" \
        "DWARF 4 debug file of it in the debug tarball, within the ceilings; no path of this" \
        "machine in any file; its probe lists the example under env -i"
done

# Either probe with either plug-in: each probe defines PemraProcess::system
# in both string ABIs.
for a in $variants; do
    for b in $variants; do
        if [ "$a" = "$b" ]; then continue; fi
        before=$failed
        probe="$work/$a/$(fact "$a" tarball)/bin/mpio-probe"
        plugin="$work/$b/$(fact "$b" tarball)/lib/libVeritasDMP.so"
        traced=$(env -i "$probe" --plugin "$plugin" --simulate --trace list 2>&1) || true
        lists_example "$traced" && [ "$(printf '%s\n' "$traced" | grep -c 'mpio-probe: trace: #')" -eq 11 ] ||
            fail "the $a probe does not list and trace with the $b plug-in: $traced"
        env -i LC_ALL=C "$probe" --plugin "$plugin" --simulate doctor >"$work/doctor" 2>&1 ||
            fail "the $a probe's doctor fails with the $b plug-in: $(cat "$work/doctor")"
        summary "$before" "the $a probe with the $b plug-in: lists, traces 11 commands, passes the doctor"
    done
done

echo "== packages"
lintian "$out"/*.deb >"$work/lintian" 2>&1 || true
if grep -q '^E:' "$work/lintian"; then
    fail "lintian: $(grep '^E:' "$work/lintian")"
fi
rpmlint -r packaging/rpm/veritasdmp.rpmlintrc "$out"/*.rpm >"$work/rpmlint" 2>&1 || true
grep -q ' 0 errors' "$work/rpmlint" || fail "rpmlint: $(grep -E 'E:' "$work/rpmlint")"
for variant in $variants; do
    before=$failed
    version=$(fact "$variant" version)
    ceilings=$(fact "$variant" ceilings)
    glibc=${ceilings%% *}
    [ "$(fact "$variant" string_abi)" = old ] && suffix=-oldabi || suffix=
    rpms=""
    for group in plugin runtime probe; do
        rpm=$(ls "$out"/veritasdmp-$group$suffix-"$version"-*.rpm)
        rpms="$rpms $rpm"
        requires=$(rpm -qp --requires "$rpm" 2>/dev/null)
        if printf '%s\n' "$requires" | grep -q PemraLib; then
            fail "$(basename "$rpm") requires the host's runtime"
        fi
        highest=$(printf '%s\n' "$requires" | sed -n 's/^libc\.so\.6(GLIBC_\([0-9.]*\))(64bit)$/\1/p' |
            sort -V | tail -n 1)
        [ "$(printf '%s\n%s\n' "$highest" "$glibc" | sort -V | tail -n 1)" = "$glibc" ] ||
            fail "$(basename "$rpm") requires GLIBC_$highest, above $glibc"
        [ "$(rpm -qp --qf '%{PREFIXES}' "$rpm" 2>/dev/null)" = /opt/veritasdmp ] ||
            fail "$(basename "$rpm") is not relocatable from /opt/veritasdmp"
    done
    # Beside a host, in an empty root; the scriptlets would need a shell there.
    root="$work/rpm-$variant"
    mkdir -p "$root"
    rpm --root "$root" --initdb
    # shellcheck disable=SC2086
    rpm --root "$root" -i --nodeps --noscripts --prefix /opt/host $rpms 2>"$work/rpm.log" ||
        fail "rpm -i --prefix /opt/host: $(cat "$work/rpm.log")"
    for rpm in $rpms; do
        owned=$(rpm -qp --qf '[%{FILEMODES:perms} %{FILENAMES}\n]' "$rpm" 2>/dev/null |
            sed -n 's|^d[^ ]* /opt/veritasdmp/||p' |
            grep -v -x -e 'libexec/vxsim' -e 'share/vxsim' -e 'lib/cmake/VeritasDMP' \
                -e 'share/veritasdmp' -e 'share/veritasdmp/examples' -e 'share/mpio-probe' \
                -e 'share/mpio-probe/schemas' \
                -e 'share/doc/veritasdmp-[a-z-]*' || true)
        [ -z "$owned" ] || fail "$(basename "$rpm") owns folders that are not its own: $owned"
    done
    # A host's prefix keeps its mode and owners through install and removal.
    mkdir -p "$root/opt/host"
    chmod 2775 "$root/opt/host"
    for entry in "lib/libVeritasDMP.so 755" "Base64/libPemraLib.so 755" "bin/mpio-probe 755" \
        "include/VeritasDMP.h 644" "libexec/vxsim/vxsim 755" "share/man/man1/mpio-probe.1 644"; do
        file=$root/opt/host/${entry% *}
        [ "$(stat -c %a "$file" 2>/dev/null)" = "${entry#* }" ] ||
            fail "rpm: /opt/host/${entry% *} is not there with mode ${entry#* }"
    done
    listing=$(env -i "$root/opt/host/bin/mpio-probe" --simulate list 2>&1) || true
    lists_example "$listing" || fail "the probe installed from the rpm does not list: $listing"
    [ "$(stat -c %a "$root/opt/host")" = 2775 ] || fail "rpm -i changed the mode of the host's prefix"
    # shellcheck disable=SC2046
    rpm --root "$root" -e --nodeps --noscripts $(for r in $rpms; do rpm -qp --qf '%{NAME} ' "$r"; done) ||
        fail "rpm -e of the $variant rpms"
    [ "$(stat -c %a "$root/opt/host")" = 2775 ] || fail "rpm -e changed the mode of the host's prefix"
    summary "$before" "$variant rpms: requires at most GLIBC_$glibc and no host runtime; own no folder but" \
        "their own; installed with --prefix /opt/host, modes right, the probe there lists, and" \
        "the host's prefix keeps its mode through install and removal"
done
echo "lintian: $(grep -c '^E:' "$work/lintian" || true) errors; rpmlint: $(grep -o '[0-9]* errors' "$work/rpmlint")"

echo "== a Debian 11 server"
if [ "$(id -u)" -ne 0 ]; then
    echo "check-release: the Debian 11 root needs root; not checked here" >&2
elif ! unshare --mount true 2>"$work/unshare"; then
    # Inside a chroot or a container without the right, no mount namespace
    # can be made, and the root could not have /proc.
    echo "check-release: no mount namespace can be made here ($(cat "$work/unshare")); the" \
        "Debian 11 root is not checked" >&2
else
    debian=$(sh scripts/debian-root.sh build/debian)
    # Runs $1 in the root with /proc mounted, as on a server.
    in_root() {
        unshare --mount sh -c "mount -t proc proc '$debian/proc' && chroot '$debian' /bin/sh -c \"\$0\"" "$1"
    }
    for variant in $variants; do
        before=$failed
        version=$(fact "$variant" version)
        [ "$(fact "$variant" string_abi)" = old ] && suffix=-oldabi || suffix=
        rm -rf "$debian/tmp/release"
        mkdir -p "$debian/tmp/release"
        for group in plugin runtime probe; do
            cp "$out/veritasdmp-$group${suffix}_${version}_amd64.deb" "$debian/tmp/release/"
        done
        for v in $variants; do
            cp -a "$work/$v/$(fact "$v" tarball)" "$debian/tmp/release/"
        done
        cp "build/release-$variant/bin/c_host" sim/example.topology "$debian/tmp/release/"
        # A host's own runtime where the stand-in would go, as a file or as
        # a link to a mount not there yet: refused.
        for own in file dangling-link; do
            mkdir -p "$debian/opt/veritasdmp/Base64"
            if [ "$own" = file ]; then
                echo "the host's own" >"$debian/opt/veritasdmp/Base64/libPemraLib.so"
            else
                ln -s /mnt/hostruntime/libPemraLib.so "$debian/opt/veritasdmp/Base64/libPemraLib.so"
            fi
            if in_root "dpkg -i /tmp/release/veritasdmp-runtime${suffix}_*.deb" >"$work/dpkg" 2>&1; then
                fail "the $variant stand-in runtime was installed over a host's own $own"
            fi
            grep -q "belongs to the host" "$work/dpkg" || fail "no reason given: $(cat "$work/dpkg")"
            if [ "$own" = file ]; then
                [ "$(cat "$debian/opt/veritasdmp/Base64/libPemraLib.so")" = "the host's own" ]
            else
                [ "$(readlink "$debian/opt/veritasdmp/Base64/libPemraLib.so")" = /mnt/hostruntime/libPemraLib.so ]
            fi || fail "the host's runtime ($own) was changed"
            in_root "dpkg --purge veritasdmp-runtime$suffix" >/dev/null 2>&1 || true
            rm -rf "$debian/opt/veritasdmp"
        done
        # Every folder of the root before, to hold the purge to: nothing a
        # package did not make may go.
        folders() {
            (cd "$debian" && find . -xdev -type d ! -path './tmp*' ! -path './proc*' \
                ! -path './var/*' | sort)
        }
        folders >"$work/folders-before"
        in_root "dpkg -i /tmp/release/*.deb" >"$work/dpkg" 2>&1 ||
            fail "dpkg -i of the $variant packages: $(cat "$work/dpkg")"
        listing=$(in_root "/opt/veritasdmp/bin/mpio-probe --simulate list" 2>&1) || true
        lists_example "$listing" || fail "the packaged $variant probe does not list: $listing"
        in_root "LC_ALL=C /opt/veritasdmp/bin/mpio-probe --simulate doctor" >"$work/doctor" 2>&1 ||
            fail "the packaged $variant probe's doctor: $(cat "$work/doctor")"
        # Found as any program of the system is: by name, its manual by man,
        # its completion by bash-completion when first asked for.
        case $(in_root "mpio-probe --version" 2>&1) in
            "mpio-probe $version "*) ;;
            *) fail "mpio-probe is not found by its name: $(in_root "mpio-probe --version" 2>&1)" ;;
        esac
        [ "$(in_root "man -w mpio-probe" 2>&1)" = /usr/share/man/man1/mpio-probe.1.gz ] ||
            fail "man does not find mpio-probe(1): $(in_root "man -w mpio-probe" 2>&1)"
        [ "$(in_root "man -w 3 VeritasDMP" 2>&1)" = /usr/share/man/man3/VeritasDMP.3.gz ] ||
            fail "man does not find VeritasDMP(3): $(in_root "man -w 3 VeritasDMP" 2>&1)"
        completion=$(in_root "bash -c '. /usr/share/bash-completion/bash_completion; \
            _completion_loader mpio-probe; complete -p mpio-probe'" 2>&1) || true
        [ "$completion" = "complete -F _mpio_probe mpio-probe" ] ||
            fail "bash-completion does not load the completion: $completion"
        hosted=$(in_root "PATH=/opt/veritasdmp/libexec/vxsim:/usr/bin:/bin \
            VXSIM_TOPOLOGY=/tmp/release/example.topology \
            /tmp/release/c_host /opt/veritasdmp/lib/libVeritasDMP.so list" 2>&1) || true
        [ "$(printf '%s\n' "$hosted" | grep -c '^/dev/vx/dmp/')" -eq 12 ] ||
            fail "the C host does not list the $variant plug-in's devices: $hosted"
        for v in $variants; do
            listing=$(in_root "env -i /tmp/release/$(fact "$v" tarball)/bin/mpio-probe --simulate list" 2>&1) ||
                true
            lists_example "$listing" || fail "the $v tarball's probe in Debian 11: $listing"
        done
        in_root "dpkg --purge veritasdmp-probe$suffix veritasdmp-runtime$suffix veritasdmp-plugin$suffix" \
            >/dev/null 2>&1 || fail "dpkg --purge of the $variant packages"
        folders >"$work/folders-after"
        if ! diff -u "$work/folders-before" "$work/folders-after" >"$work/folders-diff"; then
            fail "the $variant packages changed the root's folders: $(cat "$work/folders-diff")"
        fi
        if [ -e "$debian/opt/veritasdmp" ] || [ -e "$debian/usr/bin/mpio-probe" ]; then
            fail "the $variant packages left files behind"
        fi
        summary "$before" "Debian 11, $variant .debs: the stand-in runtime refused over a host's own file" \
            "and dangling link; installed; their probe lists and passes the doctor, is found by" \
            "name, its manual by man and its completion by bash-completion; a C host lists the" \
            "devices; every tarball's probe lists; purged with every folder of the root left as it was"
        rm -rf "$debian/tmp/release"
    done
fi

if [ "$failed" -eq 0 ]; then
    echo "check-release: every artifact checked"
    exit 0
fi
echo "check-release: $failed checks failed" >&2
exit 1
