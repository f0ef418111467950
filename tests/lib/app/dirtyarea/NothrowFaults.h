// Failing the nothrow allocations of this test program on purpose.
#pragma once

// Counts the nothrow allocations from now on and fails the one numbered failAt (from 0);
// a negative number stops counting and failing.
void FailNothrowAllocation(long failAt);
long NothrowAllocationsSeen();
