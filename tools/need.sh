# Sourced by the scripts in tools/: `need COMMAND PACKAGE...` stops at once, naming the Debian
# package to install, when a command the script calls is missing.
need() {
  local command=$1
  shift
  if ! command -v "$command" >/dev/null 2>&1; then
    echo "${0##*/}: missing command: $command (Debian package $*; bash tools/setup.sh installs it)" >&2
    exit 127
  fi
}
