# Fails when a source of the project includes a header of a plug-in SDK: VST 3's interfaces, the VST 2 SDK's
# headers, or the AAX vendor's (AAX_ and AAX.h; the project's own AAX headers are lower case).
#   cmake -DROOT=<source folder> -P sdkincludeguard.cmake
# Build folders (build*/) and .git are not the project's sources.
if(NOT ROOT)
  message(FATAL_ERROR "ROOT is not set")
endif()
set(sdk "pluginterfaces/|public\\.sdk/|vst2\\.x/|aeffect\\.h|aeffectx\\.h|aeffeditor\\.h|vstfxstore\\.h|AAX_[A-Za-z]|AAX\\.h")
set(include_of_sdk "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]*/)?(${sdk})")
file(GLOB_RECURSE sources LIST_DIRECTORIES false RELATIVE ${ROOT}
  ${ROOT}/*.h ${ROOT}/*.hpp ${ROOT}/*.hh ${ROOT}/*.c ${ROOT}/*.cc ${ROOT}/*.cpp ${ROOT}/*.cxx ${ROOT}/*.mm)
list(FILTER sources EXCLUDE REGEX "^(build[^/]*|\\.git)/")
set(found "")
foreach(source IN LISTS sources)
  file(STRINGS ${ROOT}/${source} lines REGEX "${include_of_sdk}")
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    string(APPEND found "\n  ${source}: ${line}")
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "Headers of a plug-in SDK are included; the project declares what it needs itself:${found}")
endif()
