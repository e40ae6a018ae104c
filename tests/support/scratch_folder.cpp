/*
 * Picks a root from the environment, makes a randomly named folder under it and deletes the tree
 * on request or at destruction.
 */
#include "tests/support/scratch_folder.h"

#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>

namespace fs = std::filesystem;

std::string testTempRoot() {
    for (const char* name : {"TEST_TMPDIR", "TMPDIR"}) {
        const char* v = std::getenv(name);
        if (v && *v) return v;
    }
    return "/tmp";
}

ScratchFolder::ScratchFolder(const char* tag) {
    static std::mt19937_64 random{std::random_device{}()};
    fs::path root = testTempRoot();
    std::error_code ec;
    // The result is not checked: without a usable root every create_directory below fails, and the
    // constructor ends in the throw.
    fs::create_directories(root, ec);
    // create_directory fails on an existing name: a clash picks another.
    for (int tries = 0; tries < 100; ++tries) {
        fs::path p = root / ("vorn2-" + std::string(tag) + "-" + std::to_string(random() % 100000000));
        if (fs::create_directory(p, ec)) {
            fs::permissions(p, fs::perms::owner_all, fs::perm_options::replace, ec);
            path_ = p.string();
            return;
        }
    }
    throw std::runtime_error("no scratch folder under " + root.string());
}

void ScratchFolder::remove() {
    std::error_code ec;
    // An already removed folder is no error here, so the destructor may follow an explicit
    // remove().
    fs::remove_all(path_, ec);
}

ScratchFolder::~ScratchFolder() { remove(); }
