// The number of allocations through the global operator new so far in this test binary, which
// replaces that operator by a counting one (on top of malloc), so that a test can check that
// a stretch of code allocates nothing.
#pragma once

namespace tarvolk::test_support {

long long allocationCount();

}  // namespace tarvolk::test_support
