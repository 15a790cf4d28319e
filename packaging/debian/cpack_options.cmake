# Read by cpack as it runs. Its DEB generator puts the one
# CPACK_PACKAGE_DESCRIPTION_SUMMARY before the description of every
# package, unless the summary is CPack's default; each package here begins
# its description with a synopsis of its own instead.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_DEFAULT_PACKAGE_DESCRIPTION_SUMMARY "${CPACK_PACKAGE_DESCRIPTION_SUMMARY}")
endif()
# The packages' dates, where the one who runs cpack sets none.
if("$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  set(ENV{SOURCE_DATE_EPOCH} "${CPACK_VANTREL_DATE}")
endif()
