# Writes OUT, the source that tells the programs their version and the git revision they were
# built from. Run at every build; the file is rewritten only when its text changes, so an
# unchanged revision rebuilds nothing.
#   -DSOURCE_DIR=... -DVERSION=... -DOUT=... [-DREVISION=...]
if(NOT REVISION)
  find_program(GIT git)
  if(GIT)
    execute_process(
      COMMAND ${GIT} -C ${SOURCE_DIR} describe --always --dirty --abbrev=12 --exclude=*
      OUTPUT_VARIABLE REVISION
      OUTPUT_STRIP_TRAILING_WHITESPACE
      ERROR_QUIET
      RESULT_VARIABLE failed)
    if(failed)
      set(REVISION "")
    endif()
  endif()
endif()
if(NOT REVISION)
  set(REVISION "unknown")
endif()
set(text "// Generated at build time; do not edit.
#include \"app/build_info.h\"

namespace qorvane::build_info {

std::string_view version() { return \"${VERSION}\"; }
std::string_view revision() { return \"${REVISION}\"; }

}  // namespace qorvane::build_info
")
if(EXISTS ${OUT})
  file(READ ${OUT} old)
endif()
if(NOT old STREQUAL text)
  file(WRITE ${OUT} "${text}")
endif()
