# juce_plugin: the JUCE modules the plug-in uses, from Debian's juce-modules-source, compiled once into one
# static library. JUCE's own sources build without the project's warning flags and with their warnings
# silenced; its headers are SYSTEM headers for every consumer, so the project's code stays warning-free.
if(TARGET juce_plugin)
  return()
endif()

set(KESTRUNE_JUCE_MODULES_DIR /usr/share/juce/modules CACHE PATH "JUCE module sources")
if(NOT EXISTS ${KESTRUNE_JUCE_MODULES_DIR}/juce_core/juce_core.h)
  message(FATAL_ERROR "JUCE modules not found in ${KESTRUNE_JUCE_MODULES_DIR} (Debian: juce-modules-source)")
endif()

set(KESTRUNE_JUCE_MODULES juce_core juce_events juce_graphics juce_data_structures juce_gui_basics juce_gui_extra
    juce_audio_basics juce_audio_processors)
set(juce_sources)
set(juce_definitions)
foreach(module IN LISTS KESTRUNE_JUCE_MODULES)
  list(APPEND juce_sources ${KESTRUNE_JUCE_MODULES_DIR}/${module}/${module}.cpp)
  list(APPEND juce_definitions JUCE_MODULE_AVAILABLE_${module}=1)
endforeach()

pkg_check_modules(KESTRUNE_JUCE_SYSTEM REQUIRED IMPORTED_TARGET freetype2 libpng libjpeg)

add_library(juce_plugin STATIC ${juce_sources})
target_include_directories(juce_plugin SYSTEM PUBLIC ${KESTRUNE_JUCE_MODULES_DIR})
target_compile_definitions(juce_plugin PUBLIC ${juce_definitions}
  JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
  JUCE_STANDALONE_APPLICATION=0
  JUCE_USE_CURL=1
  JUCE_WEB_BROWSER=0
  JUCE_PLUGINHOST_VST=0 JUCE_PLUGINHOST_VST3=0 JUCE_PLUGINHOST_AU=0 JUCE_PLUGINHOST_LADSPA=0
  JUCE_PLUGINHOST_LV2=0 JUCE_PLUGINHOST_ARA=0
  JUCE_DISPLAY_SPLASH_SCREEN=0)
# -w: JUCE's own warnings (gcc 12's -Wdangling-pointer in juce_ListenerList.h among them) are not ours to mend.
# The sanitizer builds instrument JUCE too, so that what the plug-in hands it is checked inside it as well.
# -g1: line tables only, for stack traces, at a sixth of the full debug information.
target_compile_options(juce_plugin PRIVATE -w -g1)
set_target_properties(juce_plugin PROPERTIES
  POSITION_INDEPENDENT_CODE ON CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
target_link_libraries(juce_plugin PUBLIC PkgConfig::KESTRUNE_JUCE_SYSTEM CURL::libcurl ZLIB::ZLIB Threads::Threads
  ${CMAKE_DL_LIBS} rt)
