#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and UndefinedBehaviorSanitizer, runs every test.
# Suites whose threads meet also run under ThreadSanitizer first.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
qh_install_missing

# The processors this run may use: nproc counts the machine's, a container's CPU quota may
# allow fewer. Window tests overbooked past the quota starve their draw threads past the waits.
cpus=$(nproc)
quota=
if [ -r /sys/fs/cgroup/cpu.max ]; then
  read -r q p < /sys/fs/cgroup/cpu.max || true
  if [ "${q:-max}" != max ]; then quota=$(( (q + p - 1) / p )); fi
elif [ -r /sys/fs/cgroup/cpu/cpu.cfs_quota_us ] && [ -r /sys/fs/cgroup/cpu/cpu.cfs_period_us ]; then
  q=$(cat /sys/fs/cgroup/cpu/cpu.cfs_quota_us)
  p=$(cat /sys/fs/cgroup/cpu/cpu.cfs_period_us)
  if [ "$q" -gt 0 ]; then quota=$(( (q + p - 1) / p )); fi
fi
if [ -n "$quota" ] && [ "$quota" -ge 1 ] && [ "$quota" -lt "$cpus" ]; then cpus=$quota; fi
jobs=${QH_JOBS:-$cpus}
echo "test.sh: $jobs parallel jobs (nproc $(nproc)${quota:+, CPU quota $quota})"
export QT_QPA_PLATFORM=offscreen
export QH_SOURCE_DIR=$PWD

# ThreadSanitizer: only the suites marked TSAN in their CMakeLists are built in that configuration.
tsan=${QH_TSAN_BUILD_DIR:-build/tsan}
# Line tables are all the reports need (-g1), at a fraction of full debug information's cost.
# -Og compiles the product in three quarters of -O1's time and runs it about as fast.
cmake -S . -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQH_SANITIZE_THREAD=ON \
  -DCMAKE_CXX_FLAGS_DEBUG="-Og -g1" -DQH_TEST_FLAGS="-O0" -DQH_BUILD_BENCH=OFF >/dev/null
cmake --build "$tsan" -j "$jobs" --target qh_tsan_suites
# ctest there runs only those suites, each with its filter.
(cd "$tsan" && TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1} \
  ctest --output-on-failure -j "$jobs" --timeout 600)

build=${QH_BUILD_DIR:-build/asan}
# The product is optimised (-Og) so that the heavier tests run fast; test and benchmark code
# is not (-O0 compiles it in half the time under the sanitizers). Test code also leaves out
# the per-access pointer checks (null, alignment, object size), a third of its compile time:
# the product's own code keeps them, and AddressSanitizer still reports null and
# out-of-bounds accesses in test code.
# Benchmarks are only compiled here, to keep them building: their numbers come from a Release build.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQH_SANITIZE=ON \
  -DCMAKE_CXX_FLAGS_DEBUG="-Og -g1" -DQH_TEST_FLAGS="-O0;-fno-sanitize=null,alignment,object-size" \
  -DQH_BUILD_BENCH=ON -DQH_LINK_BENCH=OFF >/dev/null
cmake --build "$build" -j "$jobs"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan.supp:print_suppressions=0}
cd "$build"
ctest --output-on-failure -j "$jobs" --timeout 600
