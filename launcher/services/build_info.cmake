# Writes build_info.cpp with the commit the sources are at. Run at every build;
# the file is replaced only when its text changes, so nothing recompiles
# needlessly. Inputs: SOURCE_DIR, INPUT, OUTPUT, TAVRIN_VERSION, TAVRIN_BUILD_HOME.
execute_process(COMMAND git -C "${SOURCE_DIR}" rev-parse HEAD
                OUTPUT_VARIABLE head OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE status ERROR_QUIET)
if(status EQUAL 0 AND head MATCHES "^[0-9a-f]+$")
  string(SUBSTRING "${head}" 0 12 TAVRIN_COMMIT)
  string(SUBSTRING "${head}" 0 8 short)
  set(TAVRIN_VERSION_TEXT "${TAVRIN_VERSION}+${short}")
else()
  set(TAVRIN_COMMIT "unknown")
  set(TAVRIN_VERSION_TEXT "${TAVRIN_VERSION}")
endif()
configure_file("${INPUT}" "${OUTPUT}.new" @ONLY)
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
