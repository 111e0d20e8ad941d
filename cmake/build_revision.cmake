# Writes OUTPUT, the one source file that names the source revision the program is built from:
# the short hash of the git checkout at SOURCE_DIR, or nothing outside one (or without GIT).
# It runs at every build and rewrites the file only when its text changes, so that a build at
# the same revision compiles nothing anew, and one at another revision only this file.
#
#   cmake -DSOURCE_DIR=... -DOUTPUT=... [-DGIT=/usr/bin/git] -P build_revision.cmake
set(revision "")
if(GIT)
  execute_process(
    COMMAND "${GIT}" -C "${SOURCE_DIR}" rev-parse --short HEAD
    OUTPUT_VARIABLE found
    OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_QUIET
    RESULT_VARIABLE failed)
  if(NOT failed AND found MATCHES "^[0-9a-f]+$")
    set(revision "${found}")
  endif()
endif()

set(text "// Written by cmake/build_revision.cmake at build time; not kept in the sources.
#include \"platform/build_revision.hpp\"

namespace platform {

std::string_view buildRevision() {
    return \"${revision}\";
}

}  // namespace platform
")
set(old "")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUTPUT}" "${text}")
endif()
