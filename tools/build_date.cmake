# Writes OUTPUT, a header with the build date as "Mmm d yyyy", rewriting it
# only when the date changed so that a rebuild on the same day compiles
# nothing. English month names whatever the locale; SOURCE_DATE_EPOCH, when
# set, fixes the date for reproducible builds.
string(TIMESTAMP month_number "%m" UTC)
string(TIMESTAMP day "%d" UTC)
string(TIMESTAMP year "%Y" UTC)
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
math(EXPR month_index "${month_number} - 1")
list(GET months ${month_index} month)
math(EXPR day "${day}")  # drops the leading zero
set(content "// Generated at build time.\n#define RURIVA_BUILD_DATE \"${month} ${day} ${year}\"\n")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
else()
  set(old "")
endif()
if(NOT old STREQUAL content)
  file(WRITE "${OUTPUT}" "${content}")
endif()
