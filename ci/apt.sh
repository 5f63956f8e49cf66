# Sourced by the CI scripts: installs Debian packages as root, without
# questions or standard input, waiting for another apt run to finish.
#
#   apt_update                 refreshes the package lists
#   apt_install PACKAGE...     installs those not installed yet

apt_get() {
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 "$@" </dev/null
}

apt_update() {
    apt_get update -qq
}

apt_install() {
    local missing=() package
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed' ||
            missing+=("$package")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        echo "== installing ${missing[*]}"
        apt_get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null ||
            { apt_update && apt_get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null; }
    fi
}
