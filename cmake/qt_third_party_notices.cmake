# Writes the notices of the third-party code inside the Qt DLLs that the
# Windows package ships: for each part, its name, version, licence, copyright
# lines and licence text, from Qt's own attribution files.
#
#   cmake -DQT_SOURCE=<qtbase source> -DOUTPUT=<file> -P qt_third_party_notices.cmake
#
# The parts are those that Qt Core, Gui, Widgets and the Windows plugins hold
# as scripts/windows-qt.sh configures them (no FreeType, JPEG, network, D-Bus
# or Vulkan).
set(parts
  src/3rdparty/blake2 src/3rdparty/double-conversion src/3rdparty/easing
  src/3rdparty/harfbuzz-ng src/3rdparty/icc src/3rdparty/libpng src/3rdparty/md4
  src/3rdparty/md4c src/3rdparty/md5 src/3rdparty/pcre2 src/3rdparty/rfc6234
  src/3rdparty/sha1 src/3rdparty/sha3 src/3rdparty/tinycbor src/3rdparty/zlib
  src/corelib/kernel src/corelib/text src/corelib/tools
  src/gui/opengl src/gui/painting src/gui/text)

function(text_of json key out)
  string(JSON type ERROR_VARIABLE missing TYPE "${json}" ${key})
  if(missing)
    set(${out} "" PARENT_SCOPE)
  elseif(type STREQUAL "ARRAY")
    string(JSON count LENGTH "${json}" ${key})
    set(lines)
    math(EXPR last "${count} - 1")
    foreach(i RANGE ${last})
      string(JSON line GET "${json}" ${key} ${i})
      list(APPEND lines "${line}")
    endforeach()
    list(JOIN lines "\n" joined)
    set(${out} "${joined}" PARENT_SCOPE)
  else()
    string(JSON value GET "${json}" ${key})
    set(${out} "${value}" PARENT_SCOPE)
  endif()
endfunction()

set(notices "Third-party code inside the Qt libraries of this package\n")
string(APPEND notices "(Qt itself: licenses/qt; each part's licence text follows its entry)\n")
foreach(part IN LISTS parts)
  file(READ ${QT_SOURCE}/${part}/qt_attribution.json content)
  string(JSON type TYPE "${content}")
  set(entries)
  if(type STREQUAL "ARRAY")
    string(JSON count LENGTH "${content}")
    math(EXPR last "${count} - 1")
    foreach(i RANGE ${last})
      string(JSON entry GET "${content}" ${i})
      list(APPEND entries "${entry}")
    endforeach()
  else()
    set(entries "${content}")
  endif()
  foreach(entry IN LISTS entries)
    text_of("${entry}" Name name)
    text_of("${entry}" Version version)
    text_of("${entry}" License license)
    text_of("${entry}" Copyright copyright)
    text_of("${entry}" LicenseFile licenseFile)
    string(APPEND notices "\n================================================================\n")
    string(APPEND notices "${name}")
    if(version)
      string(APPEND notices " ${version}")
    endif()
    string(APPEND notices "\nLicence: ${license}\n")
    if(copyright)
      string(APPEND notices "Copyright lines:\n${copyright}\n")
    endif()
    if(licenseFile AND EXISTS ${QT_SOURCE}/${part}/${licenseFile})
      file(READ ${QT_SOURCE}/${part}/${licenseFile} licenseText)
      string(APPEND notices "\n${licenseText}\n")
    endif()
  endforeach()
endforeach()
file(WRITE ${OUTPUT} "${notices}")
