# SPDX-License-Identifier: Apache-2.0
# shellcheck shell=sh
# Sourced: debian_mirror RELEASE prints the Debian mirror of this machine's
# apt sources that serves RELEASE, or says why there is none and fails.
# The mirror is the first Debian archive among the sources (one-line .list
# entries and deb822 .sources stanzas) that serves a release itself, not
# only its security or update suites.
debian_mirror() {
    found=$(
        for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
            [ -f "$f" ] && awk '$1 == "deb" { u = ($2 ~ /^\[/) ? $3 : $2; s = ($2 ~ /^\[/) ? $4 : $3;
                if (s !~ /-/) print u }' "$f"
        done
        for f in /etc/apt/sources.list.d/*.sources; do
            [ -f "$f" ] && awk 'BEGIN { RS = ""; FS = "\n" }
                { uri = ""; suites = ""
                  for (i = 1; i <= NF; i++) {
                      if ($i ~ /^URIs:/) { uri = $i; sub(/^URIs:[ \t]*/, "", uri); sub(/[ \t].*/, "", uri) }
                      if ($i ~ /^Suites:/) suites = $i
                  }
                  n = split(suites, w, /[ \t]+/); plain = 0
                  for (j = 2; j <= n; j++) if (w[j] !~ /-/) plain = 1
                  if (uri != "" && plain) print uri }' "$f"
        done | grep -E '/debian/?$' | head -n 1
    ) || true
    if [ -z "$found" ]; then
        echo "no Debian mirror found in /etc/apt/sources.list or /etc/apt/sources.list.d" >&2
        return 1
    fi
    found=${found%/}
    if ! curl -fsS -o /dev/null --head "$found/dists/$1/Release" 2>/dev/null; then
        echo "the Debian mirror $found no longer serves $1, the release the binaries are" >&2
        echo "  built against and checked in. Set SYSROOT_RELEASE to the oldest release it" >&2
        echo "  still serves, and check the symbol-version ceilings in CMakeLists.txt." >&2
        return 1
    fi
    echo "$found"
}
