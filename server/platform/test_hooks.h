// For tests only: moments inside the platform where a test may step in.
// Null outside tests.
#pragma once

#include <cstddef>

namespace dremo::test_hooks {

// Called by share_snapshot once further connection `shard` (1, 2, ...) is
// in its snapshot, before the next is taken. Returning false gives that
// connection back and takes no more.
extern bool (*shard_opened)(std::size_t shard);

}  // namespace dremo::test_hooks
