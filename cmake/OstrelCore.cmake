# JUCE is compiled once, into ostrel_juce; our own code is compiled once, into OstrelCore.
# The plug-in, the standalone app, the tests and the benchmarks all link OstrelCore.

add_library(ostrel_juce STATIC)
target_link_libraries(ostrel_juce
    PRIVATE
        juce::juce_core
        juce::juce_events
        juce::juce_data_structures
        juce::juce_graphics
        juce::juce_gui_basics
        juce::juce_gui_extra
        juce::juce_audio_basics
        juce::juce_audio_devices
        juce::juce_audio_formats
        juce::juce_audio_processors
        juce::juce_audio_utils
    PUBLIC
        juce::juce_recommended_config_flags
        juce::pkgconfig_JUCE_IMG_LINUX_DEPS
        z)
target_include_directories(ostrel_juce PRIVATE
    $<TARGET_PROPERTY:juce::pkgconfig_JUCE_BROWSER_LINUX_DEPS,INTERFACE_INCLUDE_DIRECTORIES>)
if(OSTREL_SANITIZE)
    # JUCE's GIF decoder reads its code table at index -2 while it decodes the dragging-hand cursor
    # that JUCE carries as a GIF: a fault in the Debian JUCE sources, which GCC's runtime offers no
    # suppression for. That one module is built without the bounds check.
    get_target_property(ostrelGraphicsSources juce::juce_graphics INTERFACE_SOURCES)
    list(FILTER ostrelGraphicsSources INCLUDE REGEX "juce_graphics\\.cpp$")
    set_source_files_properties(${ostrelGraphicsSources} PROPERTIES COMPILE_OPTIONS -fno-sanitize=bounds)
endif()
target_compile_definitions(ostrel_juce
    PUBLIC
        JUCE_USE_FLAC=0
        JUCE_USE_OGGVORBIS=0
        JUCE_USE_CURL=0
        JUCE_WEB_BROWSER=1
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        JUCE_STRICT_REFCOUNTEDPOINTER=1
        JUCE_MODAL_LOOPS_PERMITTED=0
        JUCE_SILENCE_XCODE_15_LINKER_WARNING=1
        JUCE_PLUGINHOST_VST3=0
        JUCE_PLUGINHOST_LV2=0
        JUCE_PLUGINHOST_LADSPA=0
        JUCE_USE_MP3AUDIOFORMAT=0
        JUCE_APPLICATION_NAME_STRING="Ostrel"
        JUCE_APPLICATION_VERSION_STRING="2.0.0")
# JUCE's module targets are interface libraries: hand their include paths and definitions on
# to whoever links ostrel_juce, without compiling the module sources a second time.
target_include_directories(ostrel_juce INTERFACE
    $<TARGET_PROPERTY:ostrel_juce,INCLUDE_DIRECTORIES>)
target_compile_definitions(ostrel_juce INTERFACE
    $<TARGET_PROPERTY:ostrel_juce,COMPILE_DEFINITIONS>)
# JUCE's module sources are already one file per module.
set_target_properties(ostrel_juce PROPERTIES POSITION_INDEPENDENT_CODE ON UNITY_BUILD OFF)

file(GLOB_RECURSE OSTREL_CORE_SOURCES CONFIGURE_DEPENDS
    "${CMAKE_SOURCE_DIR}/Source/*.cpp"
    "${CMAKE_SOURCE_DIR}/Source/*.h")
# Entry points belong to their own targets, as do the plug-in's binding of its deferred libraries
# and the gate its forks pass.
list(FILTER OSTREL_CORE_SOURCES EXCLUDE REGEX "/Source/(Standalone/|Clap/(ClapEntry|DeferredLibraries|ForkGate)\\.cpp)")

add_library(OstrelCore STATIC ${OSTREL_CORE_SOURCES})
# Compiled alone, so that adding it does not reshuffle the unity batches of the files after it.
set_source_files_properties("${CMAKE_SOURCE_DIR}/Source/Editor/EditorTutorial.cpp" PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
# Xlib's macros (None, Bool, Status...) must not reach the files batched after it.
set_source_files_properties("${CMAKE_SOURCE_DIR}/Source/Platform/XdndFileTarget.cpp"
                            "${CMAKE_SOURCE_DIR}/Source/Platform/EmbeddedFrame.cpp"
                            "${CMAKE_SOURCE_DIR}/Source/Platform/KeyboardFocus.cpp"
                            "${CMAKE_SOURCE_DIR}/Source/Platform/XlibLibrary.cpp" PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
target_include_directories(OstrelCore PUBLIC "${CMAKE_SOURCE_DIR}/Source")
# SQLite and Xlib are loaded the first time they are needed, not linked: a host's scan, which only
# reads the descriptor, then loads neither they nor what they depend on.
target_include_directories(OstrelCore PRIVATE
    $<TARGET_PROPERTY:PkgConfig::SQLITE3,INTERFACE_INCLUDE_DIRECTORIES>
    $<TARGET_PROPERTY:PkgConfig::X11,INTERFACE_INCLUDE_DIRECTORIES>)
target_link_libraries(OstrelCore PUBLIC ostrel_juce ${CMAKE_DL_LIBS})
target_compile_options(OstrelCore PRIVATE -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Wno-missing-field-initializers)
set_target_properties(OstrelCore PROPERTIES POSITION_INDEPENDENT_CODE ON)

# The About panel's build marker carries the source revision (eight hex digits), read from git
# when configuring; empty for a build made outside a repository. Only that one file sees it.
set(OSTREL_BUILD_COMMIT "")
find_package(Git QUIET)
if(GIT_FOUND)
    # The full name, cut to eight digits here: git's short form grows past eight where eight
    # would be ambiguous in the repository.
    execute_process(COMMAND "${GIT_EXECUTABLE}" rev-parse HEAD
                    WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}"
                    OUTPUT_VARIABLE OSTREL_BUILD_COMMIT OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
string(LENGTH "${OSTREL_BUILD_COMMIT}" commitLength)
if(OSTREL_BUILD_COMMIT MATCHES "^[0-9a-f]+$" AND commitLength GREATER_EQUAL 8)
    string(SUBSTRING "${OSTREL_BUILD_COMMIT}" 0 8 OSTREL_BUILD_COMMIT)
else()
    set(OSTREL_BUILD_COMMIT "")
endif()
set_source_files_properties("${CMAKE_SOURCE_DIR}/Source/Gui/Overlays/AboutWindow.cpp"
                            PROPERTIES COMPILE_DEFINITIONS "OSTREL_BUILD_COMMIT=\"${OSTREL_BUILD_COMMIT}\"")

# The interface's pictures, embedded as BinaryData: readable sources in Artwork/ (drawn by
# tools/icon-art/make_icons.py), names and lookups as JUCE's binary-data builder makes them.
file(GLOB OSTREL_ARTWORK_FILES CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/Artwork/*.svg" "${CMAKE_SOURCE_DIR}/Artwork/*.png")
juce_add_binary_data(OstrelBinaryData HEADER_NAME BinaryData.h NAMESPACE BinaryData SOURCES ${OSTREL_ARTWORK_FILES})
set_target_properties(OstrelBinaryData PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_link_libraries(OstrelCore PUBLIC OstrelBinaryData)

# The manual page, built from its readable source whenever the source or its builder changes.
# The builder writes the same bytes for the same source, so an unchanged page is left alone.
find_program(OSTREL_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(OSTREL_PYTHON3)
    add_custom_command(
        OUTPUT "${CMAKE_SOURCE_DIR}/Resources/manual/MANUAL.html"
        COMMAND "${OSTREL_PYTHON3}" "${CMAKE_SOURCE_DIR}/tools/manual/build_manual.py"
        DEPENDS "${CMAKE_SOURCE_DIR}/tools/manual/manual.md" "${CMAKE_SOURCE_DIR}/tools/manual/build_manual.py"
        COMMENT "Building the manual page"
        VERBATIM)
    add_custom_target(OstrelManualPage ALL DEPENDS "${CMAKE_SOURCE_DIR}/Resources/manual/MANUAL.html")
    add_dependencies(OstrelCore OstrelManualPage)
endif()

# Where "Open in browser" sends the reader; empty means the installed page's file: URL.
set(OSTREL_MANUAL_ADDRESS "" CACHE STRING "Address of the manual that \"Open in browser\" opens (empty: the installed page)")
target_compile_definitions(OstrelCore PRIVATE OSTREL_MANUAL_ADDRESS="${OSTREL_MANUAL_ADDRESS}")

# The manual's page viewer, a program of its own; the core finds the one this build made when
# none lies beside the running binary.
add_subdirectory("${CMAKE_SOURCE_DIR}/tools/manual-viewer" "${CMAKE_BINARY_DIR}/tools/manual-viewer")
if(OSTREL_MANUAL_VIEWER_TARGET)
    add_dependencies(OstrelCore ${OSTREL_MANUAL_VIEWER_TARGET})
    target_compile_definitions(OstrelCore PRIVATE
        OSTREL_MANUAL_VIEWER_BUILT="$<TARGET_FILE:${OSTREL_MANUAL_VIEWER_TARGET}>")
endif()
