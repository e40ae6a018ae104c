#pragma once
// The lines of one bracketed section of an archive entry: after the line
// "[name]" up to "[end name]" (both matched ignoring case) or the entry's
// end.
#include <cstdint>
#include <vector>

#include "engine/runtime/shared/ref_string.h"
#include "vorn2/multifile.h"

class SectionReader {
public:
    static constexpr int kLineSize = 1024;  // with the NUL

    SectionReader(MultiFileRef* archive, const char* entry, const char* section);
    virtual ~SectionReader() = default;

    int32_t count() const { return int32_t(lines_.size()); }
    // Line i; the empty string for an index that names none.
    const RefString& getLine(int32_t i) const;

private:
    std::vector<RefString> lines_;
};
