# Builds one layering probe (cmake -P, from ctest): -DBUILD_DIR, -DTARGET, -DHEADER and
# -DEXPECT=ALLOWED|REFUSED. A refused probe passes only when its compile fails because HEADER is
# not found, so a probe broken in any other way fails the test instead of passing it.
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${TARGET}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(EXPECT STREQUAL "ALLOWED")
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${TARGET}: \"${HEADER}\" should compile here:\n${out}")
  endif()
  message(STATUS "${TARGET}: \"${HEADER}\" compiles, as it should")
  return()
endif()
string(REGEX REPLACE "([.+])" "\\\\\\1" pattern "${HEADER}")
# g++: "fatal error: a/b.h: No such file or directory"; clang: "fatal error: 'a/b.h' file not found"
if(rc EQUAL 0 OR NOT out MATCHES "'?${pattern}'?(: No such file or directory| file not found)")
  message(FATAL_ERROR "${TARGET}: \"${HEADER}\" should be refused as not found:\n${out}")
endif()
message(STATUS "${TARGET}: \"${HEADER}\" is refused, as it should be")
