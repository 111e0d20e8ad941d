#pragma once

namespace mcp::detail {

// Hands the heap's wholly free pages back to the system. The allocator keeps what a program
// frees for its next allocations, and gives back only what lies at the heap's end: a big value
// released piece by piece while its typed form is built, which takes fresh memory of its own,
// would otherwise stay resident beside it.
void returnFreeMemory() noexcept;

}  // namespace mcp::detail
