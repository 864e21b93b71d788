// The program's allocations counted: linking allocationcount.cpp replaces
// the global operator new, so a bench can show that a path allocates
// nothing per item.
#pragma once

// Calls of operator new so far, in any thread.
long long allocationCount();
