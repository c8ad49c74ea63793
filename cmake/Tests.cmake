# The test suite: one GoogleTest executable linking mfm_core. Every test runs in its own
# process under CTest, so a test that quits the message loop cannot disturb another.

enable_testing()
find_package (GTest CONFIG REQUIRED)
include (GoogleTest)

# The program as only the tests build it: the same sources, plus files that arm the transaction's
# fault points from the environment, so a test can kill the real program at a step, and that let
# a test name it the installed program, so that its relaunch goes to a stand-in pkexec.
add_executable (mfm_program_with_fault_points app/Main.cpp tests/e2e/FaultPointsFromEnvironment.cpp
    tests/e2e/InstalledProgramFromEnvironment.cpp)
target_link_libraries (mfm_program_with_fault_points PRIVATE mfm_core mfm_warnings)

add_executable (mfm_tests)
add_subdirectory (tests)
# X11: tests ask the display server itself whether a window is on screen.
find_package (X11 REQUIRED)
target_link_libraries (mfm_tests PRIVATE mfm_core mfm_standin mfm_packager ZLIB::ZLIB X11::X11 mfm_warnings GTest::gtest)
target_compile_definitions (mfm_tests PRIVATE
    MFM_APP_EXECUTABLE="$<TARGET_FILE:MistFoldLicenseManager>"
    MFM_FAULT_PROGRAM_EXECUTABLE="$<TARGET_FILE:mfm_program_with_fault_points>"
    MFM_STANDIN_EXECUTABLE="$<TARGET_FILE:mfm-standin>"
    MFM_PACKAGE_EXECUTABLE="$<TARGET_FILE:mfm-package>"
    MFM_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data"
    MFM_NGINX_SITE_FILE="${PROJECT_SOURCE_DIR}/service/nginx/mistfold-service.conf"
    # the icons the package installs, which the window's own are compared with
    MFM_PACKAGE_ICONS_DIR="${CMAKE_BINARY_DIR}/packaging/files/icons")
add_dependencies (mfm_tests MistFoldLicenseManager mfm_program_with_fault_points mfm-standin mfm-package
    mfm_package_files)

if (MFM_SANITIZE)
    # JUCE opens Xlib at run time and closes it at shutdown; Xlib's own caches then look
    # lost to the leak check. Linking it keeps it loaded for the whole process.
    target_link_options (mfm_tests PRIVATE "LINKER:--no-as-needed,-lX11,--as-needed")
endif()

# Tests reach the stand-in service over real HTTPS. Its certificates and a trust store that
# accepts them are made at build time; every test process, the listing included, runs through
# a wrapper that mounts that store over /etc/ssl/certs in a private mount namespace.
set (MFM_TEST_TRUST_DIR "${CMAKE_BINARY_DIR}/test-trust")
set (MFM_TEST_TRUST_SCRIPTS "${PROJECT_SOURCE_DIR}/tests/service")
# The script does nothing when the folder is complete, so it runs on every build and remakes
# whatever was deleted.
add_custom_target (mfm_test_trust
    COMMAND bash "${MFM_TEST_TRUST_SCRIPTS}/make-test-certificates.sh" "${MFM_TEST_TRUST_DIR}"
    VERBATIM)
add_dependencies (mfm_tests mfm_test_trust)
target_compile_definitions (mfm_tests PRIVATE MFM_TEST_TRUST_DIR="${MFM_TEST_TRUST_DIR}")
set_target_properties (mfm_tests PROPERTIES
    CROSSCOMPILING_EMULATOR "${MFM_TEST_TRUST_SCRIPTS}/run-with-test-trust.sh;${MFM_TEST_TRUST_DIR}")

# A skipped test is a failed one (tests/TestMain.cpp returns 1 for it), so CTest must not count
# it as merely skipped, as it does by default when GoogleTest prints "[  SKIPPED ]". The
# expression that replaces that default matches no output the tests write.
# The sanitizers make the crash suites, which start the program dozens of times, about three
# times slower; their limit grows with them so that a hang still fails but a slow run does not.
if (MFM_SANITIZE)
    set (MFM_TEST_TIMEOUT 360)
else()
    set (MFM_TEST_TIMEOUT 120)
endif()

gtest_discover_tests (mfm_tests
    DISCOVERY_MODE PRE_TEST
    PROPERTIES TIMEOUT ${MFM_TEST_TIMEOUT} SKIP_REGULAR_EXPRESSION "^no test is ever skipped$")

# The source folders include one another only in the order the README draws, as the compiler saw
# it in this build; and that check, on a small planted tree, names every include out of order.
add_test (NAME LayerOrder COMMAND bash "${PROJECT_SOURCE_DIR}/scripts/check-layers.sh" "${CMAKE_BINARY_DIR}")
add_test (NAME LayerCheckFindsPlantedIncludes COMMAND bash "${PROJECT_SOURCE_DIR}/tests/scripts/check-layers-test.sh")
