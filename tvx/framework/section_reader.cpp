#include "tvx/framework/section_reader.h"

#include <string>

#include "engine/runtime/shared/text_compare.h"
#include "tvx/framework/stream_lines.h"

SectionReader::SectionReader(MultiFileRef* archive, const char* entry, const char* section) {
    if (!archive || !entry || !section) return;
    GenericIORef* stream = MultiFile_ReadFile(archive, entry);
    if (!stream) return;
    std::string start = std::string("[") + section + "]";
    std::string stop = std::string("[end ") + section + "]";
    char line[kLineSize];
    bool inside = false;
    while (readStreamLine(stream, line, sizeof line)) {
        if (!inside) {
            inside = textCompareNoCase(line, start.c_str()) == 0;
            continue;
        }
        if (textCompareNoCase(line, stop.c_str()) == 0) break;
        lines_.emplace_back(line);
    }
    MultiFile_CloseFile(archive, stream);
}

const RefString& SectionReader::getLine(int32_t i) const {
    if (i < 0 || i >= count()) return RefString::empty();
    return lines_[size_t(i)];
}
