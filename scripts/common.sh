# Shared settings of the build scripts.
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="$(nproc 2>/dev/null || echo 2)"

# configure_preset <preset> <build dir>: configures a CMake preset.  A build
# directory left configured with another generator (an older run-example.sh
# used Unix Makefiles in build/) loses its cache first: CMake refuses to
# switch generators in place.
configure_preset() {
  local preset="$1" dir="$2" generator
  if [ -f "$dir/CMakeCache.txt" ]; then
    generator=$(sed -n 's/^CMAKE_GENERATOR:INTERNAL=//p' "$dir/CMakeCache.txt")
    if [ -n "$generator" ] && [ "$generator" != Ninja ]; then
      echo "$dir was configured for $generator; configuring it afresh for Ninja"
      rm -rf "$dir/CMakeCache.txt" "$dir/CMakeFiles"
    fi
  fi
  (cd "$root" && cmake --preset "$preset" >/dev/null)
}
