# vantor_desktop_exec_argument(PATH OUT): PATH as one argument of a desktop entry's Exec key,
# as the Desktop Entry Specification says: a path holding a reserved character (a space, a
# quote, `$`…) is put in double quotes with `"`, `` ` ``, `$` and `\` escaped by a backslash, a
# `%` is doubled, and then the string value's own escape doubles every backslash. A plain path
# stays as it is. Used at install time, when the prefix is known.
function(vantor_desktop_exec_argument path out)
  set(value "${path}")
  string(REPLACE "%" "%%" value "${value}")
  if(value MATCHES "[ \t\n\"'\\\\><~|&;$*?#()`]")
    string(REPLACE "\\" "\\\\" value "${value}")
    string(REPLACE "\"" "\\\"" value "${value}")
    string(REPLACE "`" "\\`" value "${value}")
    string(REPLACE "$" "\\$" value "${value}")
    set(value "\"${value}\"")
  endif()
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\n" "\\n" value "${value}")
  set(${out} "${value}" PARENT_SCOPE)
endfunction()
