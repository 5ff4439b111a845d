# Included by ctest after the discovered tests of test_google_flows: every one of them
# uses the flows' fixed ports 9180 and 9181.
set_tests_properties(${google_flows_tests} PROPERTIES RESOURCE_LOCK "9180;9181")
