# The page's version, written into its service worker: the SHA-256 of each
# file that the page needs, and the version they make, the first 16
# hexadecimal digits of a SHA-256 over those and over the service worker's
# own source. Any change to a file of the page is a new version, whose
# service worker differs by its bytes, so the browser installs it.
#   cmake -DWEB_DIR=<the page's folder> -DFILES=<file,file,...> \
#         -DTEMPLATE=<web/service_worker.js> [-DOUTPUT=<file>] -P web_version.cmake
# writes WEB_DIR/service_worker.js (or OUTPUT, for the build to minify),
# with FILES (names inside WEB_DIR) in place of the source's kPrecache line.
foreach(variable WEB_DIR FILES TEMPLATE)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "web_version.cmake needs -D${variable}=")
  endif()
endforeach()

string(REPLACE "," ";" files "${FILES}")
set(entries)
foreach(file IN LISTS files)
  if(NOT EXISTS ${WEB_DIR}/${file})
    message(FATAL_ERROR "${WEB_DIR} has no ${file}")
  endif()
  file(SHA256 ${WEB_DIR}/${file} hash)
  list(APPEND entries "'${file}': '${hash}'")
endforeach()
list(JOIN entries ", " entries)
file(SHA256 ${TEMPLATE} template_hash)
string(SHA256 version "${entries}\n${template_hash}")
string(SUBSTRING ${version} 0 16 version)

file(READ ${TEMPLATE} source)
string(FIND "${source}" "\nconst kPrecache = " first)
string(FIND "${source}" "\nconst kPrecache = " last REVERSE)
if(first EQUAL -1 OR NOT first EQUAL last)
  message(FATAL_ERROR "${TEMPLATE} has not one kPrecache line")
endif()
string(REGEX REPLACE "\nconst kPrecache = [^\n]*\n"
       "\nconst kPrecache = { version: '${version}', files: { ${entries} } };\n"
       source "${source}")
if(NOT DEFINED OUTPUT)
  set(OUTPUT ${WEB_DIR}/service_worker.js)
endif()
file(WRITE ${OUTPUT} "${source}")
