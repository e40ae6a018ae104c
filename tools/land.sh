#!/usr/bin/env bash
# Lands the current branch of a worktree on main: rebase onto main, build and
# test as CI does (sanitizers, warnings as errors, the whole suite), then
# fast-forward main. Run from the worktree; one landing at a time. The
# branch is built once before the lock, so that the locked build after the
# rebase is mostly the compiler cache's. The fuzz targets are built with
# clang and run for 5 s each when the branch touches fuzz/ (CI runs them
# all on every landing). The tests run with temporary and runtime folders of
# their own and, where we may, in a network namespace of their own, so that
# worktrees testing side by side never share a pipe, a mailslot or a port.
set -euo pipefail
branch=$(git rev-parse --abbrev-ref HEAD)
main_dir=$(git worktree list --porcelain | awk '/^worktree/{print $2; exit}')
build() { "$@" bash tools/build.sh "build-land" -DVORN_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug -DVORN_WERROR=ON; }
# Under the lock the build and the suite run ahead of the other worktrees'
# builds: their load would stretch the wait of every landing queued behind
# and the suite's timing-bounded tests past their waits.
ahead=()
[[ $(id -u) -eq 0 ]] && ahead=(nice -n -10)
build
exec 9>"$main_dir/.git/land.lock"
flock 9
git rebase main
build "${ahead[@]}"
"${ahead[@]}" bash tools/isolated.sh bash -c 'cd build-land && bash ../tools/with-display.sh ctest --output-on-failure -j"$(nproc)" --timeout 600' || {
    status=$?
    (cd build-land && bash ../tools/failure-digest.sh)
    exit "$status"
}
if ! git diff --quiet main HEAD -- fuzz; then
    VORN_FUZZ_SEED=1 bash tools/isolated.sh bash tools/fuzz.sh 5
    # Worktrees share one disk; the objects stay, so the next run only relinks.
    rm -f build-fuzz/bin/fuzz_*
fi
git -C "$main_dir" merge --ff-only "$branch"
echo "landed $branch on main"
