# Warnings for the project's own targets. Third-party headers come in as SYSTEM includes and
# stay quiet.
add_library(qorvane_warnings INTERFACE)
target_compile_options(qorvane_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Wnon-virtual-dtor
  -Wold-style-cast -Woverloaded-virtual -Wformat=2 -Wimplicit-fallthrough
  -Wcast-qual -Wundef -Wno-missing-field-initializers)
if(QORVANE_WERROR)
  target_compile_options(qorvane_warnings INTERFACE -Werror)
endif()

# qorvane_target(NAME) applies the project's flags to one of our own targets.
function(qorvane_target name)
  target_link_libraries(${name} PRIVATE qorvane_warnings)
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
endfunction()
