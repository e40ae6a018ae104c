#pragma once
// Blocks that buffers give back, kept on their thread for the next buffer.
// A packet's buffer is made and released once per packet; the block just
// released is still in the processor's cache, where the allocator would
// often hand out one that is not.
#include <cstddef>

// A block of at least `size` bytes; give it back with the same size.
void* idp_takeBlock(std::size_t size);
void idp_giveBlock(void* block, std::size_t size) noexcept;
