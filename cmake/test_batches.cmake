# Unity batches for test files.
#
# Test files define short helpers at file scope (reply, json, Rig) with
# parameters of their own. Compiled in one batch, two such helpers would become
# overloads of each other, and a call could pick the neighbour's without a word.
# So a batch only joins files that cannot meet: the file-scope names of each
# file are read from its lines that start in column 0 (the project's style puts
# every file-scope definition there, namespaces unindented), and two files share
# a batch only when
# - no name is defined in both (a using-declaration repeated word for word is
#   the same name twice and may stay),
# - their using-directives are the same, so that one leaking into the next file
#   adds nothing to it,
# - neither defines or undefines a macro (such a file stays alone),
# - a file that declares a meta-type comes first (it starts a batch and joins
#   none): a file before it could already have used the type undeclared.
# The batches are worked out when CMake configures; every test file is a
# configure dependency, so an edit that adds a clashing name regroups at once.

# Sets <out_names> to the file's file-scope names as name=definition pairs,
# <out_key> to its using-directives and <out_alone> to whether it must stay alone.
function(_velk_test_file_scope file out_names out_key out_alone out_declares)
  file(READ ${file} text)
  # List separators and brackets of the source would confuse CMake's lists.
  string(REPLACE ";" "<semicolon>" text "${text}")
  string(REPLACE "[" "<open>" text "${text}")
  string(REPLACE "]" "<close>" text "${text}")
  string(REPLACE "\\" "<backslash>" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(names)
  set(directives)
  set(alone FALSE)
  set(declares FALSE)
  get_filename_component(base ${file} NAME)
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "^[A-Za-z_#]")
      continue()
    endif()
    if(line MATCHES "^#[ ]*(define|undef)")
      set(alone TRUE)
    elseif(line MATCHES "^#|^namespace|^template|^extern|^VELK_TEST_|^(public|private|protected|Q_SIGNALS|Q_SLOTS)")
      # includes, namespace openings, template heads and the runner's own
      # names (made from the test class's name, which is checked below)
    elseif(line MATCHES "^using namespace ")
      list(APPEND directives "${line}")
    elseif(line MATCHES "^using [A-Za-z_0-9:]*::([A-Za-z_0-9]+)[ ]*<semicolon>")
      list(APPEND names "${CMAKE_MATCH_1}=${line}")
    elseif(line MATCHES "^using ([A-Za-z_0-9]+)[ ]*=")
      list(APPEND names "${CMAKE_MATCH_1}=${base}")
    elseif(line MATCHES "^(class|struct|union|enum class|enum struct|enum) ([A-Za-z_0-9]+)")
      list(APPEND names "${CMAKE_MATCH_2}=${base}")
    elseif(line MATCHES "^Q_DECLARE_METATYPE\\((.*)\\)")
      # Json and velk::Json are one type: compare without qualification.
      string(REGEX REPLACE "[A-Za-z_0-9]+::" "" type "${CMAKE_MATCH_1}")
      set(declares TRUE)
      list(APPEND names "metatype ${type}=${base}")
    elseif(line MATCHES "([A-Za-z_][A-Za-z_0-9:~]*)[ ]*(\\(|=|{|<open>|<semicolon>)")
      # a function or a variable: the first name followed by its parameters,
      # initialiser or end
      list(APPEND names "${CMAKE_MATCH_1}=${base}")
    endif()
  endforeach()
  list(SORT directives)
  string(MD5 key "${directives}")
  set(${out_names} "${names}" PARENT_SCOPE)
  set(${out_key} "${key}" PARENT_SCOPE)
  set(${out_alone} ${alone} PARENT_SCOPE)
  set(${out_declares} ${declares} PARENT_SCOPE)
endfunction()

# True in <out> when two name lists define one name differently.
function(_velk_names_clash a b out)
  set(clash FALSE)
  foreach(entry IN LISTS a)
    string(FIND "${entry}" "=" at)
    string(SUBSTRING "${entry}" 0 ${at} name)
    foreach(other IN LISTS b)
      string(FIND "${other}" "=" at)
      string(SUBSTRING "${other}" 0 ${at} other_name)
      if(other_name STREQUAL name AND NOT other STREQUAL entry)
        set(clash TRUE)
        break()
      endif()
    endforeach()
    if(clash)
      break()
    endif()
  endforeach()
  set(${out} ${clash} PARENT_SCOPE)
endfunction()

# Compiles the target's test files in unity batches of at most <size> files,
# each batch holding only files that cannot meet (see above).
function(velk_test_batches target size)
  if(NOT VELK_UNITY_BUILD OR size LESS 2)
    set_target_properties(${target} PROPERTIES UNITY_BUILD OFF)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  set(groups 0)
  foreach(source IN LISTS sources)
    if(NOT source MATCHES "test_[^/]*\\.cpp$")
      continue()
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
    _velk_test_file_scope(${source} names key alone declares)
    if(alone)
      continue()
    endif()
    set(chosen "")
    foreach(group RANGE ${groups})
      if(declares OR group EQUAL 0 OR NOT _key_${group} STREQUAL key)
        continue()
      endif()
      list(LENGTH _files_${group} count)
      if(count GREATER_EQUAL size)
        continue()
      endif()
      _velk_names_clash("${names}" "${_names_${group}}" clash)
      if(NOT clash)
        set(chosen ${group})
        break()
      endif()
    endforeach()
    if(chosen STREQUAL "")
      math(EXPR groups "${groups} + 1")
      set(chosen ${groups})
      set(_key_${chosen} ${key})
      set(_files_${chosen})
      set(_names_${chosen})
    endif()
    list(APPEND _files_${chosen} ${source})
    list(APPEND _names_${chosen} ${names})
  endforeach()
  foreach(group RANGE ${groups})
    if(group EQUAL 0)
      continue()
    endif()
    list(LENGTH _files_${group} count)
    # A batch of one is an ordinary compilation.
    if(count GREATER 1)
      set_source_files_properties(${_files_${group}} TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP ${target}_${group})
    endif()
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
endfunction()
