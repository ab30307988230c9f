// Defaults that the sanitizer runtimes read at start-up, so that every sanitized executable
// fails on its first report however it is started (ctest, a fuzzer run by hand, a debugger),
// without any environment variable. Options given in the environment still win.

extern "C"
{
    __attribute__ ((visibility ("default"), used)) const char* __asan_default_options()
    {
        return "halt_on_error=1:abort_on_error=1:detect_leaks=1:detect_stack_use_after_return=1"
               ":strict_string_checks=1:check_initialization_order=1:strict_init_order=1";
    }

    __attribute__ ((visibility ("default"), used)) const char* __ubsan_default_options()
    {
        return "halt_on_error=1:abort_on_error=1:print_stacktrace=1";
    }

    // Leaks that are reported at exit: none so far. Every entry must name the function it
    // silences and say why that leak is benign.
    __attribute__ ((visibility ("default"), used)) const char* __lsan_default_suppressions()
    {
        return "";
    }

    __attribute__ ((visibility ("default"), used)) const char* __tsan_default_options()
    {
        return "halt_on_error=1:abort_on_error=1:second_deadlock_stack=1:history_size=4";
    }

    // Races reported inside JUCE itself: none so far. Every entry must name the JUCE function
    // it silences and say why the race is benign.
    __attribute__ ((visibility ("default"), used)) const char* __tsan_default_suppressions()
    {
        return "";
    }
}
