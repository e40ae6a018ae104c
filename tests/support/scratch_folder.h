#pragma once
// A folder of one test's own under $TEST_TMPDIR (else $TMPDIR, else /tmp),
// so that repeats, shards and runs side by side never share a file. It goes,
// with everything in it, when the object does.
#include <string>

class ScratchFolder {
public:
    explicit ScratchFolder(const char* tag = "test");
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& path() const { return path_; }
    // The path of an entry inside the folder.
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    // Removes the folder now, for a child process that ends without
    // unwinding (a death test's).
    void remove();

private:
    std::string path_;
};

// Where the tests' temporary files go.
std::string testTempRoot();
