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
# TSAN_PARTS: how many parts ctest runs a filtered suite in there (1 unless given; an
# unfiltered suite is split as in the other builds).
# FILES_PER_PART: the test files' worth of cases in one part (4 unless given), for a suite
# whose parts of four files' worth run close to the watchdog on a busy machine.
function(qh_add_test target)
  cmake_parse_arguments(ARG "TSAN" "TSAN_FILTER;TSAN_PARTS;FILES_PER_PART" "DEPS;TSAN_SOURCES" ${ARGN})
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
  set(perPart 4)
  if(ARG_FILES_PER_PART)
    set(perPart ${ARG_FILES_PER_PART})
  endif()
  math(EXPR shards "(${count} + ${perPart} - 1) / ${perPart}")
  set(command $<TARGET_FILE:${target}> --gtest_brief=1)
  if(QH_SANITIZE_THREAD)
    # Only the suites whose threads meet are tests in this build, each with its filter.
    if(NOT (ARG_TSAN OR ARG_TSAN_FILTER))
      return()
    endif()
    set_property(GLOBAL APPEND PROPERTY QH_TSAN_SUITES ${target})
    if(ARG_TSAN_FILTER)
      list(APPEND command --gtest_filter=${ARG_TSAN_FILTER})
      set(shards 1)
      if(ARG_TSAN_PARTS)
        set(shards ${ARG_TSAN_PARTS})
      endif()
    endif()
    # ThreadSanitizer's fixed shadow layout can collide with randomised mappings on recent
    # kernels (a rare crash at start-up): its programs run without address randomisation
    # where the machine allows it.
    if(QH_NO_RANDOM_MAPS)
      list(PREPEND command setarch ${CMAKE_HOST_SYSTEM_PROCESSOR} -R)
    endif()
  endif()
  # QH_TEST_DEADLINE_S: the window and host programs' watchdog reports a hang 90 s before the
  # time-out test.sh gives ctest (600 s), while there is still time to take its stacks. A part
  # takes about 100 s on a quiet machine; the rest is for a machine busy with other work.
  foreach(part RANGE 1 ${shards})
    math(EXPR index "${part} - 1")
    add_test(NAME ${target}/${part} COMMAND ${command})
    set_tests_properties(${target}/${part} PROPERTIES ENVIRONMENT
      "QT_QPA_PLATFORM=offscreen;GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${index};QH_TEST_DEADLINE_S=510")
  endforeach()
endfunction()

# After every suite is defined: the target qh_tsan_suites builds the suites that run under
# ThreadSanitizer (ctest in that build runs them).
function(qh_add_tsan_suites_target)
  get_property(suites GLOBAL PROPERTY QH_TSAN_SUITES)
  add_custom_target(qh_tsan_suites DEPENDS ${suites})
endfunction()

# Qt's headers, precompiled once per target: worth it for a target with several Qt files
# (each saves about a third of its compile time; the header costs about four files' worth).
function(qh_qt_pch target)
  target_precompile_headers(${target} PRIVATE <QtCore/QString> <QtGui/QImage> <QtGui/QPainter>
                            <QtGui/QFont> <QtGui/QTextLayout> <QtGui/QGuiApplication>)
endfunction()
