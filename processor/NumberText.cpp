/*
 * Scans up to the exponent and counts its digits, then gives JUCE's reader either the unchanged
 * text or a copy with a shortened exponent.
 */
#include "processor/NumberText.h"

double safeDoubleValue (const juce::String& text)
{
    auto p = text.getCharPointer();
    p.incrementToEndOfWhitespace();
    const auto start = p;

    if (*p == '+' || *p == '-')
        ++p;

    while (p.isDigit())
        ++p;

    if (*p == '.')
    {
        ++p;
        while (p.isDigit())
            ++p;
    }

    if (*p != 'e' && *p != 'E')
        return text.getDoubleValue();

    auto exponent = p + 1;
    if (*exponent == '+' || *exponent == '-')
        ++exponent;

    // Leading zeros don't count: 1e00005 has one significant digit and is read unchanged.
    auto significant = exponent;
    while (*significant == '0')
        ++significant;

    int digits = 0;
    for (auto q = significant; q.isDigit(); ++q)
        ++digits;

    if (digits <= 4)
        return text.getDoubleValue();

    // The slice keeps mantissa, e and sign, so 2e-123456 becomes 2e-9999.
    return (juce::String (start, exponent) + "9999").getDoubleValue();
}
