/*
 * Loads the built VST3 bundle through JUCE's hosting code and checks what a host sees through the
 * wrapper: identity, parameters, program name, audio, state and allocations. The fixture expects a
 * single class in the bundle, keeps its description and opens a new instance for each test; tests
 * that restore or compare open a second one from the same description. Audio tests configure and
 * prepare an instance before its first block and release it after the last. The trailer tests
 * reach below the host's own state: they unwrap the component state, alter it and wrap it again
 * for the second instance.
 */
#include "processor/ParameterTable.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstunits.h>

#include <cmath>
#include <cstdint>

namespace
{
juce::File bundle()
{
    return juce::File (KELM_VST3_BUNDLE);
}

class Vst3Host : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (bundle().isDirectory()) << bundle().getFullPathName();

        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile (types, bundle().getFullPathName());
        ASSERT_EQ (types.size(), 1) << "classes found in " << bundle().getFullPathName();
        // Copied, because the array deletes its descriptions when SetUp returns, while
        // createInstance() needs this one throughout the test.
        description = *types[0];

        instance = createInstance();
        ASSERT_NE (instance, nullptr);
    }

    // Returns null on failure. The check inside is a non-fatal one, since gtest's fatal assertions
    // work only in functions that return void, so callers must assert on the result before they
    // use it.
    std::unique_ptr<juce::AudioPluginInstance> createInstance()
    {
        juce::String error;
        auto created = format.createInstanceFromDescription (description, 48000.0, 512, error);
        EXPECT_NE (created, nullptr) << error;
        return created;
    }

    juce::VST3PluginFormat format;
    juce::PluginDescription description;
    std::unique_ptr<juce::AudioPluginInstance> instance;
};

TEST_F (Vst3Host, IdentityAsTheHostSeesIt)
{
    EXPECT_EQ (description.name, "KelmReverb");
    EXPECT_EQ (description.manufacturerName, "Kelm");
    EXPECT_EQ (description.category, "Fx|Reverb");
    EXPECT_EQ (description.version, "1.0.3");
    EXPECT_FALSE (description.isInstrument);
    EXPECT_EQ (description.numInputChannels, 2);
    EXPECT_EQ (description.numOutputChannels, 2);
    EXPECT_EQ (instance->getLatencySamples(), 0);
    EXPECT_FALSE (instance->acceptsMidi());
}

TEST_F (Vst3Host, ParametersInTableOrderWithTheirTexts)
{
    const auto& parameters = instance->getParameters();
    // At least this many, not exactly: the wrapper may publish parameters beyond the table, such
    // as its bypass switch. Those of the table must come first and in table order, because the
    // tests index both lists with the same number.
    ASSERT_GE (parameters.size(), numParameters);

    for (int index = 0; index < numParameters; ++index)
    {
        SCOPED_TRACE (parameterTable[index].id);
        auto* p = parameters[index];
        EXPECT_EQ (p->getName (100), parameterTable[index].name);
        EXPECT_TRUE (p->isAutomatable());
    }

    // A few default texts exactly as a host shows them.
    EXPECT_EQ (parameters[ParamIndex::decay]->getCurrentValueAsText(), "5.00 s");
    EXPECT_EQ (parameters[ParamIndex::type]->getCurrentValueAsText(), "Open");
    EXPECT_EQ (parameters[ParamIndex::loCut]->getCurrentValueAsText(), "Off");
    EXPECT_EQ (parameters[ParamIndex::quality]->getCurrentValueAsText(), "Studio 44k");
}

// JUCE's VST3 hosting reads program names only through a program-change parameter, which the
// wrapper publishes for more than one program. With our single program a host finds the name
// in the component's unit information, so that is where this test reads it.
TEST_F (Vst3Host, ProgramNameInTheUnitsProgramList)
{
    // getExtensions() calls back the visit function for the plug-in's format. The pointer stays
    // null if that is not VST3, which the assertion after the call catches. It is borrowed from
    // the instance and is not released here, unlike the interface queried from it below.
    struct ComponentOf final : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
        Steinberg::Vst::IComponent* component = nullptr;
    } visitor;

    instance->getExtensions (visitor);
    auto* component = visitor.component;
    ASSERT_NE (component, nullptr);

    Steinberg::Vst::IUnitInfo* unitInfo = nullptr;
    ASSERT_EQ (component->queryInterface (Steinberg::Vst::IUnitInfo_iid, reinterpret_cast<void**> (&unitInfo)), Steinberg::kResultOk);
    ASSERT_NE (unitInfo, nullptr);
    // A successful queryInterface adds a reference that the caller must give back. The guard does
    // so on every way out, including the early return of a failed assertion.
    const juce::ScopeGuard releaseUnitInfo { [unitInfo]
                                             { unitInfo->release(); } };

    ASSERT_EQ (unitInfo->getProgramListCount(), 1);
    Steinberg::Vst::ProgramListInfo list {};
    ASSERT_EQ (unitInfo->getProgramListInfo (0, list), Steinberg::kResultTrue);
    EXPECT_EQ (list.programCount, 1);

    Steinberg::Vst::String128 name {};
    // Program names are looked up by the list's id, not by its position, so the list info has to
    // be fetched first.
    ASSERT_EQ (unitInfo->getProgramName (list.id, 0, name), Steinberg::kResultTrue);
    EXPECT_EQ (juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (name))), "Kelm Signature");
}

TEST_F (Vst3Host, ImpulseGivesAFiniteReverbTail)
{
    instance->setPlayConfigDetails (2, 2, 48000.0, 512);
    instance->prepareToPlay (48000.0, 512);

    juce::MidiBuffer midi;
    double tailEnergy = 0.0;
    // 100 blocks of 512 samples are 51200 samples, a little over one second at 48 kHz. Only the
    // first block carries input; the later ones feed silence, so what comes out of them is the
    // tail.
    for (int block = 0; block < 100; ++block)
    {
        juce::AudioBuffer<float> buffer (2, 512);
        buffer.clear();
        if (block == 0)
        {
            buffer.setSample (0, 0, 1.0f);
            buffer.setSample (1, 0, 1.0f);
        }
        instance->processBlock (buffer, midi);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
            {
                const auto x = buffer.getSample (c, i);
                ASSERT_TRUE (std::isfinite (x)) << "block " << block << " channel " << c << " sample " << i;
                // The first block is left out because the impulse itself may pass through it and
                // would hide a missing tail.
                if (block > 0)
                    tailEnergy += (double) x * x;
            }
    }
    instance->releaseResources();

    // This is the summed energy of both channels over 99 blocks, not a mean: -40 dB stands for a
    // total of 0.0001.
    EXPECT_GT (10.0 * std::log10 (tailEnergy + 1e-30), -40.0) << "the impulse left no audible tail after the first block";
}

TEST_F (Vst3Host, StateRoundTripThroughTheWrapper)
{
    auto& parameters = instance->getParameters();
    // Values set from the host side are normalised positions between 0 and 1, not seconds or
    // decibels.
    parameters[ParamIndex::decay]->setValueNotifyingHost (0.4f);
    parameters[ParamIndex::type]->setValueNotifyingHost (3.0f / 12.0f);
    parameters[ParamIndex::wetDb]->setValueNotifyingHost (0.5f);

    // The wrapper keeps its own bypass switch in the private-data trailer behind our block.
    ASSERT_NE (instance->getBypassParameter(), nullptr);
    instance->getBypassParameter()->setValueNotifyingHost (1.0f);

    juce::MemoryBlock state;
    instance->getStateInformation (state);

    // A new instance has never seen the changed values, so a match can only come from the state
    // block.
    auto second = createInstance();
    ASSERT_NE (second, nullptr);
    second->setStateInformation (state.getData(), (int) state.getSize());

    // Compares every parameter of the table, not just the three that were moved, so a restore that
    // disturbs another one fails as well.
    for (int index = 0; index < numParameters; ++index)
        EXPECT_NEAR (second->getParameters()[index]->getValue(), parameters[index]->getValue(), 1e-6f) << parameterTable[index].id;

    ASSERT_NE (second->getBypassParameter(), nullptr);
    EXPECT_EQ (second->getBypassParameter()->getValue(), 1.0f) << "the wrapper's bypass switch was not restored";
}

//==============================================================================
// The component state the wrapper hands a host: the processor's own block, then JUCE's
// private-data trailer (eight zero bytes, the private data, its size as a little-endian
// 64-bit number, and "JUCEPrivateData"). JUCE's VST3 hosting wraps it, base64-encoded, in
// an element "IComponent" of its own state.
const juce::String trailerIdentifier ("JUCEPrivateData");

// Unwraps the hosting code's XML and decodes the component's bytes. If the XML or its element is
// not there the result is an empty block, so a caller must check the size before it computes
// offsets from the end.
juce::MemoryBlock componentStateOf (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock hostState;
    plugin.getStateInformation (hostState);

    juce::MemoryBlock component;
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
        if (auto* element = xml->getChildByName ("IComponent"))
            component.fromBase64Encoding (element->getAllSubText());

    return component;
}

// The reverse of componentStateOf(). The text has to come from toBase64Encoding(), as MemoryBlock
// uses its own variant with the byte count in front rather than standard base64. The new state
// holds the component's element alone.
void restoreComponentState (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& component)
{
    juce::XmlElement xml ("VST3PluginState");
    xml.createNewChildElement ("IComponent")->addTextElement (component.toBase64Encoding());

    juce::MemoryBlock hostState;
    juce::AudioProcessor::copyXmlToBinary (xml, hostState);
    plugin.setStateInformation (hostState.getData(), (int) hostState.getSize());
}

struct LyingTrailer
{
    // Serves as the test's name suffix and as its printed value. gtest allows only letters, digits
    // and underscores in such a name.
    const char* what;
    // Takes the size of the whole component state and returns the false size to write. As a plain
    // function pointer it accepts only lambdas without captures.
    std::uint64_t (*sizeFor) (std::uint64_t stateSize);

    friend void PrintTo (const LyingTrailer& trailer, std::ostream* out) { *out << trailer.what; }
};

class Vst3HostStateWithLyingTrailer : public Vst3Host,
                                      public ::testing::WithParamInterface<LyingTrailer>
{
};

// A project file whose trailer claims more private data than the state holds, or a size that
// does not land on the trailer's zero bytes, must not make the wrapper read outside the state:
// the trailer is ignored and the processor's block before it restores as usual.
TEST_P (Vst3HostStateWithLyingTrailer, RestoresTheProcessorBlock)
{
    auto& parameters = instance->getParameters();
    parameters[ParamIndex::decay]->setValueNotifyingHost (0.4f);
    parameters[ParamIndex::type]->setValueNotifyingHost (3.0f / 12.0f);
    parameters[ParamIndex::wetDb]->setValueNotifyingHost (0.5f);

    auto state = componentStateOf (*instance);
    // Counts back from the end over the 15 characters of the identifier and the 8 bytes of the
    // size. In a state of 2000 bytes the field starts at offset 1977.
    const auto sizeFieldOffset = state.getSize() - (size_t) trailerIdentifier.length() - sizeof (std::uint64_t);
    // For a block shorter than the trailer the subtraction above wraps round to a huge offset;
    // this assertion ends the test before that offset is used.
    ASSERT_GT (state.getSize(), 1000u) << "bytes of component state";
    ASSERT_EQ (juce::String (static_cast<const char*> (state.getData()) + sizeFieldOffset + sizeof (std::uint64_t), (size_t) trailerIdentifier.length()),
               trailerIdentifier)
        << "the wrapper's state no longer ends with its private-data trailer";

    const auto lie = GetParam().sizeFor (state.getSize());
    // Writes the lowest byte first, whatever the byte order of the machine. A claim of 100 becomes
    // 0x64 and seven zeros; the terabyte claim has 0x64 in byte 0 and 1 in byte 5.
    for (size_t byte = 0; byte < sizeof (lie); ++byte)
        state[sizeFieldOffset + byte] = (char) ((lie >> (8 * byte)) & 0xff);

    auto second = createInstance();
    ASSERT_NE (second, nullptr);
    restoreComponentState (*second, state);

    for (int index = 0; index < numParameters; ++index)
        EXPECT_NEAR (second->getParameters()[index]->getValue(), parameters[index]->getValue(), 1e-6f)
            << parameterTable[index].id << " after a trailer claiming " << lie << " bytes in a state of " << state.getSize();
}

// The first two claims exceed the state, by a terabyte and by 100 bytes: a state of 2000 bytes
// then claims 2100. The third fits inside the state, so a comparison of sizes alone does not
// reject it; the zero bytes expected in front of the private data have to.
INSTANTIATE_TEST_SUITE_P (Sizes,
                          Vst3HostStateWithLyingTrailer,
                          ::testing::Values (LyingTrailer { "ATerabyteBeyondTheState", [] (std::uint64_t) -> std::uint64_t
                                                            { return (std::uint64_t (1) << 40) + 100; } },
                                             LyingTrailer { "JustBeyondTheState", [] (std::uint64_t size) -> std::uint64_t
                                                            { return size + 100; } },
                                             LyingTrailer { "InsideTheProcessorBlock", [] (std::uint64_t) -> std::uint64_t
                                                            { return 100; } }),
                          [] (const auto& info)
                          { return std::string (info.param.what); });

//==============================================================================
void fillWithNoise (juce::AudioBuffer<float>& buffer, int seed)
{
    // The same seed gives the same samples, so a failure repeats. nextFloat() lies from 0 up to
    // but not including 1, which maps to -0.5 up to just below 0.5: 0.75 becomes 0.25.
    juce::Random random (seed);
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (c, i, 0.5f * (2.0f * random.nextFloat() - 1.0f));
}

// A host may send a block longer than the maximum it announced; the wrapper copies the input
// into buffers of the announced size, so it must process such a block in pieces of that size,
// exactly as if the host had sent the pieces.
TEST_F (Vst3Host, BlockLongerThanAnnouncedIsProcessedInPiecesOfTheAnnouncedSize)
{
    constexpr int announced = 512;
    // 1041 samples, which split into pieces of 512, 512 and 17. The odd remainder makes the last
    // piece a short one.
    constexpr int hostBlock = 2 * announced + 17;

    auto inPieces = createInstance();
    ASSERT_NE (inPieces, nullptr);
    // Both instances are told the same maximum, so the long block is a surprise to the first one
    // and the pieces are within what the second one expects.
    for (auto* plugin : { instance.get(), inPieces.get() })
    {
        plugin->setPlayConfigDetails (2, 2, 48000.0, announced);
        plugin->prepareToPlay (48000.0, announced);
    }

    juce::MidiBuffer midi;
    juce::AudioBuffer<float> whole (2, hostBlock);
    fillWithNoise (whole, 1041);
    // A deep copy, taken before any processing: processBlock() overwrites its input, and both
    // instances need the same noise.
    juce::AudioBuffer<float> pieces (whole);

    instance->processBlock (whole, midi);
    for (int start = 0; start < hostBlock; start += announced)
    {
        // Refers to the samples in place instead of copying them, so the output lands back in
        // pieces. At start 1024 the length is the smaller of 512 and 17.
        juce::AudioBuffer<float> piece (pieces.getArrayOfWritePointers(), 2, start, std::min (announced, hostBlock - start));
        inPieces->processBlock (piece, midi);
    }

    // The reverb tail after the long block must continue as after the pieces, too.
    juce::AudioBuffer<float> tailOfWhole (2, hostBlock + 8 * announced);
    juce::AudioBuffer<float> tailOfPieces (2, hostBlock + 8 * announced);
    // A new AudioBuffer holds undefined samples. Everything past the long block is input for the
    // tail loop below and must be silence, the same for both instances.
    tailOfWhole.clear();
    tailOfPieces.clear();
    for (int c = 0; c < 2; ++c)
    {
        tailOfWhole.copyFrom (c, 0, whole, c, 0, hostBlock);
        tailOfPieces.copyFrom (c, 0, pieces, c, 0, hostBlock);
    }
    // Begins where the noise ended and runs eight full blocks up to sample 5137. The added length
    // is a multiple of the announced size, so no piece reaches past the end of the buffers.
    for (int start = hostBlock; start < tailOfWhole.getNumSamples(); start += announced)
    {
        juce::AudioBuffer<float> a (tailOfWhole.getArrayOfWritePointers(), 2, start, announced);
        juce::AudioBuffer<float> b (tailOfPieces.getArrayOfWritePointers(), 2, start, announced);
        instance->processBlock (a, midi);
        inPieces->processBlock (b, midi);
    }
    instance->releaseResources();
    inPieces->releaseResources();

    double energy = 0.0;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < tailOfWhole.getNumSamples(); ++i)
        {
            const auto x = tailOfWhole.getSample (c, i);
            const auto y = tailOfPieces.getSample (c, i);
            // Checked before the comparison because a NaN is unequal even to itself and would be
            // reported as a difference between the two.
            ASSERT_TRUE (std::isfinite (x)) << "channel " << c << " sample " << i;
            ASSERT_EQ (x, y) << "channel " << c << " sample " << i << ": the long block differs from its pieces by "
                             << juce::Decibels::gainToDecibels (std::abs (x - y), -200.0f) << " dBFS";
            energy += (double) x * x;
        }

    // Two silent outputs would match perfectly, so the comparison proves something only if there
    // is sound. The energy of both channels is divided by the number of frames, which gives the
    // sum of their mean powers.
    EXPECT_GT (10.0 * std::log10 (energy / tailOfWhole.getNumSamples() + 1e-30), -60.0) << "dBFS mean power: the plug-in gave silence";
}

// The wrapper's own work per block must not allocate on the audio thread; ours does not either.
TEST_F (Vst3Host, BlockAllocatesNothing)
{
    instance->setPlayConfigDetails (2, 2, 48000.0, 512);
    instance->prepareToPlay (48000.0, 512);

    juce::MidiBuffer midi;
    juce::AudioBuffer<float> buffer (2, 512);
    // Eight blocks run first, so that work done once at the start of processing does not count
    // against the block measured below.
    for (int block = 0; block < 8; ++block)
    {
        fillWithNoise (buffer, block);
        instance->processBlock (buffer, midi);
    }

    fillWithNoise (buffer, 8);
    std::int64_t allocations = 0;
    {
        // The scope holds just the one processBlock() call. The noise is made before it, and the
        // release and the check, whose message may allocate, come after the count has been read.
        AllocationCounter counter;
        instance->processBlock (buffer, midi);
        allocations = counter.count();
    }
    instance->releaseResources();

    EXPECT_EQ (allocations, 0) << "heap allocations in one block of 512 samples";
}
} // namespace
