/*
 * Prefixes the command with env -u, so this process's own environment stays unchanged.
 */
#include "tests/support/child_tests.h"

std::string childTestCommand(const std::string& program, const std::string& arguments) {
    return "env -u GTEST_TOTAL_SHARDS -u GTEST_SHARD_INDEX -u GTEST_SHARD_STATUS_FILE " + program + " " +
           arguments;
}
