#pragma once

#include <cstring>

// Whether two values are the same to the last bit: NaN payloads and the sign of zero count,
// which == ignores. The engine's speed work must leave every output bit as it was.
template <typename Sample>
bool sameBits (Sample a, Sample b)
{
    return std::memcmp (&a, &b, sizeof (Sample)) == 0;
}
