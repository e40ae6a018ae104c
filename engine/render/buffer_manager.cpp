#include "engine/render/buffer_manager.h"

r_BufferManager* bufferManager = nullptr;
