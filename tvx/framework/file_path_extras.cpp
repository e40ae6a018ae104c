#include "tvx/framework/file_path_extras.h"

#include "platform/files.h"
#include "tvx/framework/ref_string_ops.h"

RefString filePathDirectory(const FilePath& path) {
    return refstring::fromBuffer(path.path(), int32_t(path.name() - path.path()));
}

bool setExtensionAndCheck(FilePath& path, const char* extension) {
    path.setExtension(extension);
    return plat::fileExists(path.path());
}
