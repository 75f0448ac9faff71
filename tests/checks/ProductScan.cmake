# Scans the product folders (never tests/ or bench/) for two faults that each
# came back once in code written after they were mended:
#  - a tree removed with QDir::removeRecursively, which follows links out of
#    the tree; util::removeTree removes a link as a link;
#  - a QFile opened for reading in a file that also parses (JSON, NBT, zip,
#    images), which blocks on a FIFO and reads a device without end; the
#    regular-file reader (util::readRegularFile, readRegularFileHead,
#    openRegularFile) refuses them at once, with a size cap.
# A file may open a QFile for reading anyway when it is on the allow-list
# below, with its reason.
#
#   cmake -DROOT=<source folder> -DFOLDERS=foundation,net,... -P ProductScan.cmake

set(allowed_readers
  # file                     reason
  "game/JavaVendors.cpp"     "hashes the archive the launcher has just downloaded into its own private folder, streaming"
)

if(NOT ROOT OR NOT FOLDERS)
  message(FATAL_ERROR "ProductScan needs -DROOT and -DFOLDERS")
endif()
string(REPLACE "," ";" FOLDERS "${FOLDERS}")

set(parses "QJsonDocument::fromJson|nbt::read|zip::|ZipDirectory|QImageReader|loadFromData|fromData")
set(failures "")
set(allowed_used "")

foreach(folder IN LISTS FOLDERS)
  file(GLOB_RECURSE sources RELATIVE ${ROOT} ${ROOT}/${folder}/*.cpp ${ROOT}/${folder}/*.h)
  foreach(source IN LISTS sources)
    file(READ ${ROOT}/${source} text)
    # Line comments name these calls on purpose now and then.
    string(REGEX REPLACE "//[^\n]*" "" code "${text}")

    if(code MATCHES "removeRecursively")
      list(APPEND failures "${source}: removes a tree with QDir::removeRecursively, use util::removeTree")
    endif()

    if(NOT code MATCHES "${parses}")
      continue()
    endif()
    # The QFile variables of the file and of its header (members).
    set(declarations "${code}")
    string(REGEX REPLACE "\\.cpp$" ".h" header "${source}")
    if(NOT header STREQUAL source AND EXISTS ${ROOT}/${header})
      file(READ ${ROOT}/${header} header_text)
      string(APPEND declarations "\n${header_text}")
    endif()
    string(REGEX MATCHALL "QFile[ \t]*[*&]?[ \t]+[A-Za-z_][A-Za-z0-9_]*" found "${declarations}")
    set(names "")
    foreach(declaration IN LISTS found)
      string(REGEX REPLACE "^QFile[ \t]*[*&]?[ \t]+" "" name "${declaration}")
      list(APPEND names ${name})
    endforeach()
    list(REMOVE_DUPLICATES names)
    set(reads FALSE)
    foreach(name IN LISTS names)
      if(code MATCHES "[^A-Za-z0-9_]${name}(\\.|->)open\\([^)]*(ReadOnly|ReadWrite)")
        set(reads TRUE)
      endif()
    endforeach()
    if(NOT reads)
      continue()
    endif()
    list(FIND allowed_readers "${source}" at)
    if(at GREATER_EQUAL 0)
      list(APPEND allowed_used "${source}")
    else()
      list(APPEND failures "${source}: opens a QFile for reading beside parsing, read through util::readRegularFile (or readRegularFileHead, openRegularFile), or add the file to the allow-list here with its reason")
    endif()
  endforeach()
endforeach()

# An allow-list entry whose file no longer reads that way goes too.
list(LENGTH allowed_readers count)
math(EXPR last "${count} - 1")
foreach(i RANGE 0 ${last} 2)
  list(GET allowed_readers ${i} entry)
  list(FIND allowed_used "${entry}" at)
  if(at LESS 0)
    list(APPEND failures "${entry}: on the allow-list but no longer opens a QFile for reading beside parsing, remove the entry")
  endif()
endforeach()

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "Product scan found:\n  ${text}")
endif()
message(STATUS "Product scan: no tree removal that follows links, no parsing reader outside the regular-file reader")
