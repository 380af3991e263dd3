# Shared by scripts/release and scripts/verify-release: building the exe of
# one commit in a clone of its own, and reading an exe's signature.

# build_commit COMMIT OUT.exe WORKDIR: builds smartkiller-sweep.exe of COMMIT
# with the windows preset in a fresh clone (WORKDIR/tree), so that neither
# uncommitted changes nor the caller's build folder play any part; copies the
# exe to OUT.exe. The build's output is shown only when it fails.
build_commit() {
  local commit=$1 out=$2 work=$3
  local tree=$work/tree log=$work/build.log
  if ! {
    git clone -q --shared --no-checkout -c core.autocrlf=false . "$tree" &&
      git -C "$tree" -c advice.detachedHead=false checkout -q "$commit" &&
      (cd "$tree" && cmake --preset windows && cmake --build --preset windows --target smartkiller-sweep)
  } >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "The build of commit $commit failed (above)." >&2
    return 1
  fi
  cp "$tree/build/windows/smartkiller-sweep.exe" "$out"
}

# toolchain_versions: the versions of the packages whose output is the exe.
# A rebuild with other versions may well differ.
toolchain_versions() {
  dpkg-query -W -f='${Package} ${Version}\n' g++-mingw-w64-i686-win32 gcc-mingw-w64-i686-win32 \
    binutils-mingw-w64-i686 mingw-w64-i686-dev cmake ninja-build 2>/dev/null | grep -v ' $' || true
}

# printable: printable ASCII only; a certificate's names come from whoever
# made it and must not reach the terminal as control sequences.
printable() {
  LC_ALL=C tr -cd '\11\12\40-\176'
}

# signer_report EXE WORKDIR: says who signed EXE, as the signing certificate
# names it, with that certificate's SHA-256 fingerprint. Fails unless the
# signature covers exactly EXE's contents and was made with that
# certificate's key. The chain is checked against the certificates the
# signature carries and this system's roots, at the signing time the
# signature states; whether the publisher is to be trusted is Windows' and the
# reader's judgement.
signer_report() {
  local exe=$1 work=$2
  mkdir -p "$work"
  if ! osslsigncode extract-signature -pem -in "$exe" -out "$work/signature.pem" >/dev/null 2>&1 ||
    ! openssl pkcs7 -in "$work/signature.pem" -print_certs -out "$work/certs.pem" 2>/dev/null; then
    echo "The signature cannot be read." >&2
    return 1
  fi
  # Without anchors the chain fails to verify; this run is for the names only.
  osslsigncode verify -in "$exe" 2>&1 | printable >"$work/names.txt" || true
  local subject issuer serial when
  subject=$(signer_field Subject "$work/names.txt")
  issuer=$(signer_field Issuer "$work/names.txt")
  serial=$(signer_field Serial "$work/names.txt" | hex_number)
  when=$(sed -n 's/^[[:space:]]*Signing time: *//p' "$work/names.txt" | head -n 1)

  cat "$work/certs.pem" /etc/ssl/certs/ca-certificates.crt >"$work/anchors.pem" 2>/dev/null || true
  # The timestamp's authority is for Windows to judge, and revocation lists
  # would need the network.
  local options=(-CAfile "$work/anchors.pem" -ignore-timestamp)
  if osslsigncode -h 2>&1 | grep -q -- -ignore-cdp; then options+=(-ignore-cdp); fi
  if [ -n "$when" ] && when=$(date -u -d "${when% GMT}" +%s 2>/dev/null); then
    options+=(-time "$when")
  fi
  if ! osslsigncode verify "${options[@]}" -in "$exe" 2>&1 | printable >"$work/verify.txt" ||
    ! grep -q '^Signature verification: ok' "$work/verify.txt"; then
    echo "The signature does NOT check out:" >&2
    grep -E 'MISMATCH|Error|[Ff]ailed|error' "$work/verify.txt" | sed 's/^/  /' >&2
    return 1
  fi

  local cert fingerprint="?" number
  awk -v d="$work" '/BEGIN CERTIFICATE/ { n++ } n { print > (d "/cert-" n ".pem") }' "$work/certs.pem"
  for cert in "$work"/cert-*.pem; do
    number=$(openssl x509 -in "$cert" -noout -serial | sed 's/^serial=//' | hex_number)
    if [ -n "$serial" ] && [ "$number" = "$serial" ]; then
      fingerprint=$(openssl x509 -in "$cert" -noout -fingerprint -sha256 | sed 's/^.*=//')
    fi
  done
  echo "Signed by: $subject"
  echo "  issued by: $issuer"
  echo "  certificate SHA-256 fingerprint: $fingerprint"
  echo "  The signature covers exactly this file and was made with that certificate's key."
}

# hex_number: a hex number as upper-case digits without leading zeros.
hex_number() {
  tr -cd '0-9A-Fa-f' | tr a-f A-F | sed 's/^0*//'
}

# signer_field NAME REPORT: the signer's certificate's NAME in osslsigncode
# verify's report (the first block after "Signer's certificate:").
signer_field() {
  awk -v name="$1" '
    /Signer.s certificate:/ { inside = 1 }
    inside && ($1 == name ":" || $1 == name) { sub(/^[^:]*: */, ""); print; exit }' "$2"
}
