# One test executable per folder of tests, registered test by test with ctest.
include(GoogleTest)

function(quorvel_gtest name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
    # No test touches the desktop keyring of whoever runs it; the keyring tests
    # switch it on for a private one.
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT QUORVEL_KEYRING=off ${ARG_PROPERTIES})
endfunction()
