#pragma once

#include "ui/ImpulseRender.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <vector>

class KelmReverbProcessor;

namespace kui
{
// The reverb's impulse response for the processor's current parameters: the energy envelope
// as a filled curve over a time grid, the first 120 ms after the pre-delay as one bar per
// millisecond, the decay time in large figures and a title. Dragging sideways changes the
// decay.
//
// The response is rendered offline, never taken from the running audio: a 50 ms timer polls
// the processor's raw values, and once they have been still for 60 ms the view's own thread
// renders them with a private engine at 48 kHz and hands the result over under stateLock.
// The processor's engine and the audio thread are never involved.
class ImpulseView final : public juce::Component, public juce::Thread, public juce::Timer
{
public:
    // Told, on the worker thread, what the worker does. Tests count renders with it and
    // hold the worker at a known point.
    class RenderObserver
    {
    public:
        virtual ~RenderObserver() = default;

        // A render was asked for; the worker waits for the values to keep still.
        virtual void settling() {}
        virtual void renderStarting (const ImpulseSettings& settings) { juce::ignoreUnused (settings); }
        // The render asks whether to stop: before it builds its engine and before every block.
        virtual void checkingForExit() {}
        // After the hand-off of a completed render, or when one was cut short.
        virtual void renderEnded (int blocksRendered, bool stored) { juce::ignoreUnused (blocksRendered, stored); }
    };

    explicit ImpulseView (KelmReverbProcessor& processor, RenderObserver* observer = nullptr);
    ~ImpulseView() override;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void run() override;
    void timerCallback() override;

    // What the view draws: a completed render, the length its time axis spans and the decay
    // the render used.
    struct Picture
    {
        std::vector<float> envelopeDb, earlyLeft, earlyRight;
        double length = 1.0;
        double decay = 0.0;
    };

    static void drawPicture (juce::Graphics& g, float width, float height, const Picture& picture);

    static constexpr int pollPeriodMs = 50;
    static constexpr int settleMs = 60;

private:
    ImpulseSettings currentSettings() const;
    // False when the thread was told to exit before the render completed.
    bool renderPending();
    juce::RangedAudioParameter* decayParameter() const;

    KelmReverbProcessor& processor;
    RenderObserver* const observer;

    juce::CriticalSection stateLock;
    ImpulseSettings pendingSettings {};
    ImpulseSettings renderedSettings {};
    std::vector<float> envelopeDb;
    std::vector<float> earlyLeft;
    std::vector<float> earlyRight;
    double renderedLength = 1.0;

    juce::WaitableEvent wakeEvent;
    std::atomic<bool> renderRequested { true };
    // Until the timer has stored the processor's values once, pendingSettings holds zeros,
    // which are not a setting anybody chose.
    std::atomic<bool> snapshotStored { false };
    // Set by the worker after a hand-off; the timer repaints. The worker never touches the
    // component, not even to make a safe pointer to it: JUCE's weak references are not
    // thread-safe.
    std::atomic<bool> resultReady { false };

    float dragStartDecay = 0.0f;
    // A press began a change gesture on the decay that no release has ended yet.
    bool decayGestureOpen = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ImpulseView)
};
} // namespace kui
