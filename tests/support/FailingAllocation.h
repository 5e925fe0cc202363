#pragma once

// The program's operator new, replaced so that a test can make an allocation
// fail where no other input reaches: on the thread that arms it, the next
// allocation raises std::bad_alloc; every other one is the C library's.

// Arms the failure for the calling thread's next allocation.
void FailNextAllocation();
// Whether the armed failure is still waiting for an allocation.
bool AllocationFailurePending();
