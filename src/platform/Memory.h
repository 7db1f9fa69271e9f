// What the program does with memory it no longer uses.
#pragma once

namespace platform {

// Hands the memory the allocator keeps free (after a large import, say) back
// to the system, so that a program that runs for months goes back to its
// idle size between cycles. Costs a few milliseconds; call it when idle.
void ReturnFreeMemory();

} // namespace platform
