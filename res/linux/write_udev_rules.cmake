# cmake -DCLI=qorvane-cli -DCONFIG=setting.cfg -DOUT=70-qorvane.rules -P write_udev_rules.cmake
# Writes what `qorvane-cli udev-rules` prints for CONFIG into OUT; fails when it fails.
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 ${CLI} --config ${CONFIG}
          udev-rules
  OUTPUT_FILE ${OUT}.tmp
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(REMOVE ${OUT}.tmp)
  message(FATAL_ERROR "qorvane-cli udev-rules failed: ${result}")
endif()
file(RENAME ${OUT}.tmp ${OUT})
