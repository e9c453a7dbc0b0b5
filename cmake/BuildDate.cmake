# QEL_BUILD_EPOCH: the build date the programs show (the about window, --version). It is the
# date of the source: SOURCE_DATE_EPOCH when set, else the last commit's, so that a rebuild of
# the same source gives the same program; -1 when neither is known.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(QEL_BUILD_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
else()
  execute_process(COMMAND git log -1 --format=%ct
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    OUTPUT_VARIABLE QEL_BUILD_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE git_result ERROR_QUIET)
  if(NOT git_result EQUAL 0 OR NOT QEL_BUILD_EPOCH MATCHES "^[0-9]+$")
    set(QEL_BUILD_EPOCH -1)
  endif()
  # A new commit configures again, so that the date follows it.
  execute_process(COMMAND git rev-parse --absolute-git-dir
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    OUTPUT_VARIABLE git_dir OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(git_dir AND EXISTS "${git_dir}/logs/HEAD")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${git_dir}/logs/HEAD")
  endif()
endif()
set(QEL_VERSION_DEFINITIONS "QEL_VERSION=\"${PROJECT_VERSION}\";QEL_BUILD_EPOCH=${QEL_BUILD_EPOCH}")
