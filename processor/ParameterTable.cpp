/*
 * Maps each parameter between its own units, the host's 0..1 positions and the text shown or
 * typed, and builds the JUCE parameters from those mappings. Every conversion is driven by the
 * parameter's index, which picks a row of limits and defaults and a mapping kind. Public functions
 * replace NaN before the internal mapping pair runs, because the clamps inside let NaN through.
 * Display and parsing work in row units, and the parser does not limit a number to its row. The
 * layout builder therefore limits typed numbers itself, and its callbacks fall back to the
 * parameter's current value when the text means nothing.
 */
#include "processor/ParameterTable.h"

#include "processor/NumberText.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double fullScaleGain = 1.9952623149688795; // 10^(6/20): position 1 is +6 dB
// The same level as silenceDb, written as a gain: 20 * log10(0.00001) = -100. Change both
// together, or the two directions of the decibel mapping stop agreeing about where silence begins.
constexpr double silenceGain = 0.00001;
constexpr double silenceDb = -100.0;

int clampIndex (int index) { return std::clamp (index, 0, numParameters - 1); }

// An index outside the table gives the first or last row, so callers can use the reference without
// a range check.
const ParameterSpec& rowAt (int index) { return parameterTable[clampIndex (index)]; }

// NaN fails both comparisons and comes back unchanged, so it has to be replaced before this is
// called.
double clamp01 (double x) { return x < 0.0 ? 0.0 : (x > 1.0 ? 1.0 : x); }

// Position to value, in double precision. valueToNormalisedImpl is the inverse and has the same
// cases, so a change to a curve here needs the matching change there.
double normalisedToValueImpl (int index, double p)
{
    const auto& row = rowAt (index);
    const auto lo = row.minimum;
    const auto hi = row.maximum;
    p = clamp01 (p);

    switch (parameterKinds[clampIndex (index)])
    {
        // Gives the lower values more of the travel: position 0.5 reaches only a quarter of the
        // way from lo to hi.
        case Squared:
            return lo + (hi - lo) * p * p;

        // Two logarithmic halves that meet at a ratio of 1 in the centre. With limits 0.1 and 10,
        // position 0.25 gives 0.1 * 10^0.5 = 0.316, 0.5 gives 1 and 0.75 gives 3.16. The formula
        // needs lo above zero, and lo and hi on opposite sides of 1.
        case RatioLog:
            if (p < 0.5)
                return lo * std::pow (1.0 / lo, 2.0 * p);
            return std::pow (hi, 2.0 * (p - 0.5));

        // The square of the position scales the gain, and the row's limits play no part. Position
        // 0.5 gives 0.25 * 1.995 = 0.499, about -6 dB.
        case Decibel:
        {
            const auto gain = p * p * fullScaleGain;
            // Position 0 has a gain of 0, whose logarithm is minus infinity. The silence test
            // turns that, and anything quieter than -100 dB, into a finite -100.
            return gain <= silenceGain ? silenceDb : 20.0 * std::log10 (gain);
        }

        case Linear:
        case Choice:
        case Toggle:
        default:
            return lo + (hi - lo) * p;
    }
}

double valueToNormalisedImpl (int index, double v)
{
    const auto& row = rowAt (index);
    const auto lo = row.minimum;
    const auto hi = row.maximum;

    switch (parameterKinds[clampIndex (index)])
    {
        case Squared:
            // Clamping before the root matters: a value below lo would otherwise give the square
            // root of a negative number, which is NaN.
            return std::sqrt (clamp01 ((v - lo) / (hi - lo)));

        // Inverse of the two halves. With a lower limit of 0.1, 0.316 gives 0.5 * log(3.16) /
        // log(10) = 0.25. Values outside the row are first moved to lo or hi, which also keeps
        // zero and negative input away from the logarithm.
        case RatioLog:
            if (v < 1.0)
                return 0.5 * std::log (std::max (lo, v) / lo) / std::log (1.0 / lo);
            return 0.5 * std::log (std::min (hi, v)) / std::log (hi) + 0.5;

        // Undoes the squared gain: 0 dB is 1 / 1.995 = 0.501 of full scale, and its root puts it
        // at position 0.708. Levels above +6 dB stay at position 1.
        case Decibel:
            if (v <= silenceDb)
                return 0.0;
            return clamp01 (std::sqrt (clamp01 (std::pow (10.0, v / 20.0) / fullScaleGain)));

        case Linear:
        case Choice:
        case Toggle:
        default:
            return clamp01 ((v - lo) / (hi - lo));
    }
}

// Rounds halves away from zero; values beyond the 64-bit range saturate instead of
// overflowing.
juce::int64 roundedInteger (double value)
{
    // The limits of 9.0e18 lie just inside the 64-bit range, which ends near 9.22e18, so the final
    // cast always fits for a number. NaN passes both tests, so valueToText removes it beforehand.
    const auto r = std::round (value);
    if (r >= 9.0e18)
        return (juce::int64) 9000000000000000000LL;
    if (r <= -9.0e18)
        return (juce::int64) -9000000000000000000LL;
    return (juce::int64) r;
}

// Fixed-point text with exactly `decimals` digits. A value that rounds to zero prints as
// plain zero, never "-0.0": the float round trip of 0 dB lands a hair below zero.
juce::String fixedText (double value, int decimals)
{
    // Half of the last digit shown: with one decimal it is 0.05, so -0.04 becomes 0 and prints as
    // "0.0", while -0.06 still prints as "-0.1".
    const auto halfStep = 0.5 * std::pow (10.0, -decimals);
    if (std::abs (value) < halfStep)
        value = 0.0;
    return juce::String (value, decimals);
}

juce::String frequencyText (double hz)
{
    if (hz >= 1000.0)
        return fixedText (hz / 1000.0, 2) + " kHz";
    return juce::String (roundedInteger (hz)) + " Hz";
}

// Display texts have no row for non-finite values; show them as the value the parameter
// would actually take.
double sanitisedForDisplay (int index, double value)
{
    // NaN must go first, because the threshold tests and the integer cast in valueToText have no
    // meaningful result for it.
    if (std::isnan (value))
        return rowAt (index).defaultValue;
    if (std::isinf (value))
        return value > 0 ? 1.0e300 : -1.0e300;
    return value;
}

// Lets one sign and one point pass, then insists on a digit: "-.5" is accepted, "-inf", "+" and
// "." are not. Without this check, text that holds no number would go on to the number reader.
bool startsWithNumber (const juce::String& s)
{
    auto p = s.getCharPointer();
    if (*p == '+' || *p == '-')
        ++p;
    if (*p == '.')
        ++p;
    return juce::CharacterFunctions::isDigit (*p);
}

// Splits "4.5 kHz" into 4.5 and "khz". The number is read locale-independently.
struct NumberAndSuffix
{
    double number;
    juce::String suffix;
};

std::optional<NumberAndSuffix> splitNumber (const juce::String& text)
{
    if (! startsWithNumber (text))
        return std::nullopt;

    int end = 0;
    const int length = text.length();
    if (text[end] == '+' || text[end] == '-')
        ++end;
    while (end < length && juce::CharacterFunctions::isDigit (text[end]))
        ++end;
    if (end < length && text[end] == '.')
    {
        ++end;
        while (end < length && juce::CharacterFunctions::isDigit (text[end]))
            ++end;
    }
    // An exponent belongs to the number only if a digit follows, with or without a sign. "1e3" is
    // taken whole, while in "2em" the scan stops after the 2 and "em" stays as the suffix.
    if (end < length && (text[end] == 'e' || text[end] == 'E'))
    {
        int e = end + 1;
        if (e < length && (text[e] == '+' || text[e] == '-'))
            ++e;
        if (e < length && juce::CharacterFunctions::isDigit (text[e]))
        {
            end = e;
            while (end < length && juce::CharacterFunctions::isDigit (text[end]))
                ++end;
        }
    }

    const auto number = safeDoubleValue (text.substring (0, end));
    if (! std::isfinite (number))
        return std::nullopt;
    return NumberAndSuffix { number, text.substring (end).trim().toLowerCase() };
}

// Whole names are tried across the entire list before first words, so an exact name wins even when
// an earlier entry starts with the same word. Among equal matches the lowest index is returned.
std::optional<int> choiceIndexFromText (const juce::String& text, const char* const* names, int count)
{
    for (int i = 0; i < count; ++i)
        if (text.equalsIgnoreCase (names[i]))
            return i;

    // "eco", "studio", "ultra": the first word of a name is enough.
    for (int i = 0; i < count; ++i)
        if (text.isNotEmpty() && juce::String (names[i]).upToFirstOccurrenceOf (" ", false, false).equalsIgnoreCase (text))
            return i;

    return std::nullopt;
}

// Expects text already in lower case. Digits are left to the caller: the on/off rows read "1" and
// "0" through the number parser, and the precision row tests for them itself.
std::optional<bool> switchFromText (const juce::String& lower)
{
    if (lower == "on" || lower == "yes" || lower == "true")
        return true;
    if (lower == "off" || lower == "no" || lower == "false")
        return false;
    return std::nullopt;
}
} // namespace

juce::String parameterIdAt (int index)
{
    return rowAt (index).id;
}

int parameterMappingKind (int index)
{
    // Unlike rowAt, an index outside the table is not moved to the nearest row here; it reports
    // Linear.
    if (index < 0 || index >= numParameters)
        return Linear;
    return parameterKinds[index];
}

float normalisedToValue (int index, float normalised)
{
    // Only NaN needs handling here. An infinite position is brought to 0 or 1 by the clamp in the
    // mapping.
    if (std::isnan (normalised))
        return (float) rowAt (index).defaultValue;
    return (float) normalisedToValueImpl (index, (double) normalised);
}

float valueToNormalised (int index, float value)
{
    if (std::isnan (value))
        value = (float) rowAt (index).defaultValue;
    return (float) valueToNormalisedImpl (index, (double) value);
}

float clampToRange (int index, float value)
{
    const auto& row = rowAt (index);
    // This test has to come first: every comparison with NaN is false, so the limits below would
    // hand NaN back.
    if (std::isnan (value))
        return (float) row.defaultValue;
    // The limits are compared as floats because the result is a float, so a value at the edge
    // equals the converted limit exactly.
    if (value < (float) row.minimum)
        return (float) row.minimum;
    return std::min (value, (float) row.maximum);
}

// Takes the value in row units, not a 0..1 position. Texts written here should stay readable by
// textToValue, which handles the same units and keywords.
juce::String valueToText (int index, double value)
{
    value = sanitisedForDisplay (index, value);

    switch (index)
    {
        case ParamIndex::type:
        {
            const auto r = roundedInteger (value);
            // A room type outside the list gives empty text, whereas a quality outside its list
            // shows the nearest name.
            return (r >= 0 && r < numRoomTypes) ? juce::String (roomTypeNames[r]) : juce::String();
        }
        case ParamIndex::decay:
            // Two decimals below 10 and one from there on: 4.5 shows as "4.50 s" and 12.34 as
            // "12.3 s".
            return fixedText (value, value < 10.0 ? 2 : 1) + " s";
        case ParamIndex::size:
            return fixedText (value, 1) + " m";
        case ParamIndex::predelay:
        case ParamIndex::echoSize:
            return juce::String (roundedInteger (value)) + " ms";
        case ParamIndex::ratioLo:
        case ParamIndex::ratioMid:
        case ParamIndex::ratioHi:
            return fixedText (value, 2) + "x";
        case ParamIndex::xoverLo:
        case ParamIndex::xoverHi:
            return frequencyText (value);
        case ParamIndex::width:
            // The degree sign is built from its code point because a juce::String made from a
            // plain char literal expects ASCII.
            return juce::String (roundedInteger (value)) + juce::String::charToString ((juce::juce_wchar) 0x00b0);
        case ParamIndex::loCut:
            // The bottom of the low cut's travel reads as "Off", so 20.4 shows no frequency. The
            // high cut does the same at its top end.
            return value < 21.0 ? juce::String ("Off") : frequencyText (value);
        case ParamIndex::hiCut:
            return value > 19999.0 ? juce::String ("Off") : frequencyText (value);
        case ParamIndex::quality:
            // Clamped while still 64 bits wide, since a saturated result such as 9e18 would not
            // survive conversion to int before the clamp.
            return qualityNames[std::clamp<juce::int64> (roundedInteger (value), 0, numQualities - 1)];
        case ParamIndex::precision:
            // The row counts in bits, and 48 is the midpoint between 32 and 64.
            return value >= 48.0 ? "64-bit" : "32-bit";
        case ParamIndex::dryDb:
        case ParamIndex::wetDb:
            return value <= silenceDb ? juce::String ("-inf dB") : fixedText (value, 1) + " dB";
        case ParamIndex::dryOn:
        case ParamIndex::wetOn:
            return value >= 0.5 ? "On" : "Off";
        default:
            return juce::String (roundedInteger (value)) + " %";
    }
}

// Keywords are tried first, then a number with an optional unit. The result is in row units and
// may lie outside the row, so a caller has to limit it.
std::optional<double> textToValue (int index, const juce::String& rawText)
{
    index = clampIndex (index);
    const auto text = rawText.trim();
    const auto lower = text.toLowerCase();
    const auto& row = rowAt (index);

    if (index == ParamIndex::type)
    {
        // Text that matches no name falls through to the number parser, so "2" selects entry 2.
        if (auto choice = choiceIndexFromText (text, roomTypeNames, numRoomTypes))
            return (double) *choice;
    }
    else if (index == ParamIndex::quality)
    {
        if (auto choice = choiceIndexFromText (text, qualityNames, numQualities))
            return (double) *choice;
    }
    else if (index == ParamIndex::precision)
    {
        // The bit depths, and the words and digits of a switch (JUCE's own two-state
        // parameters read "1" as on, which is 64-bit here). Nothing else names a precision.
        if (lower == "64" || lower == "64-bit" || lower == "64 bit" || lower == "1")
            return 64.0;
        if (lower == "32" || lower == "32-bit" || lower == "32 bit" || lower == "0")
            return 32.0;
        if (auto on = switchFromText (lower))
            return *on ? 64.0 : 32.0;
        return std::nullopt;
    }
    else if (index == ParamIndex::dryOn || index == ParamIndex::wetOn)
    {
        if (auto on = switchFromText (lower))
            return *on ? 1.0 : 0.0;
    }
    else if (index == ParamIndex::loCut && lower == "off")
    {
        // "Off" has no number of its own: it stands for the lowest low cut here, and for the
        // highest high cut in the next branch.
        return row.minimum;
    }
    else if (index == ParamIndex::hiCut && lower == "off")
    {
        return row.maximum;
    }
    else if ((index == ParamIndex::dryDb || index == ParamIndex::wetDb)
             && (lower.startsWith ("-inf") || lower == "off"))
    {
        // Has to be settled before the number parser, which rejects "-inf" because no digit
        // follows the sign.
        return silenceDb;
    }

    const auto parsed = splitNumber (lower);
    if (! parsed)
        return std::nullopt;

    auto value = parsed->number;
    const auto& suffix = parsed->suffix;

    // Brings a typed unit to the unit of the row: "4k" becomes 4000 Hz, "250 ms" of decay becomes
    // 0.25 s and "0.25 s" of predelay becomes 250 ms. Any other suffix is ignored, so the bare
    // number counts as already being in row units.
    switch (index)
    {
        case ParamIndex::xoverLo:
        case ParamIndex::xoverHi:
        case ParamIndex::loCut:
        case ParamIndex::hiCut:
            if (suffix.startsWith ("k"))
                value *= 1000.0;
            break;
        case ParamIndex::decay:
            if (suffix.startsWith ("ms"))
                value /= 1000.0;
            break;
        case ParamIndex::predelay:
        case ParamIndex::echoSize:
            if (suffix == "s" || suffix.startsWith ("sec"))
                value *= 1000.0;
            break;
        default:
            break;
    }

    // "1e308 kHz" is a number only until its unit scales it.
    if (! std::isfinite (value))
        return std::nullopt;
    return value;
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (int index = 0; index < numParameters; ++index)
    {
        const auto& row = parameterTable[index];
        // The id is also the attribute name under which PresetManager stores and looks up the
        // value, so renaming it cuts the link to saved presets. The 1 is JUCE's version hint.
        const juce::ParameterID parameterID { row.id, 1 };
        const juce::String name (row.name);

        // Typed text that names nothing leaves the parameter where it is. The text functions
        // need the parameter they belong to, which exists only after construction.
        if (parameterKinds[index] == Choice)
        {
            // A shared slot for a pointer that does not own the parameter. The callback is copied
            // into the parameter before the parameter's address is known; sharing the slot lets
            // that copy see the address filled in later, where a captured plain pointer would stay
            // null.
            auto owner = std::make_shared<juce::AudioParameterChoice*> (nullptr);
            juce::StringArray labels;
            // One label for each whole value from 0 up to and including the maximum, so the choice
            // index and the row value are the same number.
            for (int k = 0; k <= (int) row.maximum; ++k)
                labels.add (valueToText (index, k));

            auto attributes = juce::AudioParameterChoiceAttributes()
                                  .withLabel ({})
                                  .withCategory (juce::AudioProcessorParameter::genericParameter)
                                  .withAutomatable (true)
                                  .withMeta (false)
                                  .withInverted (false)
                                  .withValueFromStringFunction ([index, labels, owner] (const juce::String& text)
                                                                {
                                                                    // Limited while still a double, so a huge typed
                                                                    // number cannot overflow the int. With three labels,
                                                                    // "7" selects index 2 and "1.4" selects index 1.
                                                                    if (const auto v = textToValue (index, text))
                                                                        return (int) std::clamp (std::round (*v), 0.0, (double) labels.size() - 1);
                                                                    return *owner != nullptr ? (*owner)->getIndex()
                                                                                             : (int) parameterTable[index].defaultValue; });

            auto parameter = std::make_unique<juce::AudioParameterChoice> (parameterID, name, labels, (int) row.defaultValue, attributes);
            *owner = parameter.get();
            // The slot must be filled before this move, which leaves the unique pointer empty. The
            // layout now owns the parameter.
            layout.add (std::move (parameter));
        }
        else if (parameterKinds[index] == Toggle)
        {
            // Typed precision arrives as 32 or 64, the other switches as 0 or 1. The parameter
            // itself holds just on or off, which is why PresetManager converts precision to 1 or 0
            // when applying a preset and back to 64 or 32 when saving.
            const auto threshold = index == ParamIndex::precision ? 48.0 : 0.5;
            const bool defaultOn = row.defaultValue >= threshold;
            auto owner = std::make_shared<juce::AudioParameterBool*> (nullptr);
            auto attributes = juce::AudioParameterBoolAttributes()
                                  .withLabel ({})
                                  .withCategory (juce::AudioProcessorParameter::genericParameter)
                                  .withAutomatable (true)
                                  .withMeta (false)
                                  .withInverted (false)
                                  .withValueFromStringFunction ([index, threshold, defaultOn, owner] (const juce::String& text)
                                                                {
                                                                    if (const auto v = textToValue (index, text))
                                                                        return *v >= threshold;
                                                                    return *owner != nullptr ? (*owner)->get() : defaultOn; });

            auto parameter = std::make_unique<juce::AudioParameterBool> (parameterID, name, defaultOn, attributes);
            *owner = parameter.get();
            layout.add (std::move (parameter));
        }
        else
        {
            // The three functions ignore the limits JUCE passes in and look up the row by index,
            // captured by value because they outlive the loop. The last one is the snapping rule:
            // applyPreset goes through it, so a preset value outside the row ends at the nearer
            // limit.
            juce::NormalisableRange<float> range ((float) row.minimum,
                                                  (float) row.maximum,
                                                  [index] (float, float, float p)
                                                  { return normalisedToValue (index, p); },
                                                  [index] (float, float, float v)
                                                  { return valueToNormalised (index, v); },
                                                  [index] (float, float, float v)
                                                  { return clampToRange (index, v); });

            auto owner = std::make_shared<juce::AudioParameterFloat*> (nullptr);

            auto attributes = juce::AudioParameterFloatAttributes()
                                  .withLabel ({})
                                  .withCategory (juce::AudioProcessorParameter::genericParameter)
                                  .withAutomatable (true)
                                  .withMeta (false)
                                  .withInverted (false)
                                  .withStringFromValueFunction ([index] (float value, int)
                                                                { return valueToText (index, value); })
                                  .withValueFromStringFunction ([index, owner] (const juce::String& text)
                                                                {
                                                                    // textToValue does not apply the row's limits, so
                                                                    // the typed number is clamped here.
                                                                    if (const auto v = textToValue (index, text))
                                                                        return clampToRange (index, (float) *v);
                                                                    return *owner != nullptr ? (*owner)->get()
                                                                                             : (float) parameterTable[index].defaultValue; });

            // The dry level starts at 0 dB regardless of its row's default; the other continuous
            // parameters start at the table's value.
            const auto defaultValue = index == ParamIndex::dryDb ? 0.0f : (float) row.defaultValue;
            auto parameter = std::make_unique<juce::AudioParameterFloat> (parameterID, name, range, defaultValue, attributes);
            *owner = parameter.get();
            layout.add (std::move (parameter));
        }
    }

    return layout;
}
