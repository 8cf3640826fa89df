# Warnings for our own targets; third-party headers come in as SYSTEM.
function(qv_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()

if(QV_SANITIZE)
  add_compile_options(-fsanitize=${QV_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=${QV_SANITIZE})
endif()

# Adds each direct subfolder of the current folder that has a CMakeLists.txt,
# in name order, so modules can be added without touching their parent.
macro(qv_add_subfolders)
  file(GLOB _qv_children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT _qv_children)
  foreach(_qv_child IN LISTS _qv_children)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_qv_child}/CMakeLists.txt)
      add_subdirectory(${_qv_child})
    endif()
  endforeach()
endmacro()

# Links the platform modules that exist (modules land one by one).
function(qv_link_platform target)
  foreach(mod IN LISTS ARGN)
    if(TARGET platform_${mod})
      target_link_libraries(${target} PUBLIC platform_${mod})
    endif()
  endforeach()
endfunction()

# A GoogleTest executable registered with ctest. Extra LABELS mark suites
# that the thread-sanitizer build also runs ("tsan").
function(qv_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  qv_warnings(${name})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QV_SOURCE_DIR=${CMAKE_SOURCE_DIR};LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/cmake/lsan.supp:print_suppressions=0;TSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/cmake/tsan.supp:halt_on_error=1:second_deadlock_stack=1"
    TIMEOUT 600)
  if(T_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()
