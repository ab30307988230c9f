// Text that a host or a user types into a parameter: any bytes, for any row (and rows out of
// range, which the table clamps). Every parsed value must be finite, every parameter must
// stay finite and inside its range whatever it is given, and a parameter's own display text
// must read back to the value it shows, to within the text's resolution.

#include "FuzzSupport.h"
#include "processor/ParameterTable.h"
#include "support/ParameterHost.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstring>

namespace
{
ParameterHost* host = nullptr;

// How far a value may move when it is shown as text and read back: half a step of the last
// digit shown, and the ends that the texts "Off" and "-inf dB" stand for.
double textResolution (int index, double value)
{
    const auto floatSlack = 1.0e-5 * std::abs (value) + 1.0e-6;
    auto frequencyStep = [] (double hz)
    { return hz >= 999.5 ? 5.0 : 0.5; };

    switch (index)
    {
        case ParamIndex::decay:
            return (value < 10.0 ? 0.005 : 0.05) + floatSlack;
        case ParamIndex::size:
            return 0.05 + floatSlack;
        case ParamIndex::ratioLo:
        case ParamIndex::ratioMid:
        case ParamIndex::ratioHi:
            return 0.005 + floatSlack;
        case ParamIndex::xoverLo:
        case ParamIndex::xoverHi:
            return frequencyStep (value) + floatSlack;
        case ParamIndex::loCut:
            return (value < 21.0 ? 1.0 : frequencyStep (value)) + floatSlack;
        case ParamIndex::hiCut:
            return (value > 19999.0 ? 1.0 : frequencyStep (value)) + floatSlack;
        case ParamIndex::dryDb:
        case ParamIndex::wetDb:
            return 0.05 + floatSlack;
        default:
            return 0.5 + floatSlack;
    }
}

void checkParsedText (int index, const juce::String& text)
{
    if (const auto value = textToValue (index, text))
        KELM_FUZZ_CHECK (std::isfinite (*value), "row %d parsed \"%s\" as %g", index, text.toRawUTF8(), *value);

    const auto row = juce::jlimit (0, numParameters - 1, index);
    auto& parameter = host->parameter (row);
    const auto& spec = parameterTable[row];

    const auto before = host->rawValue (row);
    const auto normalised = parameter.getValueForText (text);
    KELM_FUZZ_CHECK (std::isfinite (normalised) && normalised >= 0.0f && normalised <= 1.0f,
                     "%s: \"%s\" gave the position %g",
                     spec.id,
                     text.toRawUTF8(),
                     (double) normalised);

    parameter.setValueNotifyingHost (normalised);
    const auto raw = host->rawValue (row);
    const auto lowest = parameterKinds[row] == Toggle ? 0.0 : spec.minimum;
    const auto highest = parameterKinds[row] == Toggle ? 1.0 : spec.maximum;
    KELM_FUZZ_CHECK (std::isfinite (raw) && raw >= lowest && raw <= highest,
                     "%s: \"%s\" set the value %g, outside %g..%g",
                     spec.id,
                     text.toRawUTF8(),
                     (double) raw,
                     lowest,
                     highest);

    // Text that names nothing is a typing mistake: the setting stays (a float row within the
    // rounding of its own mapping there and back).
    if (! textToValue (row, text).has_value())
    {
        const auto slack = parameterKinds[row] == Choice || parameterKinds[row] == Toggle ? 0.0 : 1e-5 * std::max (1.0, std::abs ((double) before));
        KELM_FUZZ_CHECK (std::abs ((double) raw - (double) before) <= slack,
                         "%s: \"%s\" names nothing, yet moved the value from %.9g to %.9g %s",
                         spec.id,
                         text.toRawUTF8(),
                         (double) before,
                         (double) raw,
                         spec.unit);
    }
}

void checkDisplayRoundTrip (int row, float position)
{
    auto& parameter = host->parameter (row);
    const auto& spec = parameterTable[row];
    const auto shown = parameter.getText (position, 1024);
    const auto readBack = parameter.getValueForText (shown);

    if (parameterKinds[row] == Toggle)
    {
        KELM_FUZZ_CHECK ((readBack >= 0.5f) == (position >= 0.5f),
                         "%s: \"%s\" (position %g) read back as position %g",
                         spec.id,
                         shown.toRawUTF8(),
                         (double) position,
                         (double) readBack);
        return;
    }

    const auto value = (double) parameter.convertFrom0to1 (position);
    const auto back = (double) parameter.convertFrom0to1 (readBack);

    if (parameterKinds[row] == Choice)
    {
        KELM_FUZZ_CHECK (std::lround (value) == std::lround (back),
                         "%s: \"%s\" (choice %g) read back as choice %g",
                         spec.id,
                         shown.toRawUTF8(),
                         value,
                         back);
        return;
    }

    KELM_FUZZ_CHECK (std::abs (back - value) <= textResolution (row, value),
                     "%s: %.9g %s shows \"%s\", which reads back as %.9g %s",
                     spec.id,
                     value,
                     spec.unit,
                     shown.toRawUTF8(),
                     back,
                     spec.unit);
}

void checkValueText (int index, double value)
{
    const auto text = valueToText (index, value);
    const auto row = juce::jlimit (0, numParameters - 1, index);

    // Inside the range, every display text of the table's own rows is one it can read back.
    if (index == row && std::isfinite (value) && value >= parameterTable[row].minimum
        && value <= parameterTable[row].maximum)
    {
        const auto back = textToValue (row, text);
        KELM_FUZZ_CHECK (back.has_value(),
                         "%s: %.9g shows \"%s\", which does not read back",
                         parameterTable[row].id,
                         value,
                         text.toRawUTF8());
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzz::startJuce();
    host = new ParameterHost();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    FuzzedDataProvider input (data, size);

    const auto index = input.ConsumeIntegralInRange<int> (-2, numParameters + 1);
    const auto position = input.ConsumeProbability<float>();

    // Any bit pattern, NaN and infinities included.
    double anyValue = 0.0;
    const auto valueBytes = input.ConsumeBytes<uint8_t> (sizeof (double));
    if (! valueBytes.empty())
        std::memcpy (&anyValue, valueBytes.data(), valueBytes.size());

    // juce::String trusts its UTF-8: a truncated sequence makes it read past the end. Text
    // reaches a parameter through the host's UTF-16 strings or an XML parser, both valid.
    const auto textBytes = input.ConsumeRemainingBytes<char>();
    if (! juce::CharPointer_UTF8::isValidString (textBytes.data(), (int) textBytes.size()))
        return -1;
    const auto text = juce::String::fromUTF8 (textBytes.data(), (int) textBytes.size());

    checkParsedText (index, text);
    checkValueText (index, anyValue);

    const auto row = juce::jlimit (0, numParameters - 1, index);
    checkDisplayRoundTrip (row, position);
    checkValueText (row, parameterTable[row].minimum + (double) position * (parameterTable[row].maximum - parameterTable[row].minimum));
    return 0;
}
