# Included by ctest after the discovered tests of test_offline: every one of them uses
# the fixed ports 8893 and 8894.
set_tests_properties(${offline_tests} PROPERTIES RESOURCE_LOCK "8893;8894")
