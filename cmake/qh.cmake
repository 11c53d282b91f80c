# One static library per source folder: every .cpp of the folder, and of the sub-folders
# named after SUBDIRS (file groups of the one library; other sub-folders are not read).
# Dependencies that are not targets yet are skipped, so a folder can name a neighbour
# that a later change fills.
function(qh_link_existing target visibility)
  foreach(dep IN LISTS ARGN)
    if(TARGET ${dep} OR dep MATCHES "^-")
      target_link_libraries(${target} ${visibility} ${dep})
    endif()
  endforeach()
endfunction()

function(qh_add_library target)
  cmake_parse_arguments(ARG "" "" "SUBDIRS;DEPS;PRIVATE_DEPS" ${ARGN})
  set(globs ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(sub IN LISTS ARG_SUBDIRS)
    list(APPEND globs ${CMAKE_CURRENT_SOURCE_DIR}/${sub}/*.cpp)
  endforeach()
  file(GLOB srcs CONFIGURE_DEPENDS ${globs})
  if(NOT srcs)
    return()
  endif()
  add_library(${target} STATIC ${srcs})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  # A folder's files share most of their headers: batched, a batch parses them once and
  # compiles in about a third of the time its files take one by one. A file that must stay
  # alone sets SKIP_UNITY_BUILD_INCLUSION in its folder's CMakeLists.txt.
  if(QH_LIB_UNITY_BATCH GREATER_EQUAL 0)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${QH_LIB_UNITY_BATCH})
  endif()
  qh_link_existing(${target} PUBLIC ${ARG_DEPS})
  qh_link_existing(${target} PRIVATE ${ARG_PRIVATE_DEPS})
  set_property(GLOBAL APPEND PROPERTY QH_LIBS ${target})
endfunction()

# One GoogleTest executable per test folder, run by ctest in parts of about four test files'
# cases each (GoogleTest's own sharding): a process per case cost more in start-ups (Qt, fonts,
# the sanitizers' runtime) than most cases take. One case alone: the program with --gtest_filter.
# TSAN: the suite's threads meet, so test.sh also runs it under ThreadSanitizer;
# TSAN_FILTER "<gtest filter>" runs only those cases there; TSAN_SOURCES names the files of
# the folder that hold them and the helpers they need, the only ones that build compiles.
function(qh_add_test target)
  cmake_parse_arguments(ARG "TSAN" "TSAN_FILTER" "DEPS;TSAN_SOURCES" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  if(QH_SANITIZE_THREAD AND ARG_TSAN_SOURCES)
    list(TRANSFORM ARG_TSAN_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/ OUTPUT_VARIABLE srcs)
  endif()
  add_executable(${target} ${srcs})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  qh_link_existing(${target} PRIVATE ${ARG_DEPS} qh_test_support GTest::gtest GTest::gmock Threads::Threads)
  target_compile_options(${target} PRIVATE ${QH_TEST_FLAGS})
  # Test files share most of their headers (GoogleTest above all): compiled in batches they
  # parse them once a batch.
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${QH_TEST_UNITY_BATCH})
  # A batch includes its files, so GCC takes fixtures in their anonymous namespaces for header
  # types and warns about every test derived from one.
  target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  # A position-dependent test program skips relocating its own data at each start, a third of
  # an empty run under the sanitizers. ThreadSanitizer keeps its usual position-independent layout.
  if(NOT QH_SANITIZE_THREAD)
    target_link_options(${target} PRIVATE -no-pie)
  endif()
  list(LENGTH srcs count)
  math(EXPR shards "(${count} + 3) / 4")
  foreach(part RANGE 1 ${shards})
    math(EXPR index "${part} - 1")
    add_test(NAME ${target}/${part} COMMAND ${target} --gtest_brief=1)
    set_tests_properties(${target}/${part} PROPERTIES ENVIRONMENT
      "QT_QPA_PLATFORM=offscreen;GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${index}")
  endforeach()
  if(ARG_TSAN OR ARG_TSAN_FILTER)
    set_property(GLOBAL APPEND PROPERTY QH_TSAN_SUITES ${target})
    set_property(GLOBAL PROPERTY QH_TSAN_FILTER_${target} "${ARG_TSAN_FILTER}")
  endif()
endfunction()

# After every suite is defined: the target qh_tsan_suites builds the TSAN suites and
# tsan_suites.txt in the build folder lists their programs for test.sh.
function(qh_write_tsan_suites)
  get_property(suites GLOBAL PROPERTY QH_TSAN_SUITES)
  set(files "")
  foreach(t IN LISTS suites)
    get_property(filter GLOBAL PROPERTY QH_TSAN_FILTER_${t})
    if(filter)
      list(APPEND files "$<TARGET_FILE:${t}>\t${filter}")
    else()
      list(APPEND files "$<TARGET_FILE:${t}>")
    endif()
  endforeach()
  list(JOIN files "\n" content)
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/tsan_suites.txt CONTENT "${content}\n")
  add_custom_target(qh_tsan_suites DEPENDS ${suites})
endfunction()

# Qt's headers, precompiled once per target: worth it for a target with several Qt files
# (each saves about a third of its compile time; the header costs about four files' worth).
function(qh_qt_pch target)
  target_precompile_headers(${target} PRIVATE <QtCore/QString> <QtGui/QImage> <QtGui/QPainter>
                            <QtGui/QFont> <QtGui/QTextLayout> <QtGui/QGuiApplication>)
endfunction()
