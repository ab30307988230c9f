#pragma once

#include <cstdint>

// Bytes that this program's global operator new has handed out and operator delete has not
// yet taken back, from every thread: bench/HeldBytes.cpp replaces the global allocation
// operators of the benchmark program. The engine's memory is what this grows by from before
// it is made until it is prepared.
std::int64_t heldBytes() noexcept;
