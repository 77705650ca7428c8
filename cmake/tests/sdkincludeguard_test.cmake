# The SDK include guard over a folder of one source each: includes of SDK headers fail the guard, the
# project's own headers (lower-case aax_, audioeffect.h under plugin/source/vst), mentions outside an
# include and sources in a build folder do not.
#   cmake -DGUARD=<sdkincludeguard.cmake> -DWORK=<scratch folder> -P sdkincludeguard_test.cmake
string(RANDOM LENGTH 8 run)
set(root "${WORK}/${run}")
set(cases
  "fails|a.cpp|#include \"pluginterfaces/base/funknown.h\""
  "fails|a.h|#include <aeffectx.h>"
  "fails|sub/a.cpp|  #  include \"public.sdk/source/vst2.x/audioeffectx.h\""
  "fails|a.cpp|#include \"vst2.x/aeffeditor.h\""
  "fails|a.cpp|#include \"AAX_CEffectParameters.h\""
  "fails|a.cpp|#include <AAX.h>"
  "fails|a.hpp|#include \"sdk/aeffect.h\""
  "passes|a.cpp|#include \"plugin/aax/aax_cparameter.h\""
  "passes|a.cpp|#include \"plugin/source/vst/audioeffectx.h\""
  "passes|a.cpp|#include \"platform/vst/vstinterface.h\""
  "passes|a.cpp|// the role of AAX_CParameter.h and aeffectx.h"
  "passes|build-x/a.cpp|#include \"pluginterfaces/base/funknown.h\""
  "passes|a.txt|#include \"pluginterfaces/base/funknown.h\"")
set(failures "")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 expected)
  list(GET fields 1 file)
  list(GET fields 2 line)
  file(REMOVE_RECURSE "${root}")
  file(WRITE "${root}/${file}" "// a source\n${line}\nint x;\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${root} -P ${GUARD} RESULT_VARIABLE result OUTPUT_QUIET
                  ERROR_VARIABLE error)
  if(result EQUAL 0)
    set(outcome passes)
  else()
    set(outcome fails)
    if(NOT error MATCHES "${file}")
      string(APPEND failures "\n  the guard does not name ${file} for: ${line}")
    endif()
  endif()
  if(NOT outcome STREQUAL expected)
    string(APPEND failures "\n  expected the guard to be ${expected}, it ${outcome}: ${file}: ${line}")
  endif()
endforeach()
file(REMOVE_RECURSE "${root}")
if(failures)
  message(FATAL_ERROR "SDK include guard:${failures}")
endif()
