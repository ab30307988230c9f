# kelm_patch_vst3_wrapper (<wrapper target> <patch file>)
#
# Builds the VST3 wrapper from a patched copy of JUCE's files. The patch's paths are relative
# to JUCE's module folder. Configuration copies the module juce_audio_plugin_client and the one
# header of juce_audio_processors that the wrapper changes into the build tree, applies the
# patch there (stopping with a message when it no longer applies) and points only the wrapper
# target at the copy: JUCE's interface library for the VST3 client is used by that target alone,
# and the copied header comes first on that target's include path. The shared code, and with it
# JUCE's VST3 hosting that the tests use, keeps compiling JUCE's own files.
#
# Copies are written only when their content changed, so configuring again rebuilds nothing.

function (kelm_patch_vst3_wrapper wrapperTarget patchFile)
    get_target_property (modules juce::juce_audio_plugin_client INTERFACE_JUCE_MODULE_PATH)
    set (changedHeader "juce_audio_processors/format_types/juce_VST3Common.h")
    set (staging "${CMAKE_BINARY_DIR}/juce-vst3-wrapper-staging")
    set (patched "${CMAKE_BINARY_DIR}/juce-vst3-wrapper")

    find_program (KELM_PATCH_PROGRAM patch)
    if (NOT KELM_PATCH_PROGRAM)
        message (FATAL_ERROR "The program 'patch' is missing (Debian package patch, listed in scripts/apt-packages); "
                             "the VST3 wrapper is built from JUCE's files with ${patchFile} applied.")
    endif()

    file (REMOVE_RECURSE "${staging}")
    file (COPY "${modules}/juce_audio_plugin_client" DESTINATION "${staging}")
    get_filename_component (headerFolder "${changedHeader}" DIRECTORY)
    file (COPY "${modules}/${changedHeader}" DESTINATION "${staging}/${headerFolder}")

    # No fuzz: a hunk whose context changed must stop the build rather than land elsewhere.
    execute_process (COMMAND "${KELM_PATCH_PROGRAM}" --batch --forward --fuzz=0 --no-backup-if-mismatch
                             --reject-file=- -p1 -d "${staging}" -i "${patchFile}"
                     RESULT_VARIABLE patchResult
                     OUTPUT_VARIABLE patchOutput
                     ERROR_VARIABLE patchOutput)

    if (NOT patchResult EQUAL 0)
        message (FATAL_ERROR "${patchFile} no longer applies to the JUCE in ${modules} (JUCE ${JUCE_VERSION}); "
                             "the VST3 wrapper must not be built without it. Update the patch for this JUCE, "
                             "or check that the wrapper's faults it mends are gone. patch said:\n${patchOutput}")
    endif()

    file (GLOB_RECURSE stagedFiles LIST_DIRECTORIES FALSE RELATIVE "${staging}" "${staging}/*")
    foreach (stagedFile IN LISTS stagedFiles)
        get_filename_component (folder "${patched}/${stagedFile}" DIRECTORY)
        file (MAKE_DIRECTORY "${folder}")
        file (COPY_FILE "${staging}/${stagedFile}" "${patched}/${stagedFile}" ONLY_IF_DIFFERENT)
    endforeach()

    get_target_property (clientSources juce_audio_plugin_client_VST3 INTERFACE_SOURCES)
    set (patchedSources)
    foreach (source IN LISTS clientSources)
        string (REPLACE "${modules}/juce_audio_plugin_client/" "${patched}/juce_audio_plugin_client/" source "${source}")
        list (APPEND patchedSources "${source}")
    endforeach()

    if (NOT "${patched}/juce_audio_plugin_client/juce_audio_plugin_client_VST3.cpp" IN_LIST patchedSources)
        message (FATAL_ERROR "JUCE's VST3 client no longer lists juce_audio_plugin_client_VST3.cpp from ${modules}; "
                             "cmake/PatchVst3Wrapper.cmake cannot point the VST3 wrapper at its patched copy.")
    endif()

    set_target_properties (juce_audio_plugin_client_VST3 PROPERTIES INTERFACE_SOURCES "${patchedSources}")
    target_include_directories (${wrapperTarget} BEFORE PRIVATE "${patched}")
    set_property (DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${patchFile}")
endfunction()
