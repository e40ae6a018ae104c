#!/usr/bin/env bash
# Lands the current branch of a worktree on main: rebase onto main, build and
# test, then fast-forward main. Run from the worktree; one landing at a time.
set -euo pipefail
branch=$(git rev-parse --abbrev-ref HEAD)
main_dir=$(git worktree list --porcelain | awk '/^worktree/{print $2; exit}')
exec 9>"$main_dir/.git/land.lock"
flock 9
git rebase main
bash tools/build.sh "build-land" -DVORN_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
(cd build-land && bash ../tools/with-display.sh ctest --output-on-failure -j8 --timeout 600)
git -C "$main_dir" merge --ff-only "$branch"
echo "landed $branch on main"
