# apt_get ARGS...: apt-get as the CI scripts run it, sourced by them: no
# questions, no standard input, and waiting for another apt-get's lock
# rather than failing on it.
apt_get() {
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 "$@" </dev/null
}
