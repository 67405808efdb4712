# Builds the web interface that dremo-desktop embeds (web/dist), with the
# packages web/package-lock.json installed. Run by the build as
#   cmake -DWEB_DIR=<web> -DSTAMP=<file> -P build_web_bundle.cmake
find_program(NPM npm)
if(NOT NPM)
  message(FATAL_ERROR "dremo-desktop embeds the web interface, which needs Node.js 20.19+ and npm to build: "
                      "install them, then run `make web` (or `npm ci && npm run build` in web/) and build again.")
endif()
if(NOT EXISTS "${WEB_DIR}/node_modules/.package-lock.json")
  message(FATAL_ERROR "dremo-desktop embeds the web interface, whose packages are not installed: "
                      "run `make web` (or `npm ci && npm run build` in web/) and build again.")
endif()
execute_process(
  COMMAND "${NPM}" run build
  WORKING_DIRECTORY "${WEB_DIR}"
  RESULT_VARIABLE built
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output)
if(NOT built EQUAL 0 OR NOT EXISTS "${WEB_DIR}/dist/index.html")
  message(FATAL_ERROR "building the web interface for dremo-desktop failed (`npm run build` in web/):\n${output}")
endif()
file(TOUCH "${STAMP}")
